/*
 * Tests PlayStep, which advances the sequencer by one tick, using a host that records every MIDI
 * message and counts each timer, reset and key-lighting request. The fixture holds a TMainState
 * and a TFakeHost. Tick runs one PlayStep and drains the recorded output. A test sets grid cells,
 * the host's BPM tag and state fields, then checks the bytes sent, the host counters and the state
 * left behind. Chord3Step is called separately after PlayStep to play out a strum step by step.
 */
#include "sequencer/UnitPlay.h"

#include <gtest/gtest.h>

#include "sequencer/Tempo.h"
#include "tests/RecordingMidiOut.h"

namespace cantiva {
namespace {

using Bytes = std::vector<uint8_t>;

// Implements IPlayHost by recording only. BPMTag is a plain int that PlayStep reads and writes.
// Each timer-enable, reset, progress or key call is counted or appended, so a test can check
// exactly what PlayStep asked of the host.
struct TFakeHost final : IPlayHost {
  test::TRecordingOut out;
  int tag = 0;
  int chordEnables = 0, stopEnables = 0, resets = 0;
  std::vector<int> progress;
  std::vector<uint8_t> lit;
  IKvMIDIOut* MidiOut() override { return &out; }
  int BPMTag() override { return tag; }
  void SetBPMTag(int t) override { tag = t; }
  void EnableChordTimer() override { ++chordEnables; }
  void EnableStopTimer() override { ++stopEnables; }
  void ShowProgress(int v) override { progress.push_back(v); }
  void ResetKeys() override { ++resets; }
  void ShowPlayKey(uint8_t k) override { lit.push_back(k); }
};

struct UnitPlayTest : ::testing::Test {
  TMainState s;
  TFakeHost host;
  void SetUp() override {
    // With every track volume at 126, an unfaded note's velocity byte is 126 in the expectations.
    s.TrVol.fill(126);
    // Play length 0: the table test shows this length never stops and never reports progress.
    s.TotCells = PlayLengthTicks(0);
  }
  // Take empties the recorder, so each call returns only the messages of this one tick.
  std::vector<Bytes> Tick() {
    PlayStep(s, host);
    std::vector<Bytes> v;
    for (auto& m : host.out.Take()) v.push_back(m.bytes);
    return v;
  }
};

// A drum hit on every 32nd: which counted ticks sound, at what velocity, and
// when the end comes, for each play length.
TEST_F(UnitPlayTest, PlayLengthTable) {
  for (int passes : {0, 1, 2, 3}) {
    TMainState s;
    s.TrVol.fill(126);
    TFakeHost host;
    auto Tick = [&] {
      PlayStep(s, host);
      std::vector<Bytes> v;
      for (auto& m : host.out.Take()) v.push_back(m.bytes);
      return v;
    };
    // Track 5 (index 4) has a hit on every row of the 192, so every tick after the first should
    // sound.
    for (int r = 0; r < 192; ++r) s.StrGrid.SetCells(4, r, "1");
    s.RptTag = passes;
    s.TotCells = PlayLengthTicks(passes);
    const int T = passes * 192;
    // Play length 0 runs 600 ticks to show it never ends. Other lengths run 40 ticks past their
    // end.
    const int ticks = passes ? T + 40 : 600;
    for (int c = 1; c <= ticks; ++c) {
      const auto msgs = Tick();
      // The first tick is silent. With passes 1 (T = 192), ticks 2 to 193 sound.
      bool sounds = c >= 2 && (passes == 0 || c <= T + 1);
      ASSERT_EQ(!msgs.empty(), sounds) << "passes " << passes << " tick " << c;
      if (sounds) {
        ASSERT_EQ(msgs.size(), 1u);
        // The last 16 ticks fade by 10 per tick, down to a floor. With T = 192, tick 178 has fades
        // 1 and velocity 116, and tick 190 has fades 13 and velocity 126 − 120 = 6. The value
        // stays at 6 from then on, which matches TrVol[5] below.
        int fades = passes ? std::max(0, c - 1 - (T - 16)) : 0;
        int v = 126;
        for (int f = 0; f < fades && v > 10; ++f) v -= 10;
        ASSERT_EQ(msgs[0], (Bytes{0x99, 36, uint8_t(v)})) << "passes " << passes << " tick " << c;
      }
      // SeqStop turns on at tick T + 1 and stays on.
      ASSERT_EQ(s.SeqStop, passes != 0 && c >= T + 1);
    }
    if (passes) {
      EXPECT_EQ(host.stopEnables, 40);  // every tick from the end on
      EXPECT_EQ(s.TrVol[5], 6);
      // Progress reports the counted ticks, up to the last one run.
      EXPECT_EQ(host.progress.back(), T + 40);
    } else {
      EXPECT_EQ(s.CellCount, 0);
      EXPECT_TRUE(host.progress.empty());
      EXPECT_EQ(s.TrVol[5], 126);
    }
  }
}

TEST_F(UnitPlayTest, RowsOfBothResolutionsAreReadOncePerPass) {
  // Track 1 (sixteenths) and track 5 (32nds) hold their row number.
  for (int r = 0; r < 96; ++r) s.StrGrid.SetCells(0, r, QString::number(r % 100 + 1));
  host.tag = 1;
  std::vector<int> melody;
  for (int c = 0; c < 192; ++c) {
    // Read before the step, since PlayStep advances both the tag and the row line.
    const int t = host.tag, L = s.Lnr;
    for (const auto& m : Tick())
      if (m[0] == 0x90) melody.push_back(m[1]);
    if (t % 2 == 1) {
      // Tags run from 1 to 32 per line, and odd tags read the next sixteenth row. For example, L =
      // 1 and t = 3 give row 2. L = 2 and t = 1 give row 17.
      EXPECT_EQ(melody.back(), 16 * (L - 1) + (t - 1) / 2 + 1);
    }
  }
  // 192 ticks cover 6 lines of 32 tags: 96 notes, with the line and tag wrapping back to 1.
  EXPECT_EQ(melody.size(), 96u);
  EXPECT_EQ(s.Lnr, 1);
  EXPECT_EQ(host.tag, 1);
}

// Each case starts from a fresh state with tag 1. Melodic track n sends All Notes Off (CC 123),
// then a note-on on channel n − 1. Drum tracks 5 and 9 send key 36 on channel 10 (0x99), and only
// for a cell of exactly "1".
TEST_F(UnitPlayTest, SendersByCell) {
  struct Case {
    int track;
    QString cell;
    int key;  // key index of the song (chord third)
    std::vector<Bytes> expect;
  };
  const std::vector<Case> cases = {
      {1, "60", 0, {{0xB0, 123, 0}, {0x90, 60, 126}}},
      {2, "62", 0, {{0xB1, 123, 0}, {0x91, 62, 126}}},
      {4, "36", 0, {{0xB3, 123, 0}, {0x93, 36, 126}}},
      {1, "0", 0, {}},
      {1, "200", 0, {}},  // outside 0..127: a rest
      {5, "1", 0, {{0x99, 36, 126}}},
      {9, "1", 0, {{0x99, 36, 126}}},
      {5, "01", 0, {}},
      {5, " 1", 0, {}},
  };
  for (const auto& c : cases) {
    TMainState st;
    st.TrVol.fill(126);
    st.KeyIndex = c.key;
    st.StrGrid.SetCells(c.track - 1, 0, c.cell);
    TFakeHost h;
    h.tag = 1;
    PlayStep(st, h);
    std::vector<Bytes> got;
    for (auto& m : h.out.Take()) got.push_back(m.bytes);
    EXPECT_EQ(got, c.expect) << "track " << c.track << " cell '" << c.cell.toStdString() << "'";
  }
}

TEST_F(UnitPlayTest, DrumKeyZeroAndVolumeZero) {
  s.StrGrid.SetCells(4, 0, "1");
  s.StrGrid.SetCells(5, 0, "1");
  s.dP[5] = 0;
  s.TrVol[6] = 0;
  host.tag = 1;
  // Together the two zeroes leave a single note-on of velocity 0.
  EXPECT_EQ(Tick(), (std::vector<Bytes>{{0x99, 36, 0}}));
}

// Key 0 gives a major third (64) and keys ±1 a minor one (63). PlayStep only arms the chord timer
// and resets the keys. Three Chord3Step calls then send All Notes Off and root, third and fifth,
// lighting each one. Only the third call returns true and leaves the tag at 0.
TEST_F(UnitPlayTest, ChordStrumsRootThirdFifth) {
  for (int key : {0, 1, -1}) {
    TMainState st;
    st.TrVol.fill(100);
    st.KeyIndex = key;
    st.SelTrack = 3;
    st.StrGrid.SetCells(2, 0, "60");
    TFakeHost h;
    h.tag = 1;
    PlayStep(st, h);
    EXPECT_EQ(h.chordEnables, 1);
    EXPECT_EQ(h.resets, 1);
    EXPECT_TRUE(h.out.Take().empty());  // the strum timer sends
    int tag = 0;
    EXPECT_FALSE(Chord3Step(st, h, tag));
    EXPECT_FALSE(Chord3Step(st, h, tag));
    EXPECT_TRUE(Chord3Step(st, h, tag));
    EXPECT_EQ(tag, 0);
    const uint8_t third = key == 0 ? 64 : 63;
    std::vector<Bytes> got;
    for (auto& m : h.out.Take()) got.push_back(m.bytes);
    EXPECT_EQ(got, (std::vector<Bytes>{{0xB2, 123, 0}, {0x92, 60, 100}, {0x92, third, 100},
                                       {0x92, 67, 100}}))
        << "key " << key;
    EXPECT_EQ(h.lit, (std::vector<uint8_t>{60, third, 67}));
  }
}

TEST_F(UnitPlayTest, SelectedMelodicTrackLightsItsNote) {
  s.SelTrack = 1;
  s.StrGrid.SetCells(0, 0, "72");
  host.tag = 1;
  Tick();
  EXPECT_EQ(host.resets, 1);
  EXPECT_EQ(host.lit, std::vector<uint8_t>{72});
  // PlayKey is a global that keeps the selected track's last note.
  EXPECT_EQ(PlayKey.load(), 72);
}

// While stopped, PlayStep sends nothing and leaves the tag alone, but CellCount still rises by
// one.
TEST_F(UnitPlayTest, SeqStopHoldsThePositionButStillCounts) {
  s.SeqStop = true;
  s.RptTag = 1;
  s.TotCells = 192;
  host.tag = 5;
  s.StrGrid.SetCells(4, 4, "1");
  EXPECT_TRUE(Tick().empty());
  EXPECT_EQ(host.tag, 5);
  EXPECT_EQ(s.CellCount, 1);
}

}  // namespace
}  // namespace cantiva
