/*
 * Checks each main-window shortcut key from each of three transport states (stopped, playing,
 * paused) against a table of the state it should leave. Each case builds fresh windows with a
 * recording MIDI output, marks start-up done, names a project file, reaches its starting state
 * with Play and then Pause, and sends the key. A key that ends the program throws TProgramEnded,
 * which counts as the Ended state.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QPushButton>

#include "app/FormMain.h"
#include "tests/Fixture.h"
#include "tests/RecordingMidiOut.h"

namespace cantiva {
namespace {

enum class TState { Stopped, Playing, Paused, Ended };

// Paused is tested first, so a paused window counts as Paused whatever Playing() returns.
TState StateOf(TFormMain& m) {
  if (m.Paused) return TState::Paused;
  return m.Playing() ? TState::Playing : TState::Stopped;
}

// Every shortcut in every transport state, after start-up.
TEST(ShortcutStatesThreadTest, EachKeyInEachTransportState) {
  struct Row {
    int key;
    std::array<TState, 3> after;  // from stopped, playing, paused
  };
  using S = TState;
  const Row rows[] = {
      {Qt::Key_Return, {S::Playing, S::Playing, S::Playing}},
      {Qt::Key_Pause, {S::Stopped, S::Paused, S::Paused}},
      {Qt::Key_MediaTogglePlayPause, {S::Playing, S::Paused, S::Playing}},
      {Qt::Key_F9, {S::Stopped, S::Playing, S::Paused}},
      {Qt::Key_F1, {S::Stopped, S::Playing, S::Paused}},
      {Qt::Key_Escape, {S::Ended, S::Ended, S::Ended}},
  };
  for (const Row& row : rows) {
    for (int from = 0; from < 3; ++from) {
      SCOPED_TRACE(testing::Message() << "key " << row.key << " from state " << from);
      test::TTestServices t;
      TWindows w = CreateWindows(t.services);
      TFormMain& m = *w.FormMain;
      m.FMidiOut = std::make_shared<test::TRecordingOut>();
      m.UpdateBPM();
      m.StartupDone = true;
      // F9 saves here; the check after the key looks for this file.
      m.sProjName = t.root.path() + "/song.ctv";
      if (from >= 1) m.SpBtnPlayClick();
      if (from == 2) m.SpBtnPauseClick();
      // The cast works because the enum's first three values follow the row's column order: 0
      // stopped, 1 playing, 2 paused.
      ASSERT_EQ(StateOf(m), TState(from));
      TState after;
      try {
        m.FormKeyDown(row.key);
        after = StateOf(m);
      } catch (const TProgramEnded& e) {
        EXPECT_EQ(e.ExitCode, 0);
        after = TState::Ended;
      }
      EXPECT_EQ(after, row.after[from]);
      if (row.key == Qt::Key_F9) EXPECT_TRUE(QFileInfo::exists(m.sProjName));
      if (row.key == Qt::Key_F1) EXPECT_EQ(t.prompts.Messages().size(), 1);  // no guide in the test
      if (after != TState::Ended) m.SpBtnStopClick();
    }
  }
}

}  // namespace
}  // namespace cantiva
