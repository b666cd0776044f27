/*
 * Checks the track panel of the main window: the instrument and drum-key lists, choosing an
 * instrument or a drum key, selecting a track, and clearing a track by double-click. Each test
 * builds the window over a recording MIDI output, so the messages a change sends can be compared
 * with the expected channel set-up.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include "app/MixerButton.h"
#include "app/ProgramEntry.h"
#include "tests/Fixture.h"
#include "tests/QtPrinters.h"
#include "tests/RecordingMidiOut.h"

namespace cantiva {
namespace {

using TBytes = std::vector<std::vector<uint8_t>>;

struct TTracksWindow {
  test::TTestServices t;
  TWindows w = CreateWindows(t.services);
  TFormMain& m = *w.FormMain;
  std::shared_ptr<test::TRecordingOut> out = std::make_shared<test::TRecordingOut>();

  TTracksWindow() {
    m.FMidiOut = out;
    // The slider values are negative: track t gets volume 100 + t, so SelChVol shows which track's
    // volume was taken.
    for (int track = 1; track <= 12; ++track) m.TrackBarVol[track]->setValue(-(100 + track));
    // Cleared after the sliders are set, so a test sees only the changes it makes itself.
    m.ProjChange = false;
  }
  TBytes Sent() {
    TBytes b;
    // Take drains the recording, so each call returns only what was sent since the last call.
    for (auto& msg : out->Take()) b.push_back(msg.bytes);
    return b;
  }
};

// The set-up of a melodic channel (messages packed in three bytes), then All
// Notes Off on all sixteen.
TBytes ChannelSetUp(int channel, uint8_t program) {
  // Channels are numbered 1 to 16; the status byte carries channel − 1 in its low four bits.
  const uint8_t c = static_cast<uint8_t>(channel - 1);
  // Program change and the centred pitch bend are padded to three bytes; by the MIDI standard,
  // controller 121 resets all controllers and controller 10 is pan.
  TBytes b = {{uint8_t(0xB0 | c), 121, 0}, {uint8_t(0xC0 | c), program, 0},{uint8_t(0xE0 | c), 0, 64},
              {uint8_t(0xB0 | c), 1, 0},   {uint8_t(0xB0 | c), 33, 0},   {uint8_t(0xB0 | c), 10, 63}};
  for (uint8_t k = 0; k < 16; ++k) b.push_back({uint8_t(0xB0 | k), 123, 0});
  return b;
}

TEST(Tracks, ListsAtCreation) {
  TTracksWindow x;
  const char* instruments[] = {"2 Bright Acoustic Piano", "26 Acoustic Guitar (steel)",
                               "25 Acoustic Guitar (nylon)", "34 Electric Bass (finger)"};
  for (int track = 1; track <= 4; ++track) {
    QComboBox* box = x.m.CBoxInstrTr[track];
    ASSERT_EQ(box->count(), 128);
    // The entries show the program number plus one, so track 1's default "2 Bright Acoustic Piano"
    // is program 1.
    EXPECT_EQ(box->currentText(), instruments[track - 1]);
    EXPECT_EQ(x.m.SpBtnTrack[track]->text(), QStringLiteral("Track %1").arg(track));
    EXPECT_EQ(x.m.SpBtnTrack[track]->toolTip(), QStringLiteral("View track %1 notes").arg(track));
    EXPECT_EQ(x.m.SpBtnTrack[track]->isChecked(), track == 1);
  }
  EXPECT_EQ(x.m.CBoxInstrTr[1]->itemText(0), "1 Acoustic Grand Piano");
  EXPECT_EQ(x.m.CBoxInstrTr[1]->itemText(4), "5 Rhodes Piano");
  EXPECT_EQ(x.m.CBoxInstrTr[1]->itemText(127), "128 Gunshot");
  EXPECT_EQ(x.m.CBoxMInstr->itemText(80), x.m.CBoxInstrTr[1]->itemText(80));
  EXPECT_EQ(x.m.SelTrack, 1);

  const char* keys[] = {"35 Acoustic Bass Drum", "42 Closed Hi-Hat", "37 Side Stick",
                        "38 Acoustic Snare",     "47 Low-Mid Tom",   "40 Electric Snare",
                        "46 Open Hi-Hat",        "49 Crash Cymbal 1"};
  for (int track = 5; track <= 12; ++track) {
    QComboBox* box = x.m.CBoxDrum[track];
    // Drum keys run from 27 to 87, 61 entries, and index i gives key 27 + i; keys without a name
    // read "Extra sound".
    ASSERT_EQ(box->count(), 61);
    EXPECT_EQ(box->currentText(), keys[track - 5]);
    EXPECT_EQ(x.m.dP[track], 36);  // until the first showing runs the handlers
  }
  EXPECT_EQ(x.m.CBoxDrum[5]->itemText(0), "27 Extra sound");
  EXPECT_EQ(x.m.CBoxDrum[5]->itemText(7), "34 Extra sound");
  EXPECT_EQ(x.m.CBoxDrum[5]->itemText(54), "81 Open Triangle");
  EXPECT_EQ(x.m.CBoxDrum[5]->itemText(55), "82 Extra sound");
  EXPECT_EQ(x.m.CBoxDrum[5]->itemText(60), "87 Extra sound");
}

TEST(Tracks, InstrumentChangeSetsUpAndSelectsItsTrack) {
  const struct {
    int track, index;
  } cases[] = {{1, 0}, {4, 127}, {2, 40}, {3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.track);
    // A fresh window for each case, so earlier changes do not carry over.
    TTracksWindow x;
    x.m.CBoxInstrTr[c.track]->setCurrentIndex(c.index);
    // The combo index is the program number that is sent.
    EXPECT_EQ(x.Sent(), ChannelSetUp(c.track, uint8_t(c.index)));
    EXPECT_EQ(x.m.SpinBoxCh->value(), c.track);
    EXPECT_EQ(x.m.FChannel, c.track);
    EXPECT_EQ(x.m.SelChVol, 100 + c.track);
    for (int t = 1; t <= 4; ++t) EXPECT_EQ(x.m.SpBtnTrack[t]->isChecked(), t == c.track);
    EXPECT_EQ(x.m.SelTrack, c.track);
    EXPECT_TRUE(x.m.ProjChange);
    // The same index again is no change.
    x.m.CBoxInstrTr[c.track]->setCurrentIndex(c.index);
    EXPECT_TRUE(x.Sent().empty());
  }
}

TEST(Tracks, SelectingATrackSendsItsInstrumentAgain) {
  TTracksWindow x;
  for (int pass = 0; pass < 2; ++pass) {  // the pressed button too
    x.m.SpBtnTrack[1]->click();
    // Program 1 is track 1's default entry at index 1.
    EXPECT_EQ(x.Sent(), ChannelSetUp(1, 1)) << pass;
  }
  x.m.SpBtnTrack[3]->click();
  EXPECT_EQ(x.Sent(), ChannelSetUp(3, 24));
  EXPECT_EQ(x.m.SelTrack, 3);
  // A muted track gives key presses velocity 0.
  x.m.SpBtnMute[2]->click();
  x.m.SpBtnTrack[2]->click();
  EXPECT_EQ(x.m.FChannel, 2);
  EXPECT_EQ(x.m.SelChVol, 0);
}

TEST(Tracks, DrumKeyChangeSetsTheKeyOnly) {
  const struct {
    int track, index, key;
  } cases[] = {{5, 0, 27}, {12, 60, 87}, {7, 8, 35}};
  TTracksWindow x;
  for (const auto& c : cases) {
    x.m.ProjChange = false;
    x.m.CBoxDrum[c.track]->setCurrentIndex(c.index);
    EXPECT_EQ(x.m.dP[c.track], c.key) << c.track;
    EXPECT_TRUE(x.m.ProjChange);
  }
  // Drum key changes send no MIDI at all.
  EXPECT_TRUE(x.Sent().empty());
  x.m.ProjChange = false;
  // Called directly with a track number, the handlers mark the project changed but send nothing,
  // even when the instrument handler is given drum track 5.
  x.m.CBoxDrum5Change(4);
  x.m.CBoxInstrTr1Change(5);
  EXPECT_TRUE(x.m.ProjChange);
  EXPECT_TRUE(x.Sent().empty());
}

TEST(Tracks, DoubleClickClearsTheTrackAndSelectsIt) {
  TTracksWindow x;
  for (int col = 0; col < 12; ++col)
    for (int r = 0; r < TStrGrid::RowCount; ++r) x.m.StrGrid.SetCells(col, r, QStringLiteral("60"));
  // A double-click as a window system delivers it.
  QTest::mouseClick(x.m.SpBtnTrack[3], Qt::LeftButton);
  QTest::mouseDClick(x.m.SpBtnTrack[3], Qt::LeftButton);
  QTest::mouseRelease(x.m.SpBtnTrack[3], Qt::LeftButton);
  for (int col = 0; col < 12; ++col)
    for (int r = 0; r < TStrGrid::RowCount; ++r)
      ASSERT_EQ(x.m.StrGrid.Cells(col, r), col == 2 ? "0" : "60") << col << "," << r;
  EXPECT_TRUE(x.m.ProjChange);
  EXPECT_TRUE(x.m.SpBtnTrack[3]->isChecked());
  EXPECT_EQ(x.m.FChannel, 3);

  x.m.ProjChange = false;
  // Called directly for track 5, the handler marks the project changed but leaves that track's
  // cells as they were.
  x.m.SpBtnTrack1DblClick(5);
  EXPECT_TRUE(x.m.ProjChange);
  EXPECT_EQ(x.m.StrGrid.Cells(4, 0), "60");
}

}  // namespace
}  // namespace cantiva
