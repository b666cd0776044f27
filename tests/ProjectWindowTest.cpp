/*
 * Tests saving, loading and beat-loading the main window's project file, plus the failure paths
 * for invalid, unreadable and unwritable files, the backing-file entry, the cell-used check and a
 * save during the close sequence. TProjWindow builds the windows over temporary test services and
 * routes MIDI to a recorder. MakeSong fills every value a file keeps, and View snapshots what a
 * load may change, so a test can compare the states before and after. Read sets the pending-open
 * state that ReadProjFile consumes. ExpectNothingPending checks that this state is cleared after
 * every read, whether it succeeds or fails.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <optional>

#include "app/MixerButton.h"
#include "app/ProgramEntry.h"
#include "midi/WaveTimer.h"
#include "project/ProjectFile.h"
#include "sequencer/Tempo.h"
#include "tests/Fixture.h"
#include "tests/QtPrinters.h"
#include "tests/RecordingMidiOut.h"
#include "tests/TestFiles.h"

namespace cantiva {
namespace {

// Members initialise in declaration order: t must exist before CreateWindows uses its services,
// and m and a are references into w.
struct TProjWindow {
  test::TTestServices t;
  TWindows w = CreateWindows(t.services);
  TFormMain& m = *w.FormMain;
  TFormAudio& a = *w.FormAudio;
  std::shared_ptr<test::TRecordingOut> out = std::make_shared<test::TRecordingOut>();

  // Pushes each of the twelve track sliders and the audio slider through its change handler so the
  // derived volumes match the sliders. ProjChange is cleared last, so each test starts from an
  // unchanged project.
  TProjWindow() {
    m.FMidiOut = out;
    for (int track = 1; track <= 12; ++track) m.TrackBarVolChange(track);
    a.TrackBarAVolChange();
    m.ProjChange = false;
  }
  // Builds a path inside the temporary root folder, for example File("song.ctv") gives
  // "<root>/song.ctv".
  QString File(const QString& name) const { return t.root.path() + QLatin1Char('/') + name; }

  // A song unlike the start state in every value a file keeps; seed varies it.
  void MakeSong(int seed) {
    // Tracks 1-4 get note numbers and tracks 5-12 get 0/1 hits. For example, track 1, row 0, seed
    // 0 gives v = (0+3+0)%11 = 3, so the cell is "43". A v of 0 writes "0".
    for (int track = 1; track <= 12; ++track)
      for (int r = 0; r < StoredRows(track); ++r) {
        const int v = (r * 7 + track * 3 + seed) % 11;
        m.StrGrid.SetCells(track - 1, r,
                           track <= 4 ? QString::number(v == 0 ? 0 : 40 + v + seed)
                                      : QString::fromLatin1(v % 3 == 0 ? "1" : "0"));
      }
    m.CBoxRoot1->setCurrentIndex(40 + seed);
    m.CBoxKey1->setCurrentIndex(1);
    m.SpinWidth1->setValue(9 + seed);
    m.SpinDens1->setValue(25 + seed);
    {
      // RptTag is written under FCriticalSection, as every test here does. The click that follows
      // steps it by one, so seed 0 ends at 3 ("3 x", entry 5 of the file).
      std::lock_guard l(m.FCriticalSection);
      m.RptTag = 2 + seed;
    }
    m.SpBtnRptClick();
    m.UpDownBPM->setValue(92.5 + seed);
    a.TrackBarAVol->setValue(3000 + seed);
    // Volumes are negative slider values, for example track 3 with seed 0 gives -(10+27) = -37. A
    // load turns them into TrVol = 10+9*track.
    for (int track = 1; track <= 12; ++track) m.TrackBarVol[track]->setValue(-(10 + 9 * track + seed));
    const int instr[] = {0, 127, 56, 40};
    // Per-track programs wrap at 128, so seed 1 on track 2 gives (127+1)%128 = 0.
    for (int track = 1; track <= 4; ++track) m.CBoxInstrTr[track]->setCurrentIndex((instr[track - 1] + seed) % 128);
    for (int track = 5; track <= 12; ++track) m.CBoxDrum[track]->setCurrentIndex(track - 5 + 7 * seed);
  }

  // What a load may change, as the controls and the song show it.
  struct TView {
    TStrGrid grid;
    std::vector<int> values;
    QString projName, label, tempo;
    bool operator==(const TView&) const = default;
  };
  // values is laid out as follows. Indexes 0-6 hold root, key, width, density, RptTag, audio
  // volume and the BPM timer interval. Indexes 7-42 hold a (slider, TrVol, dP) triple for each of
  // the 12 tracks. Indexes 43-46 hold the instrument indexes and 47-54 the drum indexes. The tests
  // below index into this layout.
  TView View() const {
    TView v{m.StrGrid, {}, m.sProjName, m.LblProj->text(), QString::number(m.UpDownBPM->value())};
    v.values = {m.CBoxRoot1->currentIndex(), m.CBoxKey1->currentIndex(), m.SpinWidth1->value(),
                m.SpinDens1->value(), m.RptTag, a.TrackBarAVol->value(), m.TimerBPM->Interval()};
    for (int t = 1; t <= 12; ++t) v.values.insert(v.values.end(), {m.TrackBarVol[t]->value(), m.TrVol[t], m.dP[t]});
    for (int t = 1; t <= 4; ++t) v.values.push_back(m.CBoxInstrTr[t]->currentIndex());
    for (int t = 5; t <= 12; ++t) v.values.push_back(m.CBoxDrum[t]->currentIndex());
    return v;
  }

  // Sets the request as the program would: WillOpenProj and the target path, with LoadBeat and
  // SeqStop both set only for a beat-only load.
  void Read(const QString& path, bool beat) {
    m.WillOpenProj = true;
    m.LoadBeat = beat;
    m.SeqStop = beat;
    m.sNewProjName = path;
    m.ReadProjFile();
  }
  // Every read, good or bad, must leave no request behind.
  void ExpectNothingPending() const {
    EXPECT_FALSE(m.WillOpenProj);
    EXPECT_FALSE(m.LoadBeat);
    EXPECT_FALSE(m.SeqStop);
    EXPECT_TRUE(m.sNewProjName.isEmpty());
  }
};

// An ASSERT in a void helper only returns from the helper, so the calling test goes on after a
// failed open.
void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// Returns an empty array when the file cannot be opened.
QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The play-length button stops at the most passes a file keeps; that song
// saves and loads back.
TEST(ProjectWindow, PassesStopAtTheMostAFileKeeps) {
  // The button's limit and the file's limit must agree, or a saved maximum could not load back.
  EXPECT_EQ(MaxPasses, MaxPlayLength);
  TProjWindow src;
  {
    std::lock_guard l(src.m.FCriticalSection);
    src.m.RptTag = 340;
  }
  src.m.SpBtnRptClick();
  const QString length = src.m.SpBtnLength->text();
  EXPECT_EQ(length, PlayLengthCaption(94, PlayLengthTicks(341), 341));
  EXPECT_EQ(src.m.TotCells, 65472);
  src.m.ProjChange = false;
  // Further clicks at the maximum change nothing, not even ProjChange.
  for (int click = 0; click < 2; ++click) {
    src.m.SpBtnRptClick();
    EXPECT_EQ(src.m.RptTag, 341);
    EXPECT_EQ(src.m.SpBtnRpt->text(), "341 x");
    EXPECT_EQ(src.m.SpBtnLength->text(), length);
    EXPECT_EQ(src.m.TotCells, 65472);
  }
  EXPECT_FALSE(src.m.ProjChange);
  src.m.sProjName = src.File("long.ctv");
  ASSERT_TRUE(src.m.WriteProjFile());
  TProjWindow dst;
  dst.Read(src.m.sProjName, false);
  EXPECT_TRUE(dst.t.prompts.Messages().isEmpty()) << dst.t.prompts.Messages().join("|").toStdString();
  EXPECT_EQ(dst.m.RptTag, 341);
  EXPECT_EQ(dst.m.SpBtnRpt->text(), "341 x");
  // A double-click still reaches loop mode from there.
  QTest::mouseClick(dst.m.SpBtnRpt, Qt::LeftButton);
  QTest::mouseDClick(dst.m.SpBtnRpt, Qt::LeftButton);
  QTest::mouseRelease(dst.m.SpBtnRpt, Qt::LeftButton);
  EXPECT_EQ(dst.m.RptTag, 0);
  EXPECT_EQ(dst.m.SpBtnLength->text(), "Repeat");
}

TEST(ProjectWindow, SavedSongLoadsBackIntoAFreshWindow) {
  TProjWindow src;
  src.MakeSong(0);
  src.m.SpBtnMute[3]->click();
  src.m.SpBtnSolo[6]->click();
  src.a.SpBtnMuteA->click();
  src.m.sProjName = src.File("song.ctv");
  // Set before the write so the test can see the save clear it.
  src.m.ProjChange = true;
  ASSERT_TRUE(src.m.WriteProjFile());
  EXPECT_EQ(src.m.LblProj->text(), "Project: song.ctv");
  EXPECT_FALSE(src.m.ProjChange);
  EXPECT_FALSE(src.m.WillCloseProj);
  EXPECT_TRUE(src.t.prompts.Messages().isEmpty());

  // The file holds the slider values and the images as the controls show them.
  const QStringList lines = SplitLines(DecodeText(ReadBytes(src.m.sProjName)).Text);
  ASSERT_EQ(lines.size(), ProjLineCount);
  EXPECT_EQ(lines[5], "3");
  EXPECT_EQ(lines[6], "92.5");
  EXPECT_EQ(lines[7], "3000");
  EXPECT_EQ(lines[10], "-37");
  EXPECT_EQ(lines[38], "1");  // solo of track 6
  EXPECT_EQ(lines[45], "1");  // mute of the backing file
  EXPECT_EQ(lines[48], "1");  // mute of track 3

  TProjWindow dst;
  // Drains the messages sent while building the window, so only the load's MIDI is checked.
  dst.out->Take();
  dst.Read(src.m.sProjName, false);
  EXPECT_TRUE(dst.t.prompts.Messages().isEmpty()) << dst.t.prompts.Messages().join("|").toStdString();
  const auto want = src.View(), got = dst.View();
  EXPECT_TRUE(got.grid == want.grid);
  for (size_t i = 0; i < want.values.size(); ++i) {
    // The volumes: the source's are silenced by its solo, the loaded song has none.
    const bool trackVolume = i >= 7 && (i - 7) % 3 == 1;
    if (!trackVolume) {
      EXPECT_EQ(got.values[i], want.values[i]) << "value " << i;
    }
  }
  EXPECT_EQ(got.tempo, want.tempo);
  for (int t = 1; t <= 12; ++t) {
    // TrVol is the negated slider value. Track 3 saved -37, so it loads as 37.
    EXPECT_EQ(dst.m.TrVol[t], 10 + 9 * t) << t;
    EXPECT_EQ(dst.m.SpBtnMute[t]->ImageIndex(), TMixImage::MuteOff);
    EXPECT_EQ(dst.m.SpBtnSolo[t]->ImageIndex(), TMixImage::SoloOff);
  }
  EXPECT_NEAR(dst.m.AVol, 0.7, 1e-12);
  EXPECT_EQ(dst.m.Root[1], 52);
  EXPECT_EQ(dst.m.KeyIndex, 1);
  EXPECT_EQ(dst.m.SpBtnRpt->text(), "3 x");
  EXPECT_EQ(dst.m.sProjName, src.m.sProjName);
  EXPECT_EQ(dst.m.LblProj->text(), "Project: song.ctv");
  EXPECT_FALSE(dst.m.ProjChange);
  EXPECT_TRUE(dst.m.TimerOpen->Enabled());
  dst.ExpectNothingPending();

  // Each changed instrument went out in order; the last one keeps the
  // keyboard's channel while track 1 is shown pressed.
  std::vector<std::vector<uint8_t>> programs;
  // Keeps only program changes (status 0xC0-0xCF). With seed 0 the programs are 0, 127, 56 and 40
  // on channels 0-3.
  for (const auto& msg : dst.out->Take())
    if ((msg.bytes[0] & 0xF0) == 0xC0) programs.push_back(msg.bytes);
  const std::vector<std::vector<uint8_t>> sent = {{0xC0, 0, 0}, {0xC1, 127, 0}, {0xC2, 56, 0}, {0xC3, 40, 0}};
  EXPECT_EQ(programs, sent);
  // FChannel follows the last program sent (track 4) even though track 1 stays the selected track.
  EXPECT_EQ(dst.m.FChannel, 4);
  EXPECT_TRUE(dst.m.SpBtnTrack[1]->isChecked());
  EXPECT_EQ(dst.m.SelTrack, 1);
}

// A tempo only a file brings, 93.16, is held in single precision through a
// save, a load and a save: its own step period (81 ms; 93.2 would give 80),
// the same line 6, and one decimal on show.
TEST(ProjectWindow, FractionalTempoKeepsItsValueAndPeriod) {
  TProjWindow src;
  src.m.UpDownBPM->setValue(93.16f);
  EXPECT_EQ(src.m.TimerBPM->Interval(), 81);
  src.m.sProjName = src.File("first.ctv");
  ASSERT_TRUE(src.m.WriteProjFile());
  EXPECT_EQ(SplitLines(DecodeText(ReadBytes(src.m.sProjName)).Text)[6], "93.16");

  TProjWindow dst;
  dst.Read(src.m.sProjName, false);
  ASSERT_TRUE(dst.t.prompts.Messages().isEmpty()) << dst.t.prompts.Messages().join("|").toStdString();
  // Compared as float because the tempo is held in single precision.
  EXPECT_EQ(static_cast<float>(dst.m.UpDownBPM->value()), 93.16f);
  EXPECT_EQ(dst.m.TimerBPM->Interval(), 81);
  EXPECT_EQ(dst.m.TimerChord3->Interval(), 14);
  EXPECT_EQ(dst.m.UpDownBPM->text(), "93.2 BPM");
  // Editing ends (the box loses focus) without the shown text replacing the value.
  dst.m.UpDownBPM->interpretText();
  EXPECT_EQ(static_cast<float>(dst.m.UpDownBPM->value()), 93.16f);
  dst.m.sProjName = dst.File("second.ctv");
  ASSERT_TRUE(dst.m.WriteProjFile());
  EXPECT_EQ(SplitLines(DecodeText(ReadBytes(dst.m.sProjName)).Text)[6], "93.16");
  // The second save is byte-identical to the first.
  EXPECT_EQ(ReadBytes(dst.m.sProjName), ReadBytes(src.m.sProjName));
}

TEST(ProjectWindow, InvalidFileChangesNothing) {
  // good holds the lines of a default project. with replaces a single entry and encodes the result
  // as UTF-8.
  const QStringList good = ProjectLines(TProjectData{});
  const auto with = [&](int line, const QString& text) {
    QStringList l = good;
    l[line] = text;
    return EncodeLines(l, TTextEncoding::Utf8);
  };
  // shorter and longer differ from good by exactly one line each.
  QStringList shorter = good, longer = good;
  shorter.removeLast();
  longer.append(QStringLiteral("0"));
  const struct {
    const char* name;
    QByteArray bytes;
    bool beat;
  } cases[] = {
      {"empty", {}, false},
      {"1602 lines", EncodeLines(shorter, TTextEncoding::Utf8), false},
      {"1604 lines", EncodeLines(longer, TTextEncoding::Utf8), true},
      {"empty line at the end", EncodeLines(good, TTextEncoding::Utf8) + "\r\n", false},
      {"tag case", with(0, "cantivaProjectFile"), true},
      {"tag blank", with(0, "CantivaProjectFile "), false},
      {"letter in track 2", with(CellLine(2, 0), "x"), false},
      {"note above 255", with(CellLine(4, 95), "256"), false},
      {"minus in track 1", with(CellLine(1, 3), "-1"), false},
  };
  for (const auto& c : cases) {
    // Each case runs twice, with the project unchanged and changed, to check how ProjChange is
    // handled.
    for (bool changed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (changed ? " changed" : ""));
      TProjWindow x;
      x.MakeSong(1);
      x.m.sProjName = x.File("open.ctv");
      // Poses as an open project so the test can see that the name and label survive.
      x.m.LblProj->setText("Project: open.ctv");
      x.m.ProjChange = changed;
      const auto before = x.View();
      WriteBytes(x.File("bad.ctv"), c.bytes);
      x.Read(x.File("bad.ctv"), c.beat);
      EXPECT_EQ(x.t.prompts.Messages(), QStringList{"Invalid project file!"});
      EXPECT_TRUE(x.View() == before);
      // A rejected file leaves no lines in LBoxProj.
      EXPECT_EQ(x.m.LBoxProj.Count(), 0);
      // A project open clears the flag; a beat keeps it as it was.
      EXPECT_EQ(x.m.ProjChange, c.beat && changed);
      x.ExpectNothingPending();
    }
  }
}

TEST(ProjectWindow, UnreadableFileIsReportedAndNothingWaits) {
  for (bool beat : {false, true}) {
    TProjWindow x;
    x.MakeSong(1);
    x.m.ProjChange = true;
    const auto before = x.View();
    // The file does not exist.
    x.Read(x.File("gone.ctv"), beat);
    ASSERT_EQ(x.t.prompts.Messages().size(), 1);
    EXPECT_TRUE(x.t.prompts.Messages()[0].contains("gone.ctv"));
    EXPECT_TRUE(x.View() == before);
    // Unlike an invalid file, an unreadable one leaves ProjChange set even for a project open.
    EXPECT_TRUE(x.m.ProjChange);
    x.ExpectNothingPending();
  }
}

TEST(ProjectWindow, BeatTakesOnlyTheDrumPart) {
  TProjWindow beatSrc;
  beatSrc.MakeSong(2);
  // An invalid melodic cell in the source must not make the beat load fail.
  beatSrc.m.StrGrid.SetCells(1, 0, "x");  // a beat load never looks at melodic cells
  beatSrc.m.sProjName = beatSrc.File("beat.ctv");
  ASSERT_TRUE(beatSrc.m.WriteProjFile());

  TProjWindow x;
  x.MakeSong(0);
  x.m.sProjName = x.File("mine.ctv");
  x.m.LblProj->setText("Project: mine.ctv");
  x.m.ProjChange = false;
  const auto before = x.View();
  const auto beat = beatSrc.View();
  // Drains the construction messages so the load's MIDI can be checked.
  x.out->Take();
  x.Read(beatSrc.m.sProjName, true);

  EXPECT_TRUE(x.t.prompts.Messages().isEmpty());
  for (int c = 0; c < 12; ++c)
    EXPECT_EQ(x.m.StrGrid.Column(c), (c < 4 ? before : beat).grid.Column(c)) << "column " << c;
  for (int t = 1; t <= 12; ++t) {
    // Melodic sliders keep seed 0's -(10+9t). Drum sliders take seed 2's -(12+9t), for example
    // track 5 gives -57.
    EXPECT_EQ(x.m.TrackBarVol[t]->value(), t <= 4 ? -(10 + 9 * t) : -(12 + 9 * t)) << t;
    if (t >= 5) {
      EXPECT_EQ(x.m.CBoxDrum[t]->currentIndex(), beatSrc.m.CBoxDrum[t]->currentIndex());
      // dP follows the drum index plus 27.
      EXPECT_EQ(x.m.dP[t], beatSrc.m.CBoxDrum[t]->currentIndex() + 27);
    }
  }
  const auto after = x.View();
  // Root, key, width, density, RptTag, audio volume and BPM interval are untouched by a beat load.
  EXPECT_EQ(std::vector<int>(after.values.begin(), after.values.begin() + 7),
            std::vector<int>(before.values.begin(), before.values.begin() + 7));
  // 7+36 = 43 is where the instrument indexes start in values.
  for (int t = 1; t <= 4; ++t) EXPECT_EQ(x.m.CBoxInstrTr[t]->currentIndex(), before.values[7 + 36 + t - 1]);
  EXPECT_EQ(after.tempo, before.tempo);
  EXPECT_EQ(x.m.sProjName, x.File("mine.ctv"));
  EXPECT_EQ(x.m.LblProj->text(), "Project: mine.ctv");
  // The beat marks the project changed even though it was unchanged before.
  EXPECT_TRUE(x.m.ProjChange);
  EXPECT_TRUE(x.m.TimerOpen->Enabled());
  // A beat load sends no program change.
  for (const auto& msg : x.out->Take()) EXPECT_NE(msg.bytes[0] & 0xF0, 0xC0);
  x.ExpectNothingPending();
}

TEST(ProjectWindow, BackingFileLine) {
  TProjWindow x;
  // Sets up one real WAV with an upper-case extension and one non-audio file.
  QDir().mkpath(x.File("audio"));
  WriteBytes(x.File("audio/Take.WAV"), "RIFF");
  WriteBytes(x.File("audio/notes.txt"), "text");
  const struct {
    QString line;
    QStringList messages;
    bool opened;  // taken as the backing file (this window has no players)
    QString ext;
  } cases[] = {
      {"", {}, false, ""},
      {"0", {}, false, ""},
      {x.File("audio/missing.mp3"), {"Audio file could not be found!"}, false, ""},
      {x.File("audio/notes.txt"), {"Invalid audio file format."}, false, ".txt"},
      {x.File("audio/Take.WAV"), {}, true, ".wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.toStdString());
    TProjWindow y;
    TProjectData d;
    d.BackingFile = c.line;
    d.Tempo = 0;  // "no tempo": the tempo stays
    d.PlayLength = 0;
    d.Grid.SetCells(0, 0, "64");
    TProjBuffer buffer;
    // The project is written straight through SaveProject so that the backing-file entry can hold
    // any text.
    ASSERT_TRUE(SaveProject(buffer, d, y.File("p.ctv")).Ok);
    // Set to 100 so the test can see that a tempo of 0 leaves the box alone.
    y.m.UpDownBPM->setValue(100);
    y.Read(y.File("p.ctv"), false);
    EXPECT_EQ(y.t.prompts.Messages(), c.messages);
    // A found file is opened at once, so nothing stays pending.
    EXPECT_FALSE(y.m.WillOpenA);
    EXPECT_EQ(y.m.sNewExt1, QString());
    EXPECT_EQ(y.m.sExt1, c.ext);
    // A file that is not taken stays in sNewAFile, and a taken one moves to sOrigFile.
    EXPECT_EQ(y.m.sNewAFile, c.opened ? QString() : c.line);
    EXPECT_EQ(y.m.sOrigFile, c.opened ? c.line : QString());
    // The rest of the project loads all the same.
    EXPECT_EQ(y.m.StrGrid.Cells(0, 0), "64");
    EXPECT_EQ(y.m.sProjName, y.File("p.ctv"));
    EXPECT_DOUBLE_EQ(y.m.UpDownBPM->value(), 100.0);
    EXPECT_EQ(y.m.RptTag, 0);
    // A play length of 0 loads as loop mode with the "PlayLength" caption.
    EXPECT_EQ(y.m.SpBtnRpt->text(), "PlayLength");
  }
}

TEST(ProjectWindow, FailedSaveReportsAndLeavesTheFile) {
  TProjWindow x;
  x.MakeSong(0);
  const QString readOnly = x.File("old.ctv");
  WriteBytes(readOnly, "old\r\n");
  // The owner has read permission only, so the open for writing is refused.
  QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
  const QString full = x.File("full.ctv");
  WriteBytes(full, "old\r\n");
  // The three targets fail with a refused permission, a missing folder and a full disk
  // respectively.
  for (const QString& target : {readOnly, x.File("missing/dir/new.ctv"), full}) {
    SCOPED_TRACE(target.toStdString());
    std::optional<test::TFullDisk> disk;
    // The full-disk simulation lives only for this iteration's save.
    if (target == full) disk.emplace();
    x.t.prompts.Clear();
    x.m.sProjName = target;
    x.m.ProjChange = true;
    // Every pending action is armed so the test can check that a failed save drops all of them.
    x.m.WillOpenProj = true;
    x.m.WillCloseProj = true;
    x.m.sNewProjName = x.File("next.ctv");
    x.m.WillCloseApp = true;
    EXPECT_FALSE(x.m.WriteProjFile());
    ASSERT_EQ(x.t.prompts.Messages().size(), 1);
    EXPECT_TRUE(x.t.prompts.Messages()[0].contains(target));
    // With the system's reason.
    const char* reason = target == full ? ": No space left on device" : target == readOnly ? ": Permission denied"
                                                                                          : ": No such file or directory";
    EXPECT_TRUE(x.t.prompts.Messages()[0].endsWith(QString::fromLatin1(reason))) << x.t.prompts.Messages()[0].toStdString();
    EXPECT_TRUE(x.m.ProjChange);
    // The label is not updated to the target's name.
    EXPECT_EQ(x.m.LblProj->text(), "Project:");
    // Whatever waited for the save is given up, as by a Cancel.
    EXPECT_FALSE(x.m.WillOpenProj);
    EXPECT_FALSE(x.m.WillCloseProj);
    EXPECT_TRUE(x.m.sNewProjName.isEmpty());
    EXPECT_FALSE(x.m.WillCloseApp);
  }
  // The failed saves left the existing files byte for byte and created no folder.
  EXPECT_EQ(ReadBytes(readOnly), "old\r\n");
  EXPECT_EQ(ReadBytes(full), "old\r\n");
  EXPECT_FALSE(QFileInfo::exists(x.File("missing/dir/new.ctv")));
}

TEST(ProjectWindow, CheckCellUsedLooksAtTheRowsThatPlay) {
  const struct {
    int col, row;
    const char* text;
    bool used;
  } cases[] = {{0, 95, "60", true},  {0, 96, "60", false}, {4, 191, "1", true},
               {8, 96, "1", false}, {11, 95, "00", true}, {6, 10, "0", false}};
  for (const auto& c : cases) {
    TProjWindow x;
    x.m.StrGrid.SetCells(c.col, c.row, c.text);
    // Preset to the opposite value so the check must actually set it.
    x.m.CellUsed = !c.used;
    x.m.CheckCellUsed();
    EXPECT_EQ(x.m.CellUsed, c.used) << c.col << "," << c.row;
  }
}

TEST(ProjectWindowThreadTest, SaveDuringTheCloseSequencePressesStop) {
  TProjWindow x;
  // Sets the tempo timer before Play starts the sequencer.
  x.m.UpdateBPM();
  x.m.SpBtnPlayClick();
  ASSERT_TRUE(x.m.Playing());
  // Makes the save part of the close sequence, so its Stop ends the program.
  x.m.WillCloseApp = true;
  x.m.sProjName = x.File("closing.ctv");
  // The Stop the save presses finds the song saved and ends the program.
  EXPECT_THROW(x.m.WriteProjFile(), TProgramEnded);
  // The program ended with code 0 after writing the file and stopping playback.
  EXPECT_EQ(x.t.end.ExitCode, 0);
  EXPECT_TRUE(QFileInfo::exists(x.m.sProjName));
  EXPECT_FALSE(x.m.Playing());
  EXPECT_TRUE(x.m.SpBtnStop->isChecked());
}

}  // namespace
}  // namespace cantiva
