/*
 * Checks that WalkCommandLine takes the project from the last argument only when it ends in .ctv,
 * in any case, and that FileExtLower reads the extension from the last path component.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include "tests/QtPrinters.h"

namespace cantiva {
namespace {

struct CommandLineCase {
  QStringList args;  // after the program's own path
  QString name;
  bool load;
};

TEST(CommandLineTest, LastArgumentDecidesTheProject) {
  const std::vector<CommandLineCase> cases = {
      {{}, "", false},
      {{"song.CTV"}, "song.CTV", true},
      {{"a.ctv", "b.ctv"}, "b.ctv", true},
      {{"b.txt", "a.ctv"}, "a.ctv", true},
      {{"a.ctv", "b.txt"}, "", true},  // the request stays, the name is gone
      {{"song.ctv.bak"}, "", false},
      {{"ctv"}, "", false},
      {{"/home/u/dir.ctv/song"}, "", false},
      {{"/home/u/My Songs/x.Ctv"}, "/home/u/My Songs/x.Ctv", true},
  };
  for (const auto& c : cases) {
    // Seeded with a stale value so that cases expecting "" show the walk clears the name rather
    // than leaving it.
    QString name = "stale";
    bool load = false;
    // The program's own path comes first; the empty case shows it is not taken as a project.
    WalkCommandLine(QStringList{"/opt/cantiva/bin/cantiva"} + c.args, name, load);
    EXPECT_EQ(name, c.name) << c.args.join(' ').toStdString();
    EXPECT_EQ(load, c.load) << c.args.join(' ').toStdString();
  }
}

TEST(CommandLineTest, ExtensionIsTakenFromTheLastComponent) {
  // A dot in a folder name gives no extension, while a trailing dot yields ".".
  EXPECT_EQ(FileExtLower("a/b.c/d"), "");
  EXPECT_EQ(FileExtLower("a/b.C/d.CtV"), ".ctv");
  EXPECT_EQ(FileExtLower("x."), ".");
}

}  // namespace
}  // namespace cantiva
