/*
 * Checks the Pick, Chord and Bass generator buttons. Each button must write only rows 0 to 95 of
 * its own track, mark the project changed, tag the column and start the TimerOpen animation.
 * TGeneratorWindow fills rows 96 and up of tracks 1 to 4 with "77" so that any stray write shows
 * up. A second test reseeds the fixture's TSeededRandom before each Pick run to show that width
 * and density do not change the picking.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "generators/BassGen.h"
#include "generators/ChordGen.h"
#include "tests/Fixture.h"

namespace cantiva {
namespace {

// Shows the main window and fills the unused rows before any test runs, so every case starts from
// the same grid.
struct TGeneratorWindow {
  test::TTestServices ts;
  TWindows w = CreateWindows(ts.services);
  TFormMain& m = *w.FormMain;

  TGeneratorWindow() {
    m.show();
    // Rows 96..191 of every melodic track hold something a run must not touch.
    for (int col = 0; col < 4; ++col)
      for (int r = 96; r < TStrGrid::RowCount; ++r) m.StrGrid.SetCells(col, r, QStringLiteral("77"));
  }
  // Tracks are numbered from 1 and grid columns from 0.
  TStrGrid::TColumn Track(int track) const { return m.StrGrid.Column(track - 1); }
};

TEST(GeneratorButtons, EachButtonWritesItsTrack) {
  struct {
    const char* name;
    // A pointer to a member lets one loop press each button on the same window.
    QPushButton* TFormMain::*button;
    int track;
    const char* caption;
    const char* hint;
  } const cases[] = {
      {"Pick", &TFormMain::SpBtnPick, 2, "Pick", "Track 2 Virtual finger picking"},
      {"Chord", &TFormMain::SpBtnChord, 3, "Chord", "Track 3 Chord progression"},
      {"Bass", &TFormMain::SpBtnBass, 4, "Bass", "Track 4 Bass line"},
  };
  TGeneratorWindow g;
  g.m.CBoxRoot1->setCurrentIndex(43);  // "G3", Root1 55
  g.m.CBoxKey1->setCurrentIndex(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QPushButton* b = g.m.*c.button;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), QLatin1String(c.caption));
    EXPECT_EQ(b->toolTip(), QLatin1String(c.hint));
    // Both flags are cleared first, so each case proves that its own button set them again.
    g.m.ProjChange = false;
    g.m.TimerOpen->SetEnabled(false);
    // The grid is copied so the other eleven tracks can be compared after the click.
    const TStrGrid before = g.m.StrGrid;

    QTest::mouseClick(b, Qt::LeftButton);

    EXPECT_TRUE(g.m.ProjChange);
    EXPECT_TRUE(g.m.TimerOpen->Enabled());
    EXPECT_EQ(g.m.StrGrid.ColumnTag(c.track - 1), 1);
    const auto col = g.Track(c.track);
    int notes = 0;
    for (int r = 0; r < 96; ++r) notes += col[r] != QLatin1String("0");
    EXPECT_GT(notes, 0);
    for (int r = 96; r < TStrGrid::RowCount; ++r) ASSERT_EQ(col[r], QLatin1String("77")) << r;
    for (int other = 1; other <= 12; ++other) {
      if (other == c.track) continue;
      EXPECT_EQ(g.Track(other), before.Column(other - 1)) << other;
    }
  }
  EXPECT_TRUE(g.m.Root[2] == 43 || g.m.Root[2] == 55);
  // The chord and bass roots come from Root1 55, through ChordRoot and BassRoot.
  EXPECT_EQ(g.m.Root[3], ChordRoot(55));
  EXPECT_EQ(g.m.Root[4], BassRoot(55));
}

// The same draws give the same picking whatever the width and density.
TEST(GeneratorButtons, PickIgnoresWidthAndDensity) {
  TGeneratorWindow g;
  for (unsigned seed = 1; seed <= 10; ++seed) {
    TStrGrid::TColumn first;
    // Width 17 runs first, and its column is the reference for the other two settings.
    for (auto [width, density] : {std::pair{17, 40}, {3, 1}, {9, 20}}) {
      g.m.SpinWidth1->setValue(width);
      g.m.SpinDens1->setValue(density);
      // Every run in a seed starts from the same draws, so any difference can only come from the
      // spin boxes.
      g.ts.seeded = TSeededRandom(seed);
      g.m.SpBtnPickClick();
      if (width == 17) {
        first = g.Track(2);
      } else {
        EXPECT_EQ(g.Track(2), first) << "seed " << seed << " width " << width;
      }
    }
  }
}

}  // namespace
}  // namespace cantiva
