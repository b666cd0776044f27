// The real program started without a display it can use.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace cantiva {
namespace {

// Runs the built program beside the test binary as a child process, and skips the test when it is
// absent. For each case the child must end normally with code 1 and print "cantiva: no display: "
// and the reason.
TEST(NoDisplay, TheProgramSaysSoAndEndsWithExitCodeOne) {
  const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/cantiva");
  if (!QFileInfo(program).isExecutable()) GTEST_SKIP() << "no program at " << program.toStdString();
  QTemporaryDir home;
  const struct {
    const char* name;
    const char* display;  // nullptr: not set
    // An empty reason checks only the prefix, since any text follows it.
    const char* reason;   // the start of what follows "no display: "
  } cases[] = {
      {"DISPLAY not set", nullptr, "DISPLAY is not set"},
      {"a display nobody serves", ":8765", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removing these variables keeps the child from finding another platform or session through
    // the test's own environment; HOME points at an empty temporary directory.
    for (const char* v : {"DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
      env.remove(QString::fromLatin1(v));
    env.insert(QStringLiteral("HOME"), home.path());
    if (c.display) env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, {});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    const QString line = QStringLiteral("cantiva: no display: ") + QString::fromLatin1(c.reason);
    EXPECT_TRUE(err.contains(line)) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("Reinstalling"))) << err.toStdString();
  }
}

}  // namespace
}  // namespace cantiva
