// Errors raised by UI handlers end at the handler: shown in a box, and the
// event that ran the handler returns normally.
#include "app/Guard.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <stdexcept>

#include "app/FormMain.h"
#include "app/Widgets.h"
#include "tests/Fixture.h"
#include "tests/QtPrinters.h"

namespace cantiva {
namespace {

struct GuardTest : ::testing::Test {
  test::TTestServices t;
  void SetUp() override { SetHandlerErrorPrompts(&t.prompts); }
  void TearDown() override { SetHandlerErrorPrompts(nullptr); }
};

TEST_F(GuardTest, ErrorFromAClickedButtonIsShownAndGoesNoFurther) {
  QPushButton button;
  int after = 0;
  QObject::connect(&button, &QPushButton::clicked, &button,
                   Guarded([] { throw std::runtime_error("the handler failed"); }));
  QObject::connect(&button, &QPushButton::clicked, &button, [&] { ++after; });
  EXPECT_NO_THROW(QTest::mouseClick(&button, Qt::LeftButton));
  EXPECT_NO_THROW(QTest::mouseClick(&button, Qt::LeftButton));
  EXPECT_EQ(t.prompts.Messages(), (QStringList{"the handler failed", "the handler failed"}));
  EXPECT_EQ(after, 2);  // the click itself went on to its other receivers
}

TEST_F(GuardTest, SlotsTakeTheSignalArgumentsTheyAskFor) {
  QComboBox box;
  box.addItems({"a", "b"});
  int seen = -1, plain = 0;
  QObject::connect(&box, &QComboBox::currentIndexChanged, &box, Guarded([&](int i) { seen = i; }));
  QObject::connect(&box, &QComboBox::currentIndexChanged, &box, Guarded([&] { ++plain; }));
  box.setCurrentIndex(1);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(plain, 1);
}

TEST_F(GuardTest, ErrorFromAUiTimerTickIsShownAndTheTimerGoesOn) {
  TUiTimer timer(10);
  int ticks = 0;
  timer.OnTimer = [&] {
    if (++ticks == 1) throw std::runtime_error("tick failed");
  };
  timer.SetEnabled(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 5000));
  timer.SetEnabled(false);
  EXPECT_EQ(t.prompts.Messages(), QStringList{"tick failed"});
}

// A MIDI error from a window's button: shown, and the window still works.
TEST_F(GuardTest, MidiErrorFromATrackButtonIsShown) {
  TWindows w = CreateWindows(t.services);
  TFormMain& m = *w.FormMain;
  m.FormShow();
  t.midi.FailSend(0, 6, "the port went away");
  EXPECT_NO_THROW(QTest::mouseClick(m.SpBtnTrack[2], Qt::LeftButton));
  ASSERT_EQ(t.prompts.Messages().size(), 1);
  EXPECT_TRUE(t.prompts.Messages()[0].contains("the port went away"))
      << t.prompts.Messages()[0].toStdString();
  t.midi.ClearFailures();
  t.midi.ClearEvents();
  QTest::mouseClick(m.SpBtnTrack[3], Qt::LeftButton);
  EXPECT_EQ(t.prompts.Messages().size(), 1);
  EXPECT_GT(t.midi.MessageCount(0), 0u);
}

// The test fake's program end is an exception too; it is no handler error.
TEST_F(GuardTest, TheProgramsEndPassesThrough) {
  TFakeProgramEnd end;
  EXPECT_THROW(RunGuarded([&] { end.End(3); }), TProgramEnded);
  EXPECT_TRUE(t.prompts.Messages().isEmpty());
}

}  // namespace
}  // namespace cantiva
