/*
 * Tests the mixer: the rules that turn slider values into volumes, levels and hint texts, the mute
 * and solo logic across twelve tracks and the backing file, how the faders answer keys and the
 * wheel, and how the mute and solo buttons are drawn. TMixerWindow builds the windows with a
 * recording MIDI output and a known start, and each test then clicks buttons or moves sliders. The
 * tests check TrVol, AVol, the button images and the tooltips. One threaded test reads the levels
 * under FCriticalSection while a solo toggles, to show that all thirteen levels change together.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>
#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "app/MixerButton.h"
#include "app/MixerRules.h"
#include "app/ProgramEntry.h"
#include "tests/Fixture.h"
#include "tests/QtPrinters.h"
#include "tests/RecordingMidiOut.h"

namespace cantiva {
namespace {

// A track slider runs from -126 to 0, and its volume is the negated value with halves rounded to
// even: 63.5 gives 64 and 62.5 gives 62. The hint is a percentage of 126, so 100 gives 79. The
// backing level is 1 - value / 10000, and its hint rounds halves to even too: 150 gives 98.5,
// which becomes 98, and 50 gives 99.5, which becomes 100.
TEST(MixerRules, VolumesAndHintsRoundHalvesToEven) {
  EXPECT_EQ(TrackVolume(-126), 126);
  EXPECT_EQ(TrackVolume(0), 0);
  EXPECT_EQ(TrackVolume(-63.5), 64);
  EXPECT_EQ(TrackVolume(-62.5), 62);
  const std::pair<int, const char*> hints[] = {{126, "100"}, {100, "79"}, {63, "50"}, {1, "1"}, {0, "0"}};
  for (const auto& [volume, hint] : hints) EXPECT_EQ(TrackVolumeHint(volume), hint) << volume;
  EXPECT_DOUBLE_EQ(BackingLevel(2000), 0.8);
  EXPECT_DOUBLE_EQ(BackingLevel(10000), 0.0);
  const std::pair<int, const char*> levels[] = {{2000, "80"}, {1800, "82"}, {150, "98"}, {50, "100"}};
  for (const auto& [value, hint] : levels) EXPECT_EQ(BackingLevelHint(value), hint) << value;
}

// Track t's slider stands at volume 100 + t, the backing file's at level 0.7.
struct TMixerWindow {
  test::TTestServices t;
  TWindows w = CreateWindows(t.services);
  TFormMain& m = *w.FormMain;
  TFormAudio& a = *w.FormAudio;
  std::shared_ptr<test::TRecordingOut> out = std::make_shared<test::TRecordingOut>();

  // A slider value of -(100 + t) gives track t volume 100 + t, and a backing value of 3000 gives
  // level 0.7. ProjChange is cleared so tests see only their own changes.
  TMixerWindow() {
    m.FMidiOut = out;
    for (int track = 1; track <= 12; ++track) m.TrackBarVol[track]->setValue(-(100 + track));
    a.TrackBarAVol->setValue(3000);
    m.ProjChange = false;
  }
  // A click on the mute ('M') or solo ('S') button of a track, 0 the backing file.
  void Click(char kind, int track) {
    // Track 0 picks the backing file's buttons on the audio form; 1 to 12 index the main form's
    // button arrays.
    if (track == 0)
      (kind == 'M' ? a.SpBtnMuteA : a.SpBtnSoloA)->click();
    else
      (kind == 'M' ? m.SpBtnMute : m.SpBtnSolo)[track]->click();
  }
};

struct TClick {
  char kind;
  int track;
};

TEST(Mixer, MuteAndSoloSequences) {
  const std::set<int> all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const auto allBut = [&](std::set<int> off) {
    std::set<int> s = all;
    for (int t : off) s.erase(t);
    return s;
  };
  // The table encodes these rules. A track solo silences every other track and the backing file. A
  // solo on the backing file silences all tracks but keeps the file's level. Soloing a muted
  // source clears its mute. Muting the soloed source ends the solo and leaves it muted. A mute
  // under another's solo only turns its image on until that solo ends. Ending a solo restores the
  // earlier mutes.
  struct {
    const char* name;
    std::vector<TClick> clicks;
    std::set<int> audible;  // tracks at their slider volume; the rest at 0
    double avol;
    std::set<int> mutesOn, solosOn;  // 0 is the backing file
  } const cases[] = {
      {"nothing", {}, all, 0.7, {}, {}},
      {"mute", {{'M', 3}}, allBut({3}), 0.7, {3}, {}},
      {"mute twice", {{'M', 3}, {'M', 3}}, all, 0.7, {}, {}},
      {"solo", {{'S', 7}}, {7}, 0, {}, {7}},
      {"solo moves on", {{'S', 3}, {'S', 7}}, {7}, 0, {}, {7}},
      {"backing solo", {{'S', 0}}, {}, 0.7, {}, {0}},
      {"backing solo ends a track solo", {{'S', 5}, {'S', 0}}, {}, 0.7, {}, {0}},
      {"track solo ends the backing solo", {{'S', 0}, {'S', 5}}, {5}, 0, {}, {5}},
      {"mute on the soloed track", {{'M', 2}, {'S', 5}, {'M', 5}}, allBut({2, 5}), 0.7, {2, 5}, {}},
      {"solo unmutes", {{'M', 4}, {'S', 4}}, {4}, 0, {}, {4}},
      {"solo off keeps mutes", {{'M', 2}, {'S', 6}, {'S', 6}}, allBut({2}), 0.7, {2}, {}},
      {"mute under a solo waits", {{'S', 2}, {'M', 9}}, {2}, 0, {9}, {2}},
      {"mutes survive a solo", {{'M', 3}, {'S', 8}, {'S', 8}}, allBut({3}), 0.7, {3}, {}},
      {"backing mute", {{'M', 0}}, all, 0, {0}, {}},
      {"backing stays muted after a solo", {{'M', 0}, {'S', 1}, {'S', 1}}, all, 0, {0}, {}},
      {"mute on the soloed backing file", {{'S', 0}, {'M', 0}}, all, 0, {0}, {}},
      {"backing solo unmutes it", {{'M', 0}, {'S', 0}}, {}, 0.7, {}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh window per case keeps one case's clicks from carrying into the next.
    TMixerWindow x;
    for (const TClick& k : c.clicks) x.Click(k.kind, k.track);
    for (int track = 1; track <= 12; ++track) {
      // A silenced track reads 0 in TrVol, not its slider volume.
      EXPECT_EQ(x.m.TrVol[track], c.audible.count(track) ? 100 + track : 0) << "track " << track;
      EXPECT_EQ(x.m.SpBtnMute[track]->ImageIndex(),
                c.mutesOn.count(track) ? TMixImage::MuteOn : TMixImage::MuteOff)
          << "track " << track;
      EXPECT_EQ(x.m.SpBtnSolo[track]->ImageIndex(),
                c.solosOn.count(track) ? TMixImage::SoloOn : TMixImage::SoloOff)
          << "track " << track;
    }
    EXPECT_NEAR(x.m.AVol, c.avol, 1e-12);
    EXPECT_EQ(x.a.SpBtnMuteA->ImageIndex(), c.mutesOn.count(0) ? TMixImage::MuteOn : TMixImage::MuteOff);
    EXPECT_EQ(x.a.SpBtnSoloA->ImageIndex(), c.solosOn.count(0) ? TMixImage::SoloOn : TMixImage::SoloOff);
  }
}

// A step reads the thirteen levels under the song lock. Switching a solo on
// or off sets them in one unit: a reader never finds a mix of before and after.
TEST(MixerThread, SoloOnAndOffChangeTheLevelsInOneUnit) {
  TMixerWindow x;
  for (int track = 1; track <= 12; ++track) x.m.TrackBarVolChange(track);
  x.a.TrackBarAVolChange();
  struct TLevels {
    std::array<int16_t, 13> tracks;
    double file;
    bool operator==(const TLevels&) const = default;
  };
  // Copies all thirteen levels while holding the lock a step uses, so each copy is one reading the
  // player could also see.
  const auto levels = [&] {
    std::lock_guard lock(x.m.FCriticalSection);
    return TLevels{x.m.TrVol, x.m.AVol};
  };
  const TLevels all = levels();
  x.Click('S', 3);
  const TLevels solo = levels();
  ASSERT_EQ(solo.tracks[3], 103);
  ASSERT_EQ(solo.tracks[4], 0);
  ASSERT_EQ(all.tracks[4], 104);
  ASSERT_DOUBLE_EQ(all.file, 0.7);

  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, mixed{0};
  // The reader counts every snapshot that equals neither the all-audible state nor the solo state.
  std::thread reader([&] {
    while (!done) {
      const TLevels l = levels();
      if (!(l == all) && !(l == solo)) ++mixed;
      ++reads;
    }
  });
  // The solo is already on from the click above, so an even count of toggles leaves it on.
  for (int i = 0; i < 400; ++i) x.Click('S', 3);  // ends with the solo on
  done = true;
  reader.join();
  EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
  EXPECT_EQ(levels(), solo);
}

TEST(Mixer, SliderSetsVolumeAndHint) {
  TMixerWindow x;
  const std::pair<int, const char*> cases[] = {{-126, "100"}, {0, "0"}, {-63, "50"}, {-100, "79"}};
  for (const auto& [value, hint] : cases) {
    x.m.TrackBarVol[6]->setValue(value);
    EXPECT_EQ(x.m.TrVol[6], -value);
    EXPECT_EQ(x.m.TrackBarVol[6]->toolTip(), hint);
  }
  EXPECT_TRUE(x.m.ProjChange);
  // The backing file's slider: level and hint, silent while muted.
  x.a.TrackBarAVol->setValue(150);
  EXPECT_NEAR(x.m.AVol, 0.985, 1e-12);
  EXPECT_EQ(x.a.TrackBarAVol->toolTip(), "98");
  // While the backing file is muted, AVol stays 0 but the tooltip still follows the slider: 50
  // shows "100". A silenced track shows "0" instead.
  x.Click('M', 0);
  x.a.TrackBarAVol->setValue(50);
  EXPECT_EQ(x.m.AVol, 0.0);
  EXPECT_EQ(x.a.TrackBarAVol->toolTip(), "100");
}

// The middle row of the handle as the slider is drawn: the rows that show the
// handle's face, the accent colour of the program's style.
double HandleRow(QSlider* slider) {
  // Converts the grab to RGB32 so colours compare exactly. A row counts when at least three of its
  // pixels have the accent colour, and the result is the mean of those rows.
  const QImage img = slider->grab().toImage().convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  int rows = 0;
  for (int y = 0; y < img.height(); ++y) {
    int accent = 0;
    for (int x = 0; x < img.width(); ++x) accent += img.pixelColor(x, y) == QColor(0x3C, 0x78, 0xD8);
    if (accent >= 3) {
      sum += y;
      ++rows;
    }
  }
  return rows ? sum / rows : -1;
}

void WheelUp(QSlider* slider) {
  const QPointF at(slider->width() / 2.0, slider->height() / 2.0);
  // An angle delta of 120 on the vertical axis is one wheel notch upward.
  QWheelEvent e(at, slider->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(slider, &e);
}

// The faders run inverted: the track value is the negated volume, and the backing value falls as
// its level rises. Each move must raise the hint and move the handle to a smaller row, nearer the
// top.
TEST(Mixer, FadersGetLouderAndRiseTheWayTheyAreMoved) {
  // The hint shows the level: a higher number is louder.
  const std::pair<const char*, std::function<void(QSlider*)>> moves[] = {
      {"wheel up", WheelUp},
      {"Up", [](QSlider* s) { QTest::keyClick(s, Qt::Key_Up); }},
      {"PageUp", [](QSlider* s) { QTest::keyClick(s, Qt::Key_PageUp); }},
  };
  for (const auto& [name, move] : moves) {
    TMixerWindow x;
    x.m.TrackBarVol[1]->setValue(-63);
    x.a.TrackBarAVol->setValue(5000);
    x.a.TrackBarRecVol->setValue(5000);
    for (QSlider* fader : {x.m.TrackBarVol[1], x.a.TrackBarAVol, x.a.TrackBarRecVol}) {
      SCOPED_TRACE(std::string(name) + " on " + fader->objectName().toStdString());
      // A fixed 16 by 90 size gives the handle room to move and keeps rows comparable before and
      // after the move.
      fader->resize(16, 90);
      const int level = fader->toolTip().toInt();
      const double row = HandleRow(fader);
      ASSERT_GE(row, 0) << "no handle drawn";
      move(fader);
      EXPECT_GT(fader->toolTip().toInt(), level);
      EXPECT_LT(HandleRow(fader), row);
    }
    EXPECT_GT(x.m.TrVol[1], 63) << name;
    EXPECT_GT(x.m.AVol, 0.5) << name;
  }
  // The panel's Up key keeps its own step.
  TMixerWindow x;
  x.a.TrackBarAVol->setValue(5000);
  QTest::keyClick(x.a.TrackBarAVol, Qt::Key_Up);
  EXPECT_EQ(x.a.TrackBarAVol->value(), 4800);
}

// A track silenced by its mute, or by a solo elsewhere, keeps TrVol 0 and hint "0" when its slider
// moves, yet the move still marks the project changed.
TEST(Mixer, SilencedTrackKeepsZeroWhenItsSliderMoves) {
  TMixerWindow x;
  x.Click('M', 9);
  x.m.ProjChange = false;
  x.m.TrackBarVol[9]->setValue(-50);
  EXPECT_EQ(x.m.TrVol[9], 0);
  EXPECT_EQ(x.m.TrackBarVol[9]->toolTip(), "0");
  EXPECT_TRUE(x.m.ProjChange);

  // A track solo (8) and a backing-file solo (0) must both hold track 3 at 0.
  for (int soloed : {8, 0}) {
    TMixerWindow y;
    y.Click('S', soloed);
    y.m.TrackBarVol[3]->setValue(-40);
    EXPECT_EQ(y.m.TrVol[3], 0) << soloed;
    EXPECT_EQ(y.m.TrackBarVol[3]->toolTip(), "0") << soloed;
  }
}

// Indices 0 and 13 fall outside tracks 1 to 12. The volume handler then only sets ProjChange, and
// the mute and solo handlers, SoloTrack and MuteTrack change nothing, not even ProjChange.
TEST(Mixer, TagsOutsideTheFamilyOnlyMarkTheProject) {
  TMixerWindow x;
  const auto volumes = x.m.TrVol;
  x.m.TrackBarVolChange(0);
  x.m.TrackBarVolChange(13);
  EXPECT_TRUE(x.m.ProjChange);
  x.m.ProjChange = false;
  x.m.SpBtnMute1Click(13);
  x.m.SpBtnSolo1Click(0);
  x.m.Solonr = 13;
  x.m.SoloTrack();
  x.m.MuteNr = 13;
  x.m.MuteTrack();
  EXPECT_FALSE(x.m.ProjChange);
  EXPECT_EQ(x.m.TrVol, volumes);
}

TEST(Mixer, SelectedTrackVelocity) {
  TMixerWindow x;
  ASSERT_EQ(x.m.FChannel, 1);
  ASSERT_EQ(x.m.SelChVol, 101);
  // Muting the selected track keeps the keyboard's velocity until the track
  // is selected again.
  x.Click('M', 1);
  EXPECT_EQ(x.m.TrVol[1], 0);
  EXPECT_EQ(x.m.SelChVol, 101);
  // Selecting the track again reads its current TrVol, which is now 0.
  x.m.SpBtnTrack[1]->click();
  EXPECT_EQ(x.m.SelChVol, 0);
  x.Click('M', 1);
  EXPECT_EQ(x.m.SelChVol, 101);

  // A drum solo leaves the selection; a melodic solo selects its track.
  x.out->Take();
  x.Click('S', 7);
  EXPECT_EQ(x.m.FChannel, 1);
  EXPECT_EQ(x.m.SelChVol, 101);
  EXPECT_TRUE(x.out->Messages().empty());
  x.Click('S', 2);
  EXPECT_EQ(x.m.FChannel, 2);
  EXPECT_EQ(x.m.SelChVol, 102);
  EXPECT_TRUE(x.m.SpBtnTrack[2]->isChecked());
  EXPECT_EQ(x.m.SelTrack, 2);
  // Soloing track 2 selects channel 2, which sends All Notes Off (controller 123 on any channel)
  // on all sixteen channels and one program change with status 0xC1.
  int offs = 0, programs = 0;
  for (const auto& msg : x.out->Take()) {
    offs += (msg.bytes[0] & 0xF0) == 0xB0 && msg.bytes[1] == 123;
    programs += msg.bytes[0] == 0xC1;
  }
  EXPECT_EQ(offs, 16);
  EXPECT_EQ(programs, 1);
}

TEST(Mixer, ButtonsDrawTheirImage) {
  // Each image must differ from every image drawn before it, so no two states look alike.
  const TMixImage images[] = {TMixImage::SoloOn, TMixImage::SoloOff, TMixImage::MuteOff,
                              TMixImage::MuteOn};
  std::vector<QImage> drawn;
  for (TMixImage i : images) {
    QImage img(58, 18, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    PaintMixImage(p, img.rect(), i);
    p.end();
    for (const QImage& other : drawn) EXPECT_NE(img, other) << int(i);
    drawn.push_back(img);
  }
  // The button shows the image of its state.
  TMixButton b(TMixImage::MuteOff);
  b.resize(58, 18);
  const QImage off = b.grab().toImage();
  b.SetImageIndex(TMixImage::MuteOn);
  const QImage on = b.grab().toImage();
  EXPECT_NE(on, off);
  b.SetImageIndex(TMixImage::MuteOff);
  EXPECT_EQ(b.grab().toImage(), off);
}

}  // namespace
}  // namespace cantiva
