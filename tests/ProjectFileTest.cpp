/*
 * Tests for the project file format. ProjectLines turns a TProjectData into a fixed list of
 * ProjLineCount text lines, and SaveProject writes those lines through a TProjBuffer with CRLF
 * ends. LoadProject and LoadBeatFile read a file into the buffer and parse it, while ParseProject
 * and ParseBeat work on lines directly. The buffer carries state between calls: it remembers the
 * encoding of the last file read, and the next SaveProject writes in that encoding. A refused load
 * must leave the buffer empty and report the fixed text "Invalid project file!".
 */
#include "project/ProjectFile.h"

#include <gtest/gtest.h>

#include "tests/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <random>

namespace cantiva {
namespace {

using test::ReadAll;
using test::WriteRaw;

// A song with every value away from its default.
TProjectData FullSong() {
  TProjectData d;
  d.RootIndex = 60;
  d.Key = 1;
  d.Width = 9;
  d.Density = 23;
  d.PlayLength = 3;
  d.Tempo = 92.53f;
  d.AVol = 1234;
  // Track volumes run 0, -10, …, -110, all inside the -126..0 range that a beat parse accepts.
  for (int i = 0; i < 12; ++i) d.TrackVol[i] = -10 * i;
  d.Instr = {0, 127, 64, 33};
  d.DrumKey = {0, 60, 1, 2, 3, 4, 5, 6};
  d.Solo[2] = true;
  d.MuteA = true;
  d.Mute[11] = true;
  // The euro sign lies outside Latin-1, so this path only survives if the save and load keep full
  // Unicode.
  d.BackingFile = u"/home/anna/Müsik/Café €.wav"_qs;
  d.Roots = {50, 38, -3};
  for (int t = 1; t <= 12; ++t)
    for (int r = 0; r < StoredRows(t); ++r) {
      // Melodic tracks 1–4 get (r*7+t)%137, which stays within 0..136 and so within the 0..255
      // melodic range; for t=1, r=2 this gives 15. Drum tracks get 0 or 1 from the bool: t=5, r=1
      // gives (6)%3==0, so 1.
      const int v = t <= 4 ? (r * 7 + t) % 137 : (r + t) % 3 == 0;
      d.Grid.SetCells(t - 1, r, QString::number(v));
    }
  return d;
}

QByteArray Bytes(const QStringList& lines, TTextEncoding e = TTextEncoding::Utf8) {
  // EncodeLines ends each line with CRLF, which Ends and the chopped(2) case depend on.
  return EncodeLines(lines, e);
}

TEST(ProjectFileTest, NewSongIsWrittenAsTheFormatSays) {
  const QStringList l = ProjectLines(TProjectData{});
  ASSERT_EQ(l.size(), ProjLineCount);
  EXPECT_EQ(l[0], u"CantivaProjectFile"_qs);
  EXPECT_EQ(l.mid(1, 7), (QStringList{u"36"_qs, u"0"_qs, u"17"_qs, u"40"_qs, u"0"_qs, u"80"_qs,
                                      u"2000"_qs}));
  for (int i = 8; i <= 19; ++i) EXPECT_EQ(l[i], u"-126"_qs) << i;
  EXPECT_EQ(l.mid(20, 12), (QStringList{u"1"_qs, u"25"_qs, u"24"_qs, u"33"_qs, u"8"_qs, u"15"_qs,
                                        u"10"_qs, u"11"_qs, u"20"_qs, u"13"_qs, u"19"_qs,
                                        u"22"_qs}));
  for (int i = 32; i <= 57; ++i) EXPECT_EQ(l[i], u"0"_qs) << i;
  EXPECT_EQ(l[58], QString());
  EXPECT_EQ(l.mid(59, 3), (QStringList{u"48"_qs, u"36"_qs, u"24"_qs}));
  for (int i = 62; i < ProjLineCount; ++i) EXPECT_EQ(l[i], u"0"_qs) << i;

  QTemporaryDir dir;
  TProjBuffer buf;
  const QString path = dir.filePath(u"new.ctv"_qs);
  ASSERT_TRUE(SaveProject(buf, TProjectData{}, path).Ok);
  const QByteArray bytes = ReadAll(path);
  // The file has no byte order mark.
  EXPECT_TRUE(bytes.startsWith("CantivaProjectFile\r\n36\r\n"));  // no mark
  EXPECT_TRUE(bytes.endsWith("0\r\n0\r\n"));
  // Together these counts mean every line, the last included, ends in CRLF, and no lone CR or LF
  // appears anywhere.
  EXPECT_EQ(bytes.count("\r\n"), ProjLineCount);
  EXPECT_EQ(bytes.count('\n'), ProjLineCount);
  EXPECT_EQ(bytes.count('\r'), ProjLineCount);
}

TEST(ProjectFileTest, CellsSitOnTheirLines) {
  // Tracks 1–4 and 9–12 store 96 rows and tracks 5–8 store 192. For example, CellLine(5,0) is 63 +
  // 4*96 = 447, and CellLine(9,0) is 447 + 4*192 = 1215.
  EXPECT_EQ(CellLine(1, 0), 63);
  EXPECT_EQ(CellLine(4, 95), 446);
  EXPECT_EQ(CellLine(5, 0), 447);
  EXPECT_EQ(CellLine(5, 191), 638);
  EXPECT_EQ(CellLine(9, 0), 1215);
  EXPECT_EQ(CellLine(12, 95), 1598);

  TProjectData d;
  d.Grid.SetCells(4, 191, u"1"_qs);
  d.Grid.SetCells(8, 0, u"1"_qs);
  d.Grid.SetCells(11, 95, u"1"_qs);
  // The grid holds this cell, but ProjectLines writes only the StoredRows of each track.
  d.Grid.SetCells(0, 96, u"77"_qs);  // not stored: rows 96.. of track 1
  d.Solo[2] = true;
  d.MuteA = true;
  const QStringList l = ProjectLines(d);
  ASSERT_EQ(l.size(), ProjLineCount);
  EXPECT_EQ(l[638], u"1"_qs);
  EXPECT_EQ(l[1215], u"1"_qs);
  EXPECT_EQ(l[1598], u"1"_qs);
  // 1536 is 4*96 + 4*192 + 4*96, the number of cell lines from FirstCellLine on.
  EXPECT_EQ(l.mid(FirstCellLine, 1536).count(u"1"_qs), 3);  // row 96 of track 1 left out
  EXPECT_EQ(l[35], u"1"_qs);
  EXPECT_EQ(l[45], u"1"_qs);
}

TEST(ProjectFileTest, TempoTextIsWholeOrShortestSingleDigitsWithAPoint) {
  const QLocale before;
  // German uses a decimal comma, so this checks that TempoText ignores the default locale.
  QLocale::setDefault(QLocale(QLocale::German));
  const struct {
    float tempo;
    const char* text;
  } cases[] = {{80, "80"}, {20, "20"}, {160, "160"}, {92.5f, "92.5"},
               {92.53f, "92.53"}, {120.1f, "120.1"}, {0, "0"}};
  for (const auto& c : cases) {
    EXPECT_EQ(TempoText(c.tempo), QString::fromLatin1(c.text)) << c.text;
    // ParseTempo clamps to 20..160, so a tempo of 0 reads back as 20 here. Loading a whole file
    // instead keeps a bare "0" as 0.
    EXPECT_EQ(ParseTempo(TempoText(c.tempo)).value_or(-1), std::clamp(c.tempo, 20.f, 160.f));
  }
  // Restores the default locale so later tests see the locale they started with.
  QLocale::setDefault(before);
}

TEST(ProjectFileTest, ParseTempoReadsPointOrCommaAndClamps) {
  const struct {
    const char* text;
    std::optional<float> tempo;
  } cases[] = {
      {"80", 80.f},     {"80,5", 80.5f},    {"80.5", 80.5f},  {"0.0", 20.f},
      {"1e9", 160.f},   {"-5", 20.f},       {"160.01", 160.f}, {"92.5299987792969", 92.53f},
      {"abc", {}},      {"", {}},           {"nan", {}},      {"inf", {}},
      {"1e400", {}},    {"1,000.5", {}},    {"80x", {}},
  };
  // The cases expect both a point and a comma to work as the decimal separator, and finite values
  // outside 20..160 to be clamped. Non-finite values, values too large for a float such as 1e400,
  // grouping like "1,000.5" and trailing text all give no value. The long decimal is the nearest
  // float to 92.53 and so equals 92.53f.
  for (const auto& c : cases) EXPECT_EQ(ParseTempo(QString::fromLatin1(c.text)), c.tempo) << c.text;
}

TEST(ProjectFileTest, FullSongRoundTripsThroughAFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath(u"song.ctv"_qs);
  TProjectData song = FullSong();
  TProjBuffer buf;
  ASSERT_TRUE(SaveProject(buf, song, path).Ok);
  // The buffer keeps the lines it saved.
  EXPECT_EQ(buf.Count(), ProjLineCount);

  TProjBuffer other;
  const TProjectLoad load = LoadProject(other, path);
  ASSERT_EQ(load.Status, TLoadStatus::Loaded) << load.ErrorText.toStdString();
  EXPECT_EQ(load.Data, song);
  EXPECT_EQ(load.Data.BackingFile, song.BackingFile);
  // After a load, the buffer holds the same lines as after the save.
  EXPECT_EQ(other.Lines(), buf.Lines());
}

// One case of the table below: the lines of FullSong changed, encoded, read.
struct TFileCase {
  // The name is printed with every failed expectation.
  const char* name;
  // Builds the file bytes from the lines of FullSong.
  std::function<QByteArray(QStringList)> make;
  // Whether the load must succeed; if not, the case expects Invalid and an empty buffer.
  bool loads;
  // When set, this replaces the full comparison with FullSong for cases that change a value on
  // purpose.
  std::function<void(const TProjectData&)> check = {};
};

QStringList With(QStringList l, int line, const QString& v) {
  // Takes the list by value, so the caller's lines stay untouched.
  l[line] = v;
  return l;
}

std::function<QByteArray(QStringList)> Line(int line, const char* v) {
  // Captures the literal pointer by copy, so the lambda outlives this call.
  return [=](QStringList l) { return Bytes(With(l, line, QString::fromUtf8(v))); };
}

QByteArray Ends(const QStringList& l, const char* end) {
  // Turns every CRLF into the given ending, including the one after the last line.
  return Bytes(l).replace("\r\n", end);
}

TEST(ProjectFileTest, InvalidAndOddFilesLoadOrAreRefusedAsIntended) {
  const int track2 = CellLine(2, 5), track6 = CellLine(6, 5);
  const TFileCase cases[] = {
      {"as written", [](QStringList l) { return Bytes(l); }, true},
      {"empty file", [](QStringList) { return QByteArray(); }, false},
      {"1602 lines", [](QStringList l) { l.removeLast(); return Bytes(l); }, false},
      {"1604 lines", [](QStringList l) { l.append(u"0"_qs); return Bytes(l); }, false},
      {"empty line after the last", [](QStringList l) { return Bytes(l) + "\r\n"; }, false},
      {"tag in other case", Line(0, "cantivaprojectfile"), false},
      {"tag with a trailing blank", Line(0, "CantivaProjectFile "), false},
      {"melodic cell 256", Line(track2, "256"), false},
      {"melodic cell 200", Line(track2, "200"), true,
       [&](const TProjectData& d) { EXPECT_EQ(d.Grid.Cells(1, 5), u"200"_qs); }},
      {"melodic cell x", Line(track2, "x"), false},
      {"melodic cell -1", Line(track2, "-1"), false},
      {"melodic cell empty", Line(track2, ""), false},
      {"melodic cell with a blank", Line(track2, " 5"), false},
      {"melodic cell with leading zeros", Line(track2, "007"), true,
       [&](const TProjectData& d) { EXPECT_EQ(d.Grid.Cells(1, 5), u"007"_qs); }},
      {"melodic cell of many digits", Line(track2, "99999999999999999999"), false},
      {"drum cell x", Line(track6, "x"), true,
       [&](const TProjectData& d) { EXPECT_EQ(d.Grid.Cells(5, 5), u"x"_qs); }},
      {"tempo abc", Line(6, "abc"), false},
      {"tempo 0.0", Line(6, "0.0"), true, [](const TProjectData& d) { EXPECT_EQ(d.Tempo, 20.f); }},
      {"tempo 1e9", Line(6, "1e9"), true, [](const TProjectData& d) { EXPECT_EQ(d.Tempo, 160.f); }},
      {"tempo 80,5", Line(6, "80,5"), true, [](const TProjectData& d) { EXPECT_EQ(d.Tempo, 80.5f); }},
      {"tempo 0 keeps the tempo", Line(6, "0"), true,
       [](const TProjectData& d) { EXPECT_EQ(d.Tempo, 0.f); }},
      {"play length 1024", Line(5, "1024"), false},
      {"play length 341", Line(5, "341"), true,
       [](const TProjectData& d) { EXPECT_EQ(d.PlayLength, 341); }},
      {"play length -1", Line(5, "-1"), false},
      {"root 97", Line(1, "97"), false},
      {"root x", Line(1, "x"), false},
      {"key 2", Line(2, "2"), false},
      {"width 2", Line(3, "2"), false},
      {"density 41", Line(4, "41"), false},
      {"backing volume 10001", Line(7, "10001"), false},
      {"track volume 1", Line(19, "1"), false},
      {"track volume -127", Line(8, "-127"), false},
      {"instrument 128", Line(23, "128"), false},
      {"drum key 61", Line(31, "61"), false},
      {"drum key 2.5", Line(24, "2.5"), false},
      {"solo and root lines are not checked",
       [](QStringList l) { return Bytes(With(With(l, 40, u"x"_qs), 60, u"y"_qs)); }, true,
       [](const TProjectData& d) {
         // A non-numeric solo line reads as false instead of refusing the file.
         EXPECT_FALSE(d.Solo[7]);
         // An unreadable root gives 36, the default of Roots[1], not the 38 of FullSong.
         EXPECT_EQ(d.Roots[1], 36);
       }},
      {"utf-8 mark", [](QStringList l) { return Bytes(l, TTextEncoding::Utf8Bom); }, true},
      {"utf-16le mark", [](QStringList l) { return Bytes(l, TTextEncoding::Utf16LE); }, true},
      {"utf-16be mark", [](QStringList l) { return Bytes(l, TTextEncoding::Utf16BE); }, true},
      {"lone LF ends", [](QStringList l) { return Ends(l, "\n"); }, true},
      {"lone CR ends", [](QStringList l) { return Ends(l, "\r"); }, true},
      {"no end after the last line", [](QStringList l) { return Bytes(l).chopped(2); }, true},
      {"NUL in the middle", [](QStringList l) { return Bytes(l).insert(5000, '\0'); }, false},
      {"NUL after the last line", [](QStringList l) { return Bytes(l) + QByteArray(3, '\0'); }, true},
      {"Windows-1252 backing file",
       [](QStringList l) {
         QByteArray b = Bytes(With(l, 58, u"@"_qs));
         // 0xE9 and 0x80 are é and € in Windows-1252 and are not valid UTF-8 here, so the loader
         // must fall back to that code page.
         return b.replace("\r\n@\r\n", "\r\nC:\\Musik\\Caf\xE9 \x80.wav\r\n");
       },
       true,
       [](const TProjectData& d) { EXPECT_EQ(d.BackingFile, u"C:\\Musik\\Café €.wav"_qs); }},
      {"backing file of exactly 1 MiB",
       [](QStringList l) {
         // Pads the backing-file line with one-byte ASCII so the whole file is exactly
         // MaxTextFileSize bytes.
         const qsizetype rest = MaxTextFileSize - Bytes(With(l, 58, {})).size();
         return Bytes(With(l, 58, QString(rest, u'a')));
       },
       true},
      {"backing file one byte over 1 MiB",
       [](QStringList l) {
         const qsizetype rest = MaxTextFileSize - Bytes(With(l, 58, {})).size();
         // One byte past MaxTextFileSize, so the file must be refused for its size alone.
         return Bytes(With(l, 58, QString(rest + 1, u'a')));
       },
       false},
  };

  QTemporaryDir dir;
  const QStringList lines = ProjectLines(FullSong());
  for (const auto& c : cases) {
    // Each case overwrites the same file, and each gets a fresh buffer.
    const QString path = dir.filePath(u"case.ctv"_qs);
    WriteRaw(path, c.make(lines));
    TProjBuffer buf;
    const TProjectLoad load = LoadProject(buf, path);
    if (!c.loads) {
      EXPECT_EQ(load.Status, TLoadStatus::Invalid) << c.name;
      EXPECT_EQ(load.ErrorText, u"Invalid project file!"_qs) << c.name;
      // A refused load leaves nothing in the buffer.
      EXPECT_EQ(buf.Count(), 0) << c.name;
      continue;
    }
    ASSERT_EQ(load.Status, TLoadStatus::Loaded) << c.name;
    EXPECT_EQ(buf.Count(), ProjLineCount) << c.name;
    if (c.check) {
      c.check(load.Data);
    } else if (std::string_view(c.name).find("MiB") == std::string_view::npos) {
      EXPECT_EQ(load.Data, FullSong()) << c.name;
    }
  }
}

TEST(ProjectFileTest, MissingFileIsAReadError) {
  QTemporaryDir dir;
  TProjBuffer buf;
  const TProjectLoad load = LoadProject(buf, dir.filePath(u"none.ctv"_qs));
  EXPECT_EQ(load.Status, TLoadStatus::ReadError);
  // The error text names the file that could not be read.
  EXPECT_TRUE(load.ErrorText.contains(u"none.ctv"_qs));
  EXPECT_EQ(LoadBeatFile(buf, dir.filePath(u"none.ctv"_qs)).Status, TLoadStatus::ReadError);
}

TEST(ProjectFileTest, ANamedPipeIsAnInvalidProjectAndBeat) {
  QTemporaryDir dir;
  const QString path = dir.filePath(u"pipe.ctv"_qs);
  // The pipe carries a valid song, yet both loaders must report Invalid rather than ReadError.
  test::TFifo fifo(path, Bytes(ProjectLines(FullSong())));
  TProjBuffer buf;
  const TProjectLoad load = LoadProject(buf, path);
  EXPECT_EQ(load.Status, TLoadStatus::Invalid);
  EXPECT_EQ(load.ErrorText, u"Invalid project file!"_qs);
  EXPECT_EQ(LoadBeatFile(buf, path).Status, TLoadStatus::Invalid);
  EXPECT_EQ(buf.Count(), 0);
}

TEST(ProjectFileTest, BeatModeTakesOnlyTheDrumPart) {
  QTemporaryDir dir;
  const QString path = dir.filePath(u"beat.ctv"_qs);
  const TProjectData song = FullSong();
  // Lines a beat load never applies may hold anything.
  QStringList l = ProjectLines(song);
  for (int line : {1, 2, 3, 4, 5, 6, 7, 8, 11, 20, 23, CellLine(1, 0), CellLine(4, 95)})
    l[line] = u"junk"_qs;
  WriteRaw(path, Bytes(l));

  TProjBuffer buf;
  // The same file is refused as a full project because of the junk.
  EXPECT_EQ(LoadProject(buf, path).Status, TLoadStatus::Invalid);
  const TBeatLoad beat = LoadBeatFile(buf, path);
  ASSERT_EQ(beat.Status, TLoadStatus::Loaded);
  for (int t = 5; t <= 12; ++t) {
    EXPECT_EQ(beat.Data.TrackVol[t - 5], song.TrackVol[t - 1]) << t;
    EXPECT_EQ(beat.Data.DrumKey[t - 5], song.DrumKey[t - 5]) << t;
    EXPECT_EQ(beat.Data.Cells[t - 5], song.Grid.Column(t - 1)) << t;
  }
  EXPECT_EQ(beat.Data.Cells[7][95], song.Grid.Cells(11, 95));
  // Track 12 stores only 96 rows, so beat rows from 96 on hold "0".
  EXPECT_EQ(beat.Data.Cells[7][96], u"0"_qs);

  // The drum lines themselves are checked, and so are the frame.
  for (auto [line, text] : {std::pair{12, "1"}, {19, "x"}, {24, "61"}, {31, "-1"}, {0, "x"}}) {
    WriteRaw(path, Bytes(With(l, line, QString::fromLatin1(text))));
    EXPECT_EQ(LoadBeatFile(buf, path).Status, TLoadStatus::Invalid) << line;
    EXPECT_EQ(buf.Count(), 0);
  }
  // A wrong line count refuses a beat as well.
  l.removeLast();
  WriteRaw(path, Bytes(l));
  EXPECT_EQ(LoadBeatFile(buf, path).Status, TLoadStatus::Invalid);
}

TEST(ProjectFileTest, SaveWritesInTheEncodingOfTheLastFileLoaded) {
  QTemporaryDir dir;
  const QString in = dir.filePath(u"in.ctv"_qs), out = dir.filePath(u"out.ctv"_qs);
  const QStringList lines = ProjectLines(FullSong());
  TProjBuffer buf;

  WriteRaw(in, Bytes(lines, TTextEncoding::Utf16BE));
  ASSERT_EQ(LoadProject(buf, in).Status, TLoadStatus::Loaded);
  ASSERT_TRUE(SaveProject(buf, FullSong(), out).Ok);
  // A UTF-16BE file is saved back byte for byte in UTF-16BE.
  EXPECT_EQ(ReadAll(out), ReadAll(in));

  // An invalid file still sets the encoding; a file not read does not.
  WriteRaw(in, Bytes({u"nothing"_qs}, TTextEncoding::Utf8Bom));
  // Only one line, so the load is refused, but the UTF-8-with-mark encoding is still recorded.
  EXPECT_EQ(LoadBeatFile(buf, in).Status, TLoadStatus::Invalid);
  // The file was never read, so the recorded encoding stays as it was.
  EXPECT_EQ(LoadProject(buf, dir.filePath(u"none.ctv"_qs)).Status, TLoadStatus::ReadError);
  ASSERT_TRUE(SaveProject(buf, FullSong(), out).Ok);
  EXPECT_EQ(ReadAll(out), Bytes(lines, TTextEncoding::Utf8Bom));

  // é as the single Windows-1252 byte 0xE9.
  QByteArray ansi = Bytes(With(lines, 58, u"@"_qs)).replace("\r\n@\r\n", "\r\nCaf\xE9\r\n");
  WriteRaw(in, ansi);
  ASSERT_EQ(LoadProject(buf, in).Status, TLoadStatus::Loaded);
  TProjectData d = FullSong();
  d.BackingFile = u"Café"_qs;
  ASSERT_TRUE(SaveProject(buf, d, out).Ok);
  // After a Windows-1252 load, the save is plain UTF-8 without a mark, so é becomes the two bytes
  // C3 A9.
  EXPECT_EQ(ReadAll(out), Bytes(ProjectLines(d)));
  EXPECT_TRUE(ReadAll(out).contains("\r\nCaf\xC3\xA9\r\n"));
}

TEST(ProjectFileTest, FailedSaveKeepsTheOldFileAndReportsFailure) {
  QTemporaryDir dir;
  const QString path = dir.filePath(u"song.ctv"_qs);
  const QString readOnly = dir.filePath(u"ro.ctv"_qs);
  WriteRaw(path, "old");
  WriteRaw(readOnly, "old");
  // Leaves only read permission, so opening the file for writing fails.
  QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadUser);
  TProjectData broken = FullSong();
  broken.BackingFile = u"/music/a\nb.wav"_qs;
  TProjectData brokenCr = FullSong();
  brokenCr.BackingFile = u"/music/a\rb.wav"_qs;

  const struct {
    const char* name;
    QString path;
    TProjectData song;
  } cases[] = {
      {"missing folder", dir.filePath(u"gone/song.ctv"_qs), FullSong()},
      {"read-only file", readOnly, FullSong()},
      {"line break in the backing file", path, broken},
      {"carriage return in the backing file", path, brokenCr},
  };
  for (const auto& c : cases) {
    TProjBuffer buf;
    const TTextWrite w = SaveProject(buf, c.song, c.path);
    EXPECT_FALSE(w.Ok) << c.name;
    EXPECT_FALSE(w.ErrorText.isEmpty()) << c.name;
  }
  // No failed save has changed an existing file.
  EXPECT_EQ(ReadAll(path), "old");
  EXPECT_EQ(ReadAll(readOnly), "old");
  // A save into a missing folder does not create the folder.
  EXPECT_FALSE(QDir(dir.filePath(u"gone"_qs)).exists());
}

TEST(ProjectFileTest, CheckCellUsedLooksOnlyAtTheRowsThatPlay) {
  const struct {
    int track, row;
    const char* text;
    bool used;
  } cases[] = {{1, 95, "5", true},  {1, 96, "5", false}, {4, 0, "00", true},
               {5, 191, "1", true}, {8, 191, "x", true}, {9, 95, "1", true},
               {9, 96, "1", false}, {12, 191, "1", false}, {3, 10, "", true}};
  // A default grid counts as unused.
  EXPECT_FALSE(CheckCellUsed(TStrGrid{}));
  for (const auto& c : cases) {
    TStrGrid g;
    g.SetCells(c.track - 1, c.row, QString::fromLatin1(c.text));
    // The cases show that any text other than the default "0" counts as used, even "00" or an
    // empty string, but only within the rows that play: rows 0–95 of tracks 1–4 and 9–12 and rows
    // 0–191 of tracks 5–8. Row 191 of track 12 does not count.
    EXPECT_EQ(CheckCellUsed(g), c.used) << c.track << "/" << c.row;
  }
}

TEST(ProjectFileTest, CheckBackingFileFindsTheFileAndItsFormat) {
  QTemporaryDir dir;
  for (const char* f : {"a.WAV", "b.wave", "c.Mp3", "d.wma", "e.ogg", "f.txt", "g", "h.tar.ogg"})
    WriteRaw(dir.filePath(QString::fromLatin1(f)), "x");
  QDir(dir.path()).mkdir(u"dir.wav"_qs);
  // Creates a symbolic link; the check must follow it to the file.
  QFile::link(dir.filePath(u"a.WAV"_qs), dir.filePath(u"link.wav"_qs));

  const struct {
    QString line;
    TBackingCheck result;
    const char* ext;
  } cases[] = {
      {u""_qs, TBackingCheck::None, ""},
      {u"0"_qs, TBackingCheck::None, ""},
      {dir.filePath(u"missing.wav"_qs), TBackingCheck::NotFound, ""},
      {dir.filePath(u"dir.wav"_qs), TBackingCheck::NotFound, ""},
      {dir.filePath(u"a.WAV"_qs), TBackingCheck::Ok, ".wav"},
      {dir.filePath(u"b.wave"_qs), TBackingCheck::Ok, ".wave"},
      {dir.filePath(u"c.Mp3"_qs), TBackingCheck::Ok, ".mp3"},
      {dir.filePath(u"d.wma"_qs), TBackingCheck::Ok, ".wma"},
      {dir.filePath(u"h.tar.ogg"_qs), TBackingCheck::Ok, ".ogg"},
      {dir.filePath(u"link.wav"_qs), TBackingCheck::Ok, ".wav"},
      {dir.filePath(u"f.txt"_qs), TBackingCheck::BadFormat, ".txt"},
      {dir.filePath(u"g"_qs), TBackingCheck::BadFormat, ""},
  };
  for (const auto& c : cases) {
    // Seeded with a non-empty value so the test shows that CheckBackingFile always overwrites ext,
    // even with "".
    QString ext = u"stale"_qs;
    // The cases expect "" and "0" to mean no backing file. They expect a directory to count as not
    // found, and the extension to be lowercased and taken from the last suffix only, so
    // "h.tar.ogg" gives ".ogg". A file with no suffix is a bad format.
    EXPECT_EQ(CheckBackingFile(c.line, ext), c.result) << c.line.toStdString();
    EXPECT_EQ(ext, QString::fromLatin1(c.ext)) << c.line.toStdString();
  }
}

// Seeded random damage to a valid file: every outcome is a load or invalid,
// and whatever loads is in range and reads back the same once written.
TEST(ProjectFileTest, RandomlyDamagedFilesLoadOrAreInvalid) {
  // A fixed seed makes every run draw the same damage, so a failing iter can be replayed.
  std::mt19937 rnd(20240607);
  // Returns an index in 0..n-1; n of 0 is treated as 1, which avoids a modulo by zero and returns
  // 0.
  const auto pick = [&](qsizetype n) { return qsizetype(rnd() % std::max<qsizetype>(n, 1)); };
  const QByteArray base = Bytes(ProjectLines(FullSong()));
  const QStringList baseLines = ProjectLines(FullSong());
  const char* tokens[] = {"",   "x",    "256", "-1",   "1e9",  "nan",       "99999999999", "0,5",
                          "0",  "255",  "\xC3", "80.5.5", " 7", "\xFF\xFE", "-126",        "1"};
  const char specials[] = {'\r', '\n', '\0', ',', '.', '-', '\xFF', '\xFE', '\xEF', '\xC3', '9'};
  QTemporaryDir dir;
  int loaded = 0, beats = 0;

  for (int iter = 0; iter < 3000; ++iter) {
    QByteArray b;
    QStringList lines;
    // Even iterations replace one to three whole lines with tokens; odd iterations damage one to
    // four spots in the raw bytes.
    if (iter % 2 == 0) {
      lines = baseLines;  // damage whole lines
      for (int k = 0, n = 1 + int(rnd() % 3); k < n; ++k)
        lines[pick(lines.size())] = QString::fromLatin1(tokens[pick(std::size(tokens))]);
    } else {
      b = base;  // damage bytes
      for (int k = 0, n = 1 + int(rnd() % 4); k < n; ++k) {
        switch (rnd() % 5) {
          // Overwrites one byte with a random value.
          case 0: if (!b.isEmpty()) b[pick(b.size())] = char(rnd()); break;
          case 1: b.insert(pick(b.size()), specials[pick(std::size(specials))]); break;
          // Removes one to eight bytes, or fewer near the end.
          case 2: b.remove(pick(b.size()), 1 + pick(8)); break;
          // Repeats a run of up to twelve bytes in place, which can duplicate line ends and shift
          // the line count.
          case 3: { const qsizetype p = pick(b.size()); b.insert(p, b.mid(p, 1 + pick(12))); break; }
          case 4: b.prepend(rnd() % 2 ? "\xFF\xFE" : "\xEF\xBB\xBF"); break;
        }
      }
    }

    // Only byte-damaged iterations reach the decode and split; line-damaged ones already have
    // their lines.
    if (lines.isEmpty()) lines = SplitLines(DecodeText(b).Text);
    const auto project = ParseProject(lines);
    const auto beat = ParseBeat(lines);
    if (project) {
      ++loaded;
      // The beat rules check a subset of what the project rules check, so any accepted project
      // must also be an accepted beat.
      ASSERT_TRUE(beat) << iter;  // a valid project is a valid beat
      const TProjectData& d = *project;
      ASSERT_TRUE(d.RootIndex >= 0 && d.RootIndex <= 96 && d.Key >= 0 && d.Key <= 1) << iter;
      ASSERT_TRUE(d.PlayLength >= 0 && d.PlayLength <= 341) << iter;
      // 0 is allowed next to 20..160 because a bare "0" on the tempo line loads as 0.
      ASSERT_TRUE(d.Tempo == 0 || (d.Tempo >= 20 && d.Tempo <= 160)) << iter;
      for (int t = 1; t <= 4; ++t)
        for (int r = 0; r < 96; ++r) {
          bool ok = false;
          const int v = d.Grid.Cells(t - 1, r).toInt(&ok);
          ASSERT_TRUE(ok && v >= 0 && v <= 255) << iter;
        }
      if (loaded % 3 == 0) {
        // Every third loaded result is turned back into lines and parsed again, and must come back
        // equal.
        ASSERT_EQ(ParseProject(ProjectLines(d)), d) << iter;
      }
    }
    if (beat) {
      ++beats;
      for (int k : beat->DrumKey) ASSERT_TRUE(k >= 0 && k <= 60) << iter;
      for (int v : beat->TrackVol) ASSERT_TRUE(v >= -126 && v <= 0) << iter;
    }
    // iter%100==1 is always odd, so b holds byte-damaged data here.
    if (iter % 100 == 1) {  // now and then through a real file
      const QString path = dir.filePath(u"damaged.ctv"_qs);
      WriteRaw(path, b);
      TProjBuffer buf;
      const TProjectLoad load = LoadProject(buf, path);
      // The file loader must agree with parsing the decoded lines.
      ASSERT_EQ(load.Status, project ? TLoadStatus::Loaded : TLoadStatus::Invalid) << iter;
    }
  }
  // The damage must leave both outcomes well represented.
  EXPECT_GT(loaded, 300);
  EXPECT_LT(loaded, 2700);
  // A beat parse ignores the melodic part, so more damaged files pass as beats than as projects.
  EXPECT_GT(beats, loaded);
}

}  // namespace
}  // namespace cantiva
