/*
 * Checks the settings file of 42 text lines from both sides: SavePropFile and PropFileLines turn a
 * TPropSettings into lines and bytes, and ReadPropFile, IsValidPropFile and PropSettingsFromLines
 * turn them back. Each test works in a TPropFolder of its own, and the TTextBuffer passed in
 * always ends up holding the lines now in force. A file that fails validation is deleted and read
 * as a first run with default settings. PropIndex and TakePropDeviceLine turn stored list indexes
 * into ones the current lists can take. Failed saves leave the old file as it was.
 */
#include "app/PropFile.h"

#include <gtest/gtest.h>

#include "tests/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>

namespace cantiva {
namespace {

using test::ReadAll;
using test::WriteRaw;

// Encodes the lines as UTF-8 with EncodeLines, the same bytes ValidityTable writes raw to disk so
// that the reader sees a file it did not write itself.
QByteArray Crlf(const QStringList& lines) { return EncodeLines(lines, TTextEncoding::Utf8); }

// A settings folder of its own under a temporary root.
struct TPropFolder {
  // Declared before paths, so it is built first; paths reads root.path() while it is being
  // initialized.
  QTemporaryDir root;
  TPaths paths = TPaths::UnderRoot(root.path(), root.filePath(u"bin/cantiva"_qs));
  // The settings folder must already exist, because SavePropFile writes nothing and returns
  // NoFolder without it.
  TPropFolder() { QDir().mkpath(paths.SettingsDir); }
  QString File() const { return paths.SettingsFile(); }
};

// Settings unlike the defaults on every line.
TPropSettings Chosen() {
  TPropSettings s;
  s.CheckBoxMIn[2] = s.CheckBoxMIn[10] = true;
  s.CBoxMOut = 3;
  s.CBoxInstrTr = {0, 127, 0, 40, 81};
  s.SpinBoxCh = 16;
  s.CBoxSRate = 3;
  s.CBoxBits = 0;
  s.SpBtnWave = false;
  s.CBoxPlay = 2;
  // -1 on the record device line takes the first device when there is one; see TakePropDeviceLine
  // below.
  s.CBoxRec = -1;
  s.CBoxStyle = 5;
  s.Maximized = true;
  return s;
}

TEST(PropFileTest, WrittenFileHasTheFixedShape) {
  TPropFolder f;
  TTextBuffer LBoxProp;
  ASSERT_EQ(SavePropFile(LBoxProp, Chosen(), f.paths).Status, TPropWriteStatus::Written);
  const QByteArray bytes = ReadAll(f.File());
  EXPECT_TRUE(bytes.endsWith("\r\n"));
  // Counting CRLF, LF and CR apart shows that each of the 42 lines ends in CRLF, with no bare LF
  // or CR anywhere.
  EXPECT_EQ(bytes.count("\r\n"), 42);
  EXPECT_EQ(bytes.count('\n'), 42);
  EXPECT_EQ(bytes.count('\r'), 42);
  // Splitting on the final CRLF leaves an empty 43rd piece, which mid drops.
  const QStringList l = QString::fromUtf8(bytes).split(u"\r\n"_qs).mid(0, 42);
  EXPECT_EQ(l, LBoxProp.Lines());
  const QStringList expected = {
      u"Cantiva1PropFile"_qs, u"0"_qs, u"1"_qs, u"0"_qs, u"0"_qs, u"0"_qs, u"0"_qs, u"0"_qs,
      u"0"_qs, u"0"_qs, u"1"_qs, u"3"_qs, u"127"_qs, u"0"_qs, u"40"_qs, u"81"_qs, u"16"_qs,
      u"3"_qs, u"0"_qs, u"1"_qs, u"2"_qs, u"-1"_qs, u"5"_qs, u"2"_qs, u"0"_qs, u"0"_qs,
      u"0"_qs, u"0"_qs, u"30"_qs, u"30"_qs, u"30"_qs, u"30"_qs, u"30"_qs, u"30"_qs, u"30"_qs,
      u"30"_qs, u"30"_qs, u"30"_qs, u"0"_qs, u"0"_qs, u"0"_qs, u"0"_qs};
  EXPECT_EQ(l, expected);

  // The defaults of a first run, line by line.
  const QStringList d = PropFileLines(TPropSettings{});
  ASSERT_EQ(d.size(), 42);
  EXPECT_EQ(d.mid(11, 13), (QStringList{u"0"_qs, u"1"_qs, u"25"_qs, u"24"_qs, u"33"_qs, u"1"_qs,
                                        u"2"_qs, u"2"_qs, u"0"_qs, u"0"_qs, u"0"_qs, u"0"_qs,
                                        u"0"_qs}));
}

TEST(PropFileTest, WriteThenReadGivesTheSameSettings) {
  TPropFolder f;
  // Both passes use one folder, so the second save overwrites the file the first one wrote.
  for (const TPropSettings& s : {TPropSettings{}, Chosen()}) {
    TTextBuffer out, in;
    ASSERT_EQ(SavePropFile(out, s, f.paths).Status, TPropWriteStatus::Written);
    const TPropRead r = ReadPropFile(in, f.paths);
    EXPECT_FALSE(r.FirstRun);
    EXPECT_EQ(r.Settings, s);
    EXPECT_EQ(in.Lines(), out.Lines());
  }
}

// Each case edits the lines of a valid file; the outcome is whether the run
// is a first run, and for a valid file what a line reads as.
TEST(PropFileTest, ValidityTable) {
  using TEdit = std::function<void(QStringList&)>;
  // Builds an edit that replaces one line's text. The lambda copies line and text, so the edit
  // outlives this call.
  const auto set = [](int line, const char* text) -> TEdit {
    return [=](QStringList& l) { l[line] = QString::fromUtf8(text); };
  };
  const struct {
    const char* name;
    TEdit edit;
    bool firstRun;
  } cases[] = {
      {"valid", [](QStringList&) {}, false},
      {"41 lines", [](QStringList& l) { l.removeLast(); }, true},
      {"43 lines: an empty line at the end", [](QStringList& l) { l << QString(); }, true},
      {"43 lines", [](QStringList& l) { l << u"0"_qs; }, true},
      {"no lines", [](QStringList& l) { l.clear(); }, true},
      {"line 0 in another case", set(0, "Cantiva1Propfile"), true},
      {"line 0 with a blank", set(0, "Cantiva1PropFile "), true},
      {"letter on line 12", set(12, "x"), true},
      {"letter after a number on line 11", set(11, "1a"), true},
      {"empty line 22", set(22, ""), true},
      {"only a sign on line 17", set(17, "-"), true},
      {"blank before a number on line 18", set(18, " 2"), true},
      {"decimal point on line 15", set(15, "3.0"), true},
      {"above the 32-bit range on line 13", set(13, "2147483648"), true},
      {"below the 32-bit range on line 14", set(14, "-2147483649"), true},
      {"top of the 32-bit range on line 13", set(13, "2147483647"), false},
      {"bottom of the 32-bit range on line 14", set(14, "-2147483648"), false},
      {"plus sign on line 20", set(20, "+1"), false},
      {"letter on line 20", set(20, "x"), true},
      {"letter on line 21", set(21, "x"), true},
      {"letter on line 16, not read", set(16, "x"), false},
      {"letter on line 23, not read", set(23, "x"), false},
      {"letter on line 19, read as Ogg", set(19, "x"), false},
      {"letter on line 3, read as unchecked", set(3, "x"), false},
      {"letter on line 41", set(41, "x"), false},
      {"out-of-range indexes", [](QStringList& l) {
         // Values out of range for their lists still count as valid whole numbers; the range is
         // only checked later, by PropIndex.
         l[11] = u"5"_qs; l[12] = u"128"_qs; l[17] = u"4"_qs; l[22] = u"-7"_qs;
       }, false},
      {"-1 devices", [](QStringList& l) { l[20] = u"-1"_qs; l[21] = u"-1"_qs; }, false},
  };
  // A fresh folder for each case, so a file deleted by one case cannot change the next.
  for (const auto& c : cases) {
    TPropFolder f;
    QStringList lines = PropFileLines(Chosen());
    c.edit(lines);
    const QByteArray bytes = Crlf(lines);
    WriteRaw(f.File(), bytes);

    TTextBuffer LBoxProp;
    // A stale buffer shows that ReadPropFile replaces the working copy on both outcomes.
    LBoxProp.SetLines({u"stale"_qs});
    const TPropRead r = ReadPropFile(LBoxProp, f.paths);
    EXPECT_EQ(r.FirstRun, c.firstRun) << c.name;
    if (c.firstRun) {
      // The invalid file is deleted; the defaults are only in memory.
      EXPECT_FALSE(QFile::exists(f.File())) << c.name;
      EXPECT_EQ(r.Settings, TPropSettings{}) << c.name;
      EXPECT_EQ(LBoxProp.Lines(), PropFileLines(TPropSettings{})) << c.name;
    } else {
      // A valid file is left byte for byte as it was, even with a letter on a line that is never
      // read.
      EXPECT_EQ(ReadAll(f.File()), bytes) << c.name;
      EXPECT_EQ(LBoxProp.Lines(), lines) << c.name;
    }
  }
}

TEST(PropFileTest, LinesReadAsTheirSettings) {
  QStringList l = PropFileLines(TPropSettings{});
  l[3] = u"1"_qs;
  l[4] = u"yes"_qs;
  l[11] = u"5"_qs;
  l[13] = u"-2147483648"_qs;
  l[16] = u"x"_qs;
  l[19] = u"x"_qs;
  // A leading plus sign is accepted and read as the number.
  l[20] = u"+1"_qs;
  l[21] = u"-1"_qs;
  l[23] = u"1"_qs;
  ASSERT_TRUE(IsValidPropFile(l));
  const TPropSettings s = PropSettingsFromLines(l);
  EXPECT_TRUE(s.CheckBoxMIn[3]);
  EXPECT_FALSE(s.CheckBoxMIn[4]);
  EXPECT_EQ(s.CBoxMOut, 5);
  EXPECT_EQ(s.CBoxInstrTr[2], INT32_MIN);
  EXPECT_EQ(s.SpinBoxCh, 1);      // unread line without a number
  EXPECT_FALSE(s.SpBtnWave);      // anything but "0" is Ogg Vorbis
  EXPECT_EQ(s.CBoxPlay, 1);
  EXPECT_EQ(s.CBoxRec, -1);
  EXPECT_FALSE(s.Maximized);      // only "2" is maximized
}

TEST(PropFileTest, MissingFileIsAFirstRunThatWritesNothing) {
  TPropFolder f;
  TTextBuffer LBoxProp;
  const TPropRead r = ReadPropFile(LBoxProp, f.paths);
  EXPECT_TRUE(r.FirstRun);
  EXPECT_EQ(LBoxProp.Lines(), PropFileLines(TPropSettings{}));
  // A first run with no file stays in memory only; nothing is created in the settings folder.
  EXPECT_FALSE(QFile::exists(f.File()));
  EXPECT_EQ(QDir(f.paths.SettingsDir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(),
            0);
}

TEST(PropFileTest, ANamedPipeIsAnInvalidFileAndIsRemoved) {
  TPropFolder f;
  // A named pipe at the settings path counts as an invalid file, just as a file with bad lines
  // does.
  test::TFifo fifo(f.File(), Crlf(PropFileLines(Chosen())));
  TTextBuffer LBoxProp;
  const TPropRead r = ReadPropFile(LBoxProp, f.paths);
  EXPECT_TRUE(r.FirstRun);
  EXPECT_EQ(r.Settings, TPropSettings{});
  EXPECT_EQ(LBoxProp.Lines(), PropFileLines(TPropSettings{}));
  EXPECT_FALSE(QFileInfo::exists(f.File()));
  // The next save puts a regular file in its place.
  ASSERT_EQ(SavePropFile(LBoxProp, Chosen(), f.paths).Status, TPropWriteStatus::Written);
  EXPECT_TRUE(QFileInfo(f.File()).isFile());
}

TEST(PropFileTest, IndexesOutsideTheListsAreNotApplied) {
  const struct {
    int32_t value;
    int count;
    std::optional<int> index;
  } cases[] = {
      {0, 2, 0},       {1, 2, 1},      {5, 2, {}},        {2, 2, {}},   {-1, 2, {}},
      {127, 128, 127}, {128, 128, {}}, {INT32_MIN, 4, {}}, {0, 0, {}},
  };
  // The index is kept only when 0 <= value < count; with a count of 0 nothing is ever kept, and 2
  // of 2 is already out.
  for (const auto& c : cases)
    EXPECT_EQ(PropIndex(c.value, c.count), c.index) << c.value << " of " << c.count;
}

TEST(PropFileTest, DeviceLineMinusOneTakesTheFirstDeviceWhenThereIsOne) {
  const struct {
    const char* line;
    int count;
    std::optional<int> index;
    const char* after;
  } cases[] = {
      {"-1", 2, 0, "0"},   // the first device, and the working copy says so
      {"-1", 0, {}, "-1"},  // no device: the line stays
      {"1", 2, 1, "1"},
      {"5", 2, {}, "5"},    // a device gone since the last run
      {"0", 0, {}, "0"},
      {"-2", 2, {}, "-2"},
  };
  for (const auto& c : cases) {
    TTextBuffer LBoxProp;
    LBoxProp.SetLines(PropFileLines(TPropSettings{}));
    // The record line is set in a buffer of full default lines, so the call below sees a complete
    // working copy.
    SetPropLine(LBoxProp, PropLineRec, QString::fromUtf8(c.line));
    EXPECT_EQ(TakePropDeviceLine(LBoxProp, PropLineRec, c.count), c.index) << c.line;
    EXPECT_EQ(LBoxProp.Line(PropLineRec), QString::fromUtf8(c.after)) << c.line;
    // Rewriting the line never adds or drops a line.
    EXPECT_EQ(LBoxProp.Count(), 42);
  }
}

TEST(PropFileTest, NoSettingsFolderWritesNothing) {
  TPropFolder f;
  // Removing the folder makes the save return NoFolder instead of creating the folder again.
  ASSERT_TRUE(QDir(f.paths.SettingsDir).removeRecursively());
  TTextBuffer LBoxProp;
  EXPECT_EQ(SavePropFile(LBoxProp, Chosen(), f.paths).Status, TPropWriteStatus::NoFolder);
  EXPECT_EQ(LBoxProp.Lines(), PropFileLines(Chosen()));  // the working copy is rebuilt
  EXPECT_FALSE(QDir(f.paths.SettingsDir).exists());
}

TEST(PropFileTest, FailedWriteLeavesTheOldFile) {
  TPropFolder f;
  TTextBuffer LBoxProp;
  ASSERT_EQ(SavePropFile(LBoxProp, Chosen(), f.paths).Status, TPropWriteStatus::Written);
  const QByteArray old = ReadAll(f.File());
  // A read-only file makes the write fail; ErrorText must name the path.
  QFile::setPermissions(f.File(), QFileDevice::ReadOwner | QFileDevice::ReadUser);
  const TPropWrite w = SavePropFile(LBoxProp, TPropSettings{}, f.paths);
  EXPECT_EQ(w.Status, TPropWriteStatus::Failed);
  EXPECT_TRUE(w.ErrorText.contains(f.File())) << w.ErrorText.toStdString();
  EXPECT_EQ(ReadAll(f.File()), old);
  // Hidden files are counted too, so any temporary file left beside the settings file would push
  // the count above 1.
  EXPECT_EQ(QDir(f.paths.SettingsDir).entryList(QDir::Files | QDir::Hidden).size(), 1);

  // A full disk keeps it too, and says so.
  QFile::setPermissions(f.File(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  {
    // The simulated full disk lasts only for this block; the error text ends with the system's
    // reason.
    const test::TFullDisk disk;
    const TPropWrite full = SavePropFile(LBoxProp, TPropSettings{}, f.paths);
    EXPECT_EQ(full.Status, TPropWriteStatus::Failed);
    EXPECT_TRUE(full.ErrorText.endsWith(u": No space left on device"_qs)) << full.ErrorText.toStdString();
  }
  EXPECT_EQ(ReadAll(f.File()), old);

  // A folder where the file should be is refused too.
  TPropFolder g;
  // A folder at the file's path also fails the save, and the folder is left in place.
  ASSERT_TRUE(QDir().mkpath(g.File()));
  EXPECT_EQ(SavePropFile(LBoxProp, Chosen(), g.paths).Status, TPropWriteStatus::Failed);
  EXPECT_TRUE(QFileInfo(g.File()).isDir());
}

TEST(PropFileTest, FileWithAMarkIsWrittenBackInItsEncoding) {
  TPropFolder f;
  // The file is written raw in UTF-16LE; a save after reading it must write UTF-16LE again, not
  // UTF-8.
  WriteRaw(f.File(), EncodeLines(PropFileLines(Chosen()), TTextEncoding::Utf16LE));
  TTextBuffer LBoxProp;
  const TPropRead r = ReadPropFile(LBoxProp, f.paths);
  ASSERT_FALSE(r.FirstRun);
  EXPECT_EQ(r.Settings, Chosen());
  ASSERT_EQ(SavePropFile(LBoxProp, TPropSettings{}, f.paths).Status, TPropWriteStatus::Written);
  EXPECT_EQ(ReadAll(f.File()), EncodeLines(PropFileLines(TPropSettings{}), TTextEncoding::Utf16LE));
}

}  // namespace
}  // namespace cantiva
