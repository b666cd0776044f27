/*
 * These tests build the main window through CreateWindows from test services and drive its
 * handlers directly: picking items in the three beat lists, pressing Song, Play, Stop, mute and
 * solo. They then check the drum columns of the grid, the project flags, the playing position, the
 * track volumes and the prompts raised. SongBeatTest swaps the services' random source for one
 * that forces the seven-way beat draw, doing so after the window is built, and restores the old
 * source in TearDown. The last test records the MIDI output of a short playback to see which
 * channels sound.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QSlider>
#include <QTest>
#include <set>

#include "app/DoneAnimation.h"
#include "app/FormMain.h"
#include "midi/WaveTimer.h"
#include "project/BeatLibrary.h"
#include "tests/Fixture.h"
#include "tests/QtPrinters.h"
#include "tests/RecordingMidiOut.h"

namespace cantiva {
namespace {

// The window with the program folder of this build, where the beats are.
struct BeatHandlersTest : ::testing::Test {
  test::TTestServices t;
  std::unique_ptr<TWindows> w;
  TFormMain* m = nullptr;
  void SetUp() override {
    // Set before CreateWindows, since the window is built from these services.
    t.services.paths.ExePath = QCoreApplication::applicationFilePath();
    w = std::make_unique<TWindows>(CreateWindows(t.services));
    m = w->FormMain.get();
  }
  // Counts cells holding "1" in columns 4 to 11 over all 192 rows; zero means no beat is in the
  // grid.
  int DrumHits() {
    int n = 0;
    for (int c = 4; c < 12; ++c)
      for (int r = 0; r < 192; ++r) n += m->StrGrid.Cells(c, r) == "1";
    return n;
  }
  std::array<QComboBox*, 3> Lists() { return {m->CBoxDrumBeats, m->CBoxDrumBeat1, m->CBoxDrumBeat2}; }
};

// Item 0 is the no-beat entry, so the loop starts at 1.
TEST_F(BeatHandlersTest, EveryItemLoadsItsBeatAndResetsTheOtherLists) {
  for (QComboBox* list : Lists()) {
    for (int i = 1; i < list->count(); ++i) {
      // Cleared first so the check below shows that this selection set it.
      m->ProjChange = false;
      list->setCurrentIndex(i);
      ASSERT_GT(DrumHits(), 0) << list->itemText(i).toStdString();
      EXPECT_TRUE(m->ProjChange);
      EXPECT_FALSE(m->SeqStop);
      EXPECT_FALSE(m->WillOpenProj);
      EXPECT_FALSE(m->LoadBeat);
      EXPECT_TRUE(m->sNewProjName.isEmpty());
      // A loaded beat puts the position back to its start; Position() elsewhere reads this Tag
      // with Lnr as (1, 1).
      EXPECT_EQ(m->TimerBPM->Tag, 1);
      for (QComboBox* other : Lists())
        if (other != list) {
          EXPECT_EQ(other->currentIndex(), 0);
        }
    }
  }
  EXPECT_TRUE(t.prompts.Messages().isEmpty()) << t.prompts.Messages().join("; ").toStdString();
}

TEST_F(BeatHandlersTest, ItemZeroEmptiesTheDrumsAndGreysAnEmptySong) {
  m->CBoxDrumBeat1->setCurrentIndex(1);
  // Without this step, the grey check below could pass on strips that were never coloured.
  m->TimerOpenTimer();  // strips no longer grey
  m->ProjChange = false;
  m->CBoxDrumBeat1->setCurrentIndex(0);
  EXPECT_EQ(DrumHits(), 0);
  EXPECT_FALSE(m->ProjChange);
  for (TColorBox* b : m->ColorBoxes()) EXPECT_EQ(b->Color(), clLightGrey);
}

TEST_F(BeatHandlersTest, MissingBeatFileReportsAndClearsThePendingLoad) {
  m->sAppDir = t.root.path();  // no beats here
  m->ProjChange = true;
  // Any non-zero item will do; exactly one message is expected, and ProjChange keeps the true it
  // was given.
  m->CBoxDrumBeats->setCurrentIndex(3);
  EXPECT_EQ(t.prompts.Messages().size(), 1);
  EXPECT_TRUE(m->ProjChange);
  EXPECT_FALSE(m->SeqStop);
  EXPECT_FALSE(m->WillOpenProj);
  EXPECT_FALSE(m->LoadBeat);
}

TEST_F(BeatHandlersTest, SongMakesMelodyBassAndABeat) {
  for (int track = 1; track <= 12; ++track) m->TrackBarVolChange(track);  // as start-up does
  for (int r = 0; r < 96; ++r) m->StrGrid.SetCells(1, r, "60");  // picking, to be cleared
  // Three presses, so that several draws are covered and each must pass on its own.
  for (int press = 0; press < 3; ++press) {
    m->SpBtnSongClick();
    int melody = 0, bass = 0, pick = 0, chord = 0;
    for (int r = 0; r < 192; ++r) {
      melody += m->StrGrid.Cells(0, r) != "0";
      pick += m->StrGrid.Cells(1, r) != "0";
      chord += m->StrGrid.Cells(2, r) != "0";
      bass += m->StrGrid.Cells(3, r) != "0";
    }
    EXPECT_GT(melody, 0);
    EXPECT_GT(bass, 0);
    EXPECT_EQ(pick, 0);
    EXPECT_EQ(chord, 0);
    EXPECT_GT(DrumHits(), 0);
    EXPECT_EQ(m->CBoxDrumBeat2->currentIndex(), 0);
    const int beats = m->CBoxDrumBeats->currentIndex(), reggae = m->CBoxDrumBeat1->currentIndex();
    // The seven outcomes of the beat draw: one of six rock beats with DrumBeat1 at 0, or reggae
    // item 11 with DrumBeats at 0.
    EXPECT_TRUE((reggae == 0 && std::set<int>{11, 12, 17, 22, 30, 34}.count(beats)) ||
                (beats == 0 && reggae == 11));
    EXPECT_EQ(m->TrVol[1], 126);
    EXPECT_EQ(m->TrVol[2], 63);
    EXPECT_EQ(m->TrVol[3], 63);
    EXPECT_EQ(m->TrVol[4], 126);
    EXPECT_TRUE(m->ProjChange);
  }
}

// The seeded source, except that Song's draw of seven beats gives Force.
struct TForcedBeatDraw final : IRandom {
  IRandom* Other = nullptr;
  int Force = 0;
  // Only a draw over seven gives Force, so Force must lie in 0 to 6; every other range goes to the
  // wrapped source.
  int Random(int n) override { return n == 7 ? Force : Other->Random(n); }
};

struct SongBeatTest : BeatHandlersTest {
  TForcedBeatDraw draw;
  void SetUp() override {
    BeatHandlersTest::SetUp();
    // Saved so TearDown can restore it and the services stop pointing at draw once the fixture
    // goes.
    draw.Other = t.services.random;
    t.services.random = &draw;
    for (int track = 1; track <= 12; ++track) m->TrackBarVolChange(track);
  }
  void TearDown() override { t.services.random = draw.Other; }
  void Song(int r) {
    draw.Force = r;
    m->SpBtnSongClick();
  }
  // Somewhere in the song other than its start.
  void MovePosition() {
    // Lnr and TimerBPM->Tag are written and read here only under FCriticalSection.
    std::lock_guard lock(m->FCriticalSection);
    m->Lnr = 3;
    m->TimerBPM->Tag = 77;
  }
  std::pair<int, int> Position() {
    std::lock_guard lock(m->FCriticalSection);
    return {m->Lnr, m->TimerBPM->Tag};
  }
};

TEST_F(SongBeatTest, EachDrawLoadsItsBeat) {
  const struct {
    QComboBox* list;
    int index;
    const char* beat;
  } draws[7] = {{m->CBoxDrumBeats, 11, "RockBeat_4"},  {m->CBoxDrumBeats, 12, "RockBeat_5"},
                {m->CBoxDrumBeats, 17, "RockBeat_10"}, {m->CBoxDrumBeats, 22, "RockBeat_15"},
                {m->CBoxDrumBeats, 30, "RockBeat_23"}, {m->CBoxDrumBeats, 34, "RockBeat_27"},
                {m->CBoxDrumBeat1, 11, "ReggaeBeat_10"}};
  // From the last, so every draw changes the list it sets.
  for (int r = 6; r >= 0; --r) {
    SCOPED_TRACE(r);
    MovePosition();
    Song(r);
    EXPECT_EQ(draws[r].list->currentIndex(), draws[r].index);
    EXPECT_EQ(draws[r].list->currentText(), draws[r].beat);
    for (QComboBox* other : Lists())
      if (other != draws[r].list) EXPECT_EQ(other->currentIndex(), 0);
    EXPECT_GT(DrumHits(), 0);
    // Each draw here changes the list, so its beat loads and the position returns to (1, 1).
    EXPECT_EQ(Position(), std::make_pair(1, 1));
  }
  EXPECT_TRUE(t.prompts.Messages().isEmpty()) << t.prompts.Messages().join("; ").toStdString();
}

TEST_F(SongBeatTest, TheBeatShownStaysUnlessItsLastLoadFailed) {
  Song(2);
  ASSERT_EQ(m->CBoxDrumBeats->currentText(), "RockBeat_10");
  // Drawn again: nothing is loaded, the drums and the position stay.
  for (int c = 4; c < 12; ++c) m->StrGrid.ClearColumn(c);
  MovePosition();
  m->ProjChange = false;
  Song(2);
  EXPECT_EQ(DrumHits(), 0);
  EXPECT_EQ(Position(), std::make_pair(3, 77));
  EXPECT_TRUE(m->ProjChange);  // the melody and bass are new

  // A load that failed is tried again by the same draw.
  const QString folder = m->sAppDir;
  m->sAppDir = t.root.path();  // no beats here
  Song(6);
  EXPECT_EQ(m->CBoxDrumBeat1->currentText(), "ReggaeBeat_10");
  EXPECT_EQ(t.prompts.Messages().size(), 1);
  EXPECT_EQ(DrumHits(), 0);
  m->sAppDir = folder;
  MovePosition();
  Song(6);
  EXPECT_GT(DrumHits(), 0);
  EXPECT_EQ(Position(), std::make_pair(1, 1));
  // Loaded now, so the next same draw keeps it.
  for (int c = 4; c < 12; ++c) m->StrGrid.ClearColumn(c);
  MovePosition();
  Song(6);
  EXPECT_EQ(DrumHits(), 0);
  EXPECT_EQ(Position(), std::make_pair(3, 77));
  // Still the one message from the failed load; neither the retry nor the kept draw reports
  // anything.
  EXPECT_EQ(t.prompts.Messages().size(), 1);
}

// Song, then Play: which channels sound, with mute and solo.
TEST_F(BeatHandlersTest, ThreadMuteAndSoloSilenceTheirChannels) {
  auto out = std::make_shared<test::TRecordingOut>();
  m->FMidiOut = out;
  for (int track = 1; track <= 12; ++track) m->TrackBarVolChange(track);
  m->UpDownBPM->setValue(160.0);
  m->SpBtnSongClick();
  auto audible = [&] {
    // Discards earlier output so that only this playback's messages are counted.
    out->Take();
    m->SpBtnPlayClick();
    QTest::qWait(1600);
    m->SpBtnStopClick();
    std::set<int> channels;
    for (const auto& msg : out->Take())
      if ((msg.bytes[0] & 0xF0) == 0x90 && msg.bytes[2] > 0) channels.insert((msg.bytes[0] & 0x0F) + 1);
    return channels;
  };
  // Channels 1, 4 and 10 sound, while picking and chord were left empty by Song.
  EXPECT_EQ(audible(), (std::set<int>{1, 4, 10}));
  m->SpBtnMute1Click(4);
  EXPECT_EQ(audible(), (std::set<int>{1, 10}));
  // A second click on the same mute turns it off again before the solo test.
  m->SpBtnMute1Click(4);
  m->SpBtnSolo1Click(1);
  EXPECT_EQ(audible(), (std::set<int>{1}));
}

}  // namespace
}  // namespace cantiva
