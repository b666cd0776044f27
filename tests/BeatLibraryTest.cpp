#include "project/BeatLibrary.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "project/ProjectFile.h"

namespace cantiva {
namespace {

QString ProgramFolderOfTests() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/../share/cantiva");
}

TEST(BeatLibraryTest, ListsHoldTheBeatsAfterTheNoBeatItem) {
  EXPECT_EQ(TxtNoBeat, u"     - - - - - - - "_qs);
  const struct {
    TBeatList list;
    int beats;
    QString first, last;
  } lists[] = {
      {TBeatList::DrumBeats, 35, u"BasicFunk"_qs, u"RockBeat_28"_qs},
      {TBeatList::DrumBeat1, 13, u"BasicReggae"_qs, u"ReggaeBeat_12"_qs},
      {TBeatList::DrumBeat2, 18, u"BalladBeat_1"_qs, u"ShuffleBeat_3"_qs},
  };
  for (const auto& l : lists) {
    const QStringList& items = BeatListItems(l.list);
    ASSERT_EQ(items.size(), l.beats + 1);
    EXPECT_EQ(items[0], TxtNoBeat);
    EXPECT_EQ(items[1], l.first);
    EXPECT_EQ(items.last(), l.last);
  }
  // The whole order, as a project names no beat and Song draws by index.
  EXPECT_EQ(BeatListItems(TBeatList::DrumBeats).mid(1).join(u','),
            u"BasicFunk,BasicMetal,BasicPop,BasicRock,FunkBeat_1,FunkBeat_2,FunkBeat_3,"
            "RockBeat_1,RockBeat_2,RockBeat_3,RockBeat_4,RockBeat_5,RockBeat_6,RockBeat_7,"
            "RockBeat_8,RockBeat_9,RockBeat_10,RockBeat_11,RockBeat_12,RockBeat_13,RockBeat_14,"
            "RockBeat_15,RockBeat_16,RockBeat_17,RockBeat_18,RockBeat_19,RockBeat_20,RockBeat_21,"
            "RockBeat_22,RockBeat_23,RockBeat_24,RockBeat_25,RockBeat_26,RockBeat_27,RockBeat_28"_qs);
  EXPECT_EQ(BeatListItems(TBeatList::DrumBeat1).mid(1).join(u','),
            u"BasicReggae,ReggaeBeat_1,ReggaeBeat_2,ReggaeBeat_3,ReggaeBeat_4,ReggaeBeat_5,"
            "ReggaeBeat_6,ReggaeBeat_7,ReggaeBeat_8,ReggaeBeat_9,ReggaeBeat_10,ReggaeBeat_11,"
            "ReggaeBeat_12"_qs);
  EXPECT_EQ(BeatListItems(TBeatList::DrumBeat2).mid(1).join(u','),
            u"BalladBeat_1,Basic Hip Hop,BasicBlues,BasicBossaNova,BasicJazz_1,BasicJazz_2,"
            "BasicJazz_3,BasicJazz_4,BasicSamba,BluesBeat_1,BossaNovaBeat_1,CountryBeat_1,"
            "Hip Hop Beat_1,LatinBeat_1,SambaBeat_1,ShuffleBeat_1,ShuffleBeat_2,ShuffleBeat_3"_qs);

  const QStringList names = BeatNames();
  EXPECT_EQ(names.size(), 66);
  EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 66);
  EXPECT_EQ(BeatFilePath(u"/opt/c"_qs, u"Basic Hip Hop"_qs), u"/opt/c/Basic Hip Hop.ctv"_qs);
}

// Every beat file of the build: a whole project file of a new song whose
// drum part alone is set, loadable as a beat, and unlike every other beat.
TEST(BeatLibraryTest, EveryBeatFileIsAProjectWithItsOwnDrumPart) {
  const QString folder = ProgramFolderOfTests();
  std::map<QString, QString> drumParts;  // keys and hits, to tell beats apart
  for (const QString& name : BeatNames()) {
    SCOPED_TRACE(name.toStdString());
    const QString path = BeatFilePath(folder, name);
    ASSERT_TRUE(QFileInfo(path).isFile()) << path.toStdString();

    TProjBuffer buffer;
    const TProjectLoad project = LoadProject(buffer, path);
    ASSERT_EQ(project.Status, TLoadStatus::Loaded);
    EXPECT_EQ(buffer.Count(), ProjLineCount);
    const TBeatLoad beat = LoadBeatFile(buffer, path);
    ASSERT_EQ(beat.Status, TLoadStatus::Loaded);

    // Only the drum part differs from a new song.
    const TProjectData& d = project.Data;
    TProjectData expect;
    expect.DrumKey = d.DrumKey;
    for (int t = 5; t <= 12; ++t) {
      expect.TrackVol[t - 1] = d.TrackVol[t - 1];
      expect.Grid.SetColumn(t - 1, d.Grid.Column(t - 1));
    }
    EXPECT_EQ(d, expect);

    QString part;
    int hits = 0;
    for (int t = 5; t <= 12; ++t) {
      part += QString::number(beat.Data.DrumKey[t - 5]) + u':';
      for (int r = 0; r < StoredRows(t); ++r) {
        const QString& cell = beat.Data.Cells[t - 5][r];
        EXPECT_TRUE(cell == u"0"_qs || cell == u"1"_qs) << "track " << t << " row " << r;
        hits += cell == u"1"_qs;
        part += cell;
      }
    }
    EXPECT_GT(hits, 0);
    const auto [it, fresh] = drumParts.emplace(part, name);
    EXPECT_TRUE(fresh) << "same drum part as " << it->second.toStdString();
  }
}

// A beat as one drummer plays it, on the 32nd grid of the six bars.
struct TStroke {
  int key, volume;
};
using TBeatSteps = std::array<std::vector<TStroke>, 192>;

TBeatSteps StepsOf(const TBeatData& b) {
  TBeatSteps steps;
  for (int t = 5; t <= 12; ++t)
    for (int r = 0; r < StoredRows(t); ++r)
      if (b.Cells[t - 5][r] == u"1"_qs)
        steps[t <= 8 ? r : 2 * r].push_back({b.DrumKey[t - 5] + 27, -b.TrackVol[t - 5]});
  return steps;
}

bool IsFoot(int key) { return key == 35 || key == 36 || key == 44; }
// Hand percussion (claps, tambourine, congas, bells, shakers...) belongs to a
// percussionist, not to the drummer's two hands.
bool IsPercussion(int key) { return key == 39 || key == 54 || key == 58 || (key >= 60 && key <= 82); }
bool IsKitHand(int key) { return !IsFoot(key) && !IsPercussion(key); }
bool IsDrum(int key) {
  return key == 37 || key == 38 || key == 40 || key == 41 || key == 43 || key == 45 || key == 47 ||
         key == 48 || key == 50;
}
bool IsCrash(int key) { return key == 49 || key == 52 || key == 55 || key == 57; }
bool IsTimekeeper(int key) { return key == 42 || key == 46 || key == 51 || key == 53 || key == 59; }
constexpr int LoudStroke = 70;

// What a drummer would refuse: three hands at once, a crash on top of the
// hi-hat or ride it replaces, a fill over a still-playing cymbal or backbeat,
// both agogo bells struck together.
TEST(BeatLibraryTest, EveryBeatIsPlayableByOneDrummer) {
  for (const QString& name : BeatNames()) {
    SCOPED_TRACE(name.toStdString());
    TProjBuffer buffer;
    const TBeatLoad beat = LoadBeatFile(buffer, BeatFilePath(ProgramFolderOfTests(), name));
    ASSERT_EQ(beat.Status, TLoadStatus::Loaded);
    const TBeatSteps steps = StepsOf(beat.Data);

    std::vector<int> loudDrums, drumSteps;
    for (int s = 0; s < 192; ++s) {
      int hands = 0, agogo = 0, drums = 0, loud = 0;
      bool crash = false, timekeeper = false;
      for (const TStroke& k : steps[s]) {
        hands += IsKitHand(k.key);
        agogo += k.key == 67 || k.key == 68;
        crash = crash || IsCrash(k.key);
        timekeeper = timekeeper || IsTimekeeper(k.key);
        drums += IsDrum(k.key);
        loud += IsDrum(k.key) && k.volume >= LoudStroke;
      }
      EXPECT_LE(hands, 2) << "bar " << s / 32 + 1 << " step " << s % 32 + 1;
      EXPECT_LE(agogo, 1) << "bar " << s / 32 + 1 << " step " << s % 32 + 1;
      EXPECT_FALSE(crash && timekeeper) << "bar " << s / 32 + 1 << " step " << s % 32 + 1;
      if (drums) drumSteps.push_back(s);
      if (loud) loudDrums.push_back(s);
    }

    // A fill: three or more drum strokes at most a 32nd triplet apart, from
    // its first loud stroke to its last, longer than an eighth, shorter than
    // a bar. Both hands play it.
    const std::set<int> loud(loudDrums.begin(), loudDrums.end());
    for (size_t i = 0; i < drumSteps.size();) {
      size_t j = i;
      while (j + 1 < drumSteps.size() && drumSteps[j + 1] - drumSteps[j] <= 3) ++j;
      size_t a = i, b = j;
      while (a < b && !loud.count(drumSteps[a])) ++a;
      while (b > a && !loud.count(drumSteps[b])) --b;
      int loudCount = 0;
      for (size_t k = a; k <= b; ++k) loudCount += loud.count(drumSteps[k]);
      const int span = drumSteps[b] - drumSteps[a];
      if (b - a + 1 >= 3 && loudCount >= 2 && span >= 4 && span < 31)
        for (int s = drumSteps[a]; s <= drumSteps[b]; ++s) {
          int others = 0, drums = 0;
          for (const TStroke& k : steps[s]) {
            others += IsKitHand(k.key) && !IsDrum(k.key);
            drums += IsDrum(k.key);
          }
          EXPECT_EQ(others, 0) << "fill at bar " << drumSteps[a] / 32 + 1 << " step " << s % 32 + 1;
          EXPECT_LE(drums, 1) << "fill at bar " << drumSteps[a] / 32 + 1 << " step " << s % 32 + 1;
        }
      i = j + 1;
    }
  }
}

// Everything the drummer plays, hands and feet.
bool IsDrummer(int key) { return !IsPercussion(key); }

// The beat file of the build, as what sounds on each 32nd step.
TBeatSteps BeatSteps(const QString& name) {
  TProjBuffer buffer;
  const TBeatLoad beat = LoadBeatFile(buffer, BeatFilePath(ProgramFolderOfTests(), name));
  EXPECT_EQ(beat.Status, TLoadStatus::Loaded);
  return StepsOf(beat.Data);
}

// A step as a drummer reads the chart: "bar 6 step 30".
std::string At(int s) {
  return "bar " + std::to_string(s / 32 + 1) + " step " + std::to_string(s % 32 + 1);
}

// The grid's nearest to a triplet limps: its middle note three steps after
// the beat, its last two after that (0-3-5). It limps as much when the middle
// note is a ghost on a second track, or on another piece of the same player.
TEST(BeatLibraryTest, NoBeatLimpsThroughATripletOnTheGrid) {
  for (const QString& name : BeatNames()) {
    SCOPED_TRACE(name.toStdString());
    const TBeatSteps steps = BeatSteps(name);
    const auto sounds = [&](int s, auto&& heard) {
      for (const TStroke& k : steps[s % 192])
        if (heard(k.key)) return true;
      return false;
    };
    std::set<int> keys;
    for (const auto& step : steps)
      for (const TStroke& k : step) keys.insert(k.key);
    std::string limp;  // the first limping triplet, one report a beat
    for (int s = 0; s < 192 && limp.empty(); s += 8) {
      for (int key : keys) {
        const auto same = [key](int k) { return k == key; };
        if (limp.empty() && sounds(s, same) && sounds(s + 3, same) && sounds(s + 5, same))
          limp = "key " + std::to_string(key) + " at " + At(s);
      }
      for (auto player : {IsDrummer, IsPercussion})
        if (limp.empty() && sounds(s, player) && sounds(s + 3, player) && sounds(s + 5, player))
          limp = (player == IsDrummer ? "the drummer at " : "the percussionist at ") + At(s);
    }
    EXPECT_EQ(limp, "") << "a limping triplet";
  }
}

// Steps a hand needs between two strokes: a bounce on the same piece takes a
// 32nd, a move to another piece a 16th, and turning the stick into or out of
// the cross-stick grip three 16ths. The open and closed hi-hat are one piece.
int Piece(int key) { return key == 46 ? 42 : key; }
int StepsBetween(int from, int to) {
  if (Piece(from) == Piece(to)) return 1;
  return from == 37 || to == 37 ? 6 : 2;
}

// The first step at which the drummer's two hands cannot play what the beat
// asks of them, looping the six bars; -1 when they can. A hand is its last
// piece and step; every way of sharing the strokes out is followed.
int FirstStepTwoHandsMiss(const TBeatSteps& steps) {
  struct THand {
    int piece = 0, step = -100;
    bool operator<(const THand& o) const {
      return std::tie(piece, step) < std::tie(o.piece, o.step);
    }
  };
  using TState = std::pair<THand, THand>;
  std::set<TState> states{{}};
  const auto reaches = [](const THand& h, int key, int s) {
    return s - h.step >= (h.step < 0 ? 0 : StepsBetween(h.piece, key));
  };
  for (int s = 0; s < 2 * 192; ++s) {
    std::vector<int> played;
    for (const TStroke& k : steps[s % 192])
      if (IsKitHand(k.key)) played.push_back(k.key);
    if (played.empty()) continue;
    std::set<TState> next;
    const auto keep = [&](THand a, THand b) {
      // A hand idle for three 16ths is free to go anywhere.
      if (s - a.step >= 6) a = {};
      if (s - b.step >= 6) b = {};
      if (b < a) std::swap(a, b);
      next.insert({a, b});
    };
    for (const auto& [a, b] : states) {
      if (played.size() == 1) {
        if (reaches(a, played[0], s)) keep({played[0], s}, b);
        if (reaches(b, played[0], s)) keep(a, {played[0], s});
      } else if (played.size() == 2) {
        for (int i = 0; i < 2; ++i)
          if (reaches(a, played[i], s) && reaches(b, played[1 - i], s))
            keep({played[i], s}, {played[1 - i], s});
      }
    }
    if (next.empty()) return s % 192;
    states = std::move(next);
  }
  return -1;
}

TEST(BeatLibraryTest, NoHandMovesBetweenPiecesFasterThanASixteenth) {
  for (const QString& name : BeatNames()) {
    SCOPED_TRACE(name.toStdString());
    const TBeatSteps steps = BeatSteps(name);
    const int miss = FirstStepTwoHandsMiss(steps);
    EXPECT_EQ(miss, -1) << "the drummer's hands miss " << At(miss);
  }
}

// Beats a drummer would call the same groove: fewer than two strokes a bar
// (a piece on a 32nd step, over the six bars) tell them apart.
TEST(BeatLibraryTest, NoBeatIsANearCopyOfAnother) {
  using THits = std::set<std::pair<int, int>>;
  std::vector<std::pair<QString, THits>> beats;
  for (const QString& name : BeatNames()) {
    const TBeatSteps steps = BeatSteps(name);
    THits hits;
    for (int s = 0; s < 192; ++s)
      for (const TStroke& k : steps[s]) hits.insert({s, k.key});
    beats.emplace_back(name, std::move(hits));
  }
  for (size_t i = 0; i < beats.size(); ++i)
    for (size_t j = i + 1; j < beats.size(); ++j) {
      std::vector<std::pair<int, int>> apart;
      std::set_symmetric_difference(beats[i].second.begin(), beats[i].second.end(), beats[j].second.begin(),
                                    beats[j].second.end(), std::back_inserter(apart));
      EXPECT_GE(apart.size(), 2u * 6) << beats[i].first.toStdString() << " and " << beats[j].first.toStdString()
                                      << " are " << apart.size() / 6.0 << " strokes a bar apart";
    }
}

// What changes within the six bars is heard: some later bar adds a stroke of
// at least a loud stroke's volume (crashes aside) that bar 1 does not play.
TEST(BeatLibraryTest, EveryBeatChangesAudiblyWithinItsBars) {
  for (const QString& name : BeatNames()) {
    SCOPED_TRACE(name.toStdString());
    const TBeatSteps steps = BeatSteps(name);
    bool heard = false;
    for (int s = 32; s < 192 && !heard; ++s)
      for (const TStroke& k : steps[s]) {
        if (IsCrash(k.key) || k.volume < LoudStroke) continue;
        bool inBar1 = false;
        for (const TStroke& b : steps[s % 32])
          inBar1 = inBar1 || (b.key == k.key && b.volume == k.volume);
        heard = heard || !inBar1;
      }
    EXPECT_TRUE(heard) << "the bars differ only in ghost notes, if at all";
  }
}

}  // namespace
}  // namespace cantiva
