#include "project/BeatLibrary.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "project/DemoSource.h"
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

// The whole library, each beat as what sounds on its 32nd steps.
std::vector<std::pair<QString, TBeatSteps>> Library() {
  std::vector<std::pair<QString, TBeatSteps>> beats;
  for (const QString& name : BeatNames()) beats.emplace_back(name, BeatSteps(name));
  return beats;
}

// A piece as the ear tells grooves apart: a hi-hat, ride or bell keeping time
// is one timekeeper, the two kicks are one.
char Role(int key) {
  if (key == 35 || key == 36) return 'k';
  if (key == 44) return 'p';
  if (key == 42 || key == 51 || key == 53 || key == 59) return 'h';
  if (key == 46) return 'o';
  if (key == 38 || key == 40) return 's';
  if (key == 37) return 'x';
  if (key == 41 || key == 43) return 'f';
  if (key == 45 || key == 47 || key == 48 || key == 50) return 't';
  if (IsCrash(key)) return 'c';
  return static_cast<char>(key);  // hand percussion, each instrument its own
}

// The tempi a beat is played at: 80, at which a new song and the Song button
// play it, and the tempo of every demo whose drum part it is.
std::map<QString, std::set<int>> TempiOfBeats() {
  // A drum part by its keys and cells; a demo scales the volumes only.
  const auto part = [](const TBeatData& d) {
    QString text;
    for (int t = 0; t < 8; ++t) {
      text += QString::number(d.DrumKey[t]) + u':';
      for (const QString& cell : d.Cells[t]) text += cell;
    }
    return text;
  };
  std::map<QString, QString> byPart;
  std::map<QString, std::set<int>> tempi;
  for (const QString& name : BeatNames()) {
    TProjBuffer buffer;
    const TBeatLoad beat = LoadBeatFile(buffer, BeatFilePath(ProgramFolderOfTests(), name));
    byPart[part(beat.Data)] = name;
    tempi[name] = {80};
  }
  qsizetype found = 0;
  for (const QString& demo : DemoNames()) {
    const QString path = ProgramFolderOfTests() + QLatin1Char('/') + demo + u".ctv"_qs;
    TProjBuffer buffer;
    const TProjectLoad project = LoadProject(buffer, path);
    const TBeatLoad drums = LoadBeatFile(buffer, path);
    if (project.Status != TLoadStatus::Loaded || drums.Status != TLoadStatus::Loaded) continue;
    const auto it = byPart.find(part(drums.Data));
    if (it == byPart.end()) continue;
    tempi[it->second].insert(static_cast<int>(project.Data.Tempo + 0.5f));
    ++found;
  }
  EXPECT_EQ(found, DemoNames().size()) << "a demo whose drums are no beat of the library";
  return tempi;
}

// What a hand needs, in milliseconds: a move to another piece 100, turning the
// stick into or out of the cross-stick grip 400. On one piece the stick
// bounces, but a hand plays no more than two strokes in a row (a double, the
// grace notes of a drag) less than 100 ms apart.
constexpr double MoveMs = 100, GripMs = 400, SingleMs = 100;

// The first step at which two hands cannot play the beat at the tempo,
// looping the six bars; -1 when they can. Every way of sharing the strokes
// out is followed.
int FirstStepHandsMissAt(const TBeatSteps& steps, int tempo) {
  const double stepMs = 7500.0 / tempo;  // a 32nd
  struct THand {
    int piece = 0, step = -1000;
    bool bounced = false;  // its last stroke came fast after the one before
    bool operator<(const THand& o) const {
      return std::tie(piece, step, bounced) < std::tie(o.piece, o.step, o.bounced);
    }
  };
  using TState = std::pair<THand, THand>;
  std::set<TState> states{{}};
  // The hand after it plays key at step s, or nothing when it cannot.
  const auto play = [&](const THand& h, int key, int s) -> std::optional<THand> {
    if (h.piece == 0) return THand{key, s, false};
    const double ms = (s - h.step) * stepMs;
    if (Piece(h.piece) == Piece(key)) {
      const bool fast = ms < SingleMs;
      if (fast && h.bounced) return std::nullopt;
      return THand{key, s, fast};
    }
    if ((h.piece == 37) != (key == 37)) return ms >= GripMs ? std::optional(THand{key, s, false}) : std::nullopt;
    return ms >= MoveMs ? std::optional(THand{key, s, false}) : std::nullopt;
  };
  for (int s = 0; s < 2 * 192; ++s) {
    std::vector<int> played;
    for (const TStroke& k : steps[s % 192])
      if (IsKitHand(k.key)) played.push_back(k.key);
    if (played.empty()) continue;
    if (played.size() > 2) return s % 192;
    std::set<TState> next;
    const auto keep = [&](THand a, THand b) {
      // A hand idle long enough to turn the grip is free to go anywhere.
      if ((s - a.step) * stepMs >= GripMs) a = {};
      if ((s - b.step) * stepMs >= GripMs) b = {};
      if (b < a) std::swap(a, b);
      next.insert({a, b});
    };
    for (const auto& [a, b] : states) {
      if (played.size() == 1) {
        if (const auto h = play(a, played[0], s)) keep(*h, b);
        if (const auto h = play(b, played[0], s)) keep(a, *h);
      } else {
        for (int i = 0; i < 2; ++i) {
          const auto ha = play(a, played[i], s), hb = play(b, played[1 - i], s);
          if (ha && hb) keep(*ha, *hb);
        }
      }
    }
    if (next.empty()) return s % 192;
    states = std::move(next);
  }
  return -1;
}

// Playable at every tempo the beat is heard at: no hand outruns its stick, and
// the snare hand turns into or out of the cross-stick grip at most twice a bar
// (a one drop that leaves the rim four times a bar is a drill, not a groove).
TEST(BeatLibraryTest, EveryStrokeIsPlayableAtTheTempiTheBeatIsPlayedAt) {
  const auto tempi = TempiOfBeats();
  for (const auto& [name, steps] : Library()) {
    SCOPED_TRACE(name.toStdString());
    for (const int tempo : tempi.at(name)) {
      const int miss = FirstStepHandsMissAt(steps, tempo);
      EXPECT_EQ(miss, -1) << "the drummer's hands miss " << At(miss) << " at " << tempo << " BPM";
    }
    for (int bar = 0; bar < 6; ++bar) {
      int turns = 0, last = 0;
      for (int s = 32 * bar; s < 32 * bar + 32; ++s)
        for (const TStroke& k : steps[s]) {
          if (k.key != 37 && k.key != 38 && k.key != 40) continue;
          const int grip = k.key == 37 ? 1 : 2;
          turns += last && last != grip;
          last = grip;
        }
      EXPECT_LE(turns, 2) << "bar " << bar + 1 << " turns between cross-stick and snare " << turns << " times";
    }
  }
}

// Beats a listener would call one groove: the same rhythm on the same kinds
// of pieces (a ride bell in place of the hi-hat is still the hi-hat's part),
// over the bars the groove repeats in (bar 6 turns round) and by the
// drummer's pieces alone (hand percussion is another player's). An accent
// weighs a stroke, a ghost half one, and an accent played as a ghost half one;
// a two-bar figure started on the other bar is the same groove. Fewer than
// two and a half strokes a bar apart is one groove.
TEST(BeatLibraryTest, NoTwoBeatsPlayOneGrooveOnOtherPieces) {
  using THits = std::map<std::pair<int, char>, bool>;  // step and role: accented
  std::vector<std::pair<QString, THits>> beats;
  for (const auto& [name, steps] : Library()) {
    THits hits;
    for (int s = 0; s < 160; ++s)
      for (const TStroke& k : steps[s])
        if (IsDrummer(k.key)) {
          bool& accent = hits[{s, Role(k.key)}];
          accent = accent || k.volume >= LoudStroke;
        }
    beats.emplace_back(name, std::move(hits));
  }
  // Half strokes apart per bar of a against b moved on by shift bars.
  const auto apart = [](const THits& a, const THits& b, int shift) {
    const auto inBars = [](int s) { return s >= 0 && s < 160; };
    int halves = 0, bars = 5 - std::abs(shift);
    const auto weight = [](bool accent) { return accent ? 2 : 1; };
    for (const auto& [at, accent] : a) {
      const int s = at.first + 32 * shift;
      if (!inBars(s) || !inBars(at.first)) continue;
      const auto it = b.find({s, at.second});
      halves += it == b.end() ? weight(accent) : (it->second != accent);
    }
    for (const auto& [at, accent] : b) {
      const int s = at.first - 32 * shift;
      if (inBars(s) && !a.count({s, at.second})) halves += weight(accent);
    }
    return halves / (2.0 * bars);
  };
  for (size_t i = 0; i < beats.size(); ++i)
    for (size_t j = i + 1; j < beats.size(); ++j) {
      double nearest = 1e9;
      for (int shift = -1; shift <= 1; ++shift)
        nearest = std::min(nearest, apart(beats[i].second, beats[j].second, shift));
      EXPECT_GE(nearest, 2.5) << beats[i].first.toStdString() << " and " << beats[j].first.toStdString()
                              << " are " << nearest << " strokes a bar apart";
    }
}

// A fill is heard by its rhythm on its drums: bar 6's last beat, and the beats
// before it that break from bar 5, each as the drums it strikes on its 16ths
// (a drag's grace notes fall into the 16th of their stroke). Two beats that
// play one figure of three strokes or more over two drums or more share a
// fill, drag or not.
TEST(BeatLibraryTest, NoTwoBeatsShareAFill) {
  using TFigure = std::set<std::pair<int, char>>;
  std::map<std::pair<bool, TFigure>, std::string> fills;  // last beat or not, figure
  for (const auto& [name, steps] : Library()) {
    const auto breaks = [&](int beat) {
      for (int s = beat; s < beat + 8; ++s)
        for (const TStroke& k : steps[s]) {
          if (!IsDrum(k.key)) continue;
          const auto& bar5 = steps[s - 32];
          if (std::none_of(bar5.begin(), bar5.end(), [&](const TStroke& b) {
                return b.key == k.key && b.volume == k.volume;
              }))
            return true;
        }
      return false;
    };
    TFigure before, last;
    for (int s = 160; s < 192; ++s)
      for (const TStroke& k : steps[s])
        if (IsDrum(k.key)) {
          if (s >= 184)
            last.insert({(s - 184) / 2, Role(k.key)});
          else if (breaks(s - s % 8))
            before.insert({(s - 160) / 2, Role(k.key)});
        }
    for (const auto& [isLast, figure] : {std::pair{false, before}, std::pair{true, last}}) {
      std::set<char> drums;
      for (const auto& stroke : figure) drums.insert(stroke.second);
      if (figure.size() < 3 || drums.size() < 2) continue;
      const auto [it, fresh] = fills.emplace(std::pair{isLast, figure}, name.toStdString());
      EXPECT_TRUE(fresh) << name.toStdString() << " plays the fill of " << it->second
                         << (isLast ? " on bar 6's last beat" : " in bar 6");
    }
  }
}

// A fill's last beat, where it lands, is what the ear keeps. One with a 32nd
// drag in it, by its rhythm and the drum it lands on, is heard as the
// library's one fill when it closes more than two beats.
TEST(BeatLibraryTest, NoDragFigureClosesMoreThanTwoBeats) {
  std::map<std::pair<std::vector<int>, char>, std::vector<std::string>> figures;
  for (const auto& [name, steps] : Library()) {
    std::vector<int> strokes;
    char lands = 0;
    for (int s = 184; s < 192; ++s)
      for (const TStroke& k : steps[s])
        if (IsDrum(k.key)) {
          if (strokes.empty() || strokes.back() != s - 184) strokes.push_back(s - 184);
          lands = Role(k.key);
        }
    bool drag = false;
    for (size_t i = 1; i < strokes.size(); ++i) drag = drag || strokes[i] - strokes[i - 1] == 1;
    if (drag) figures[{strokes, lands}].push_back(name.toStdString());
  }
  for (const auto& [figure, names] : figures) {
    std::string list;
    for (const std::string& n : names) list += " " + n;
    EXPECT_LE(names.size(), 2u) << "one drag figure closes" << list;
  }
}

bool IsTimekeeperOrCrash(int key) { return IsTimekeeper(key) || IsCrash(key); }

// A groove that repeats into bar 6 turns round there, as a drummer would before
// the song starts over: bar 6 adds at least two strokes of the hands above
// ghost level (drums or hand percussion; the hi-hat and ride keep time) that
// bar 5 does not play there, or stops the time for two strokes and answers
// with a loud stroke. A two-bar pattern whose bar 6 answers bar 5 as bar 4 did
// goes on without one.
TEST(BeatLibraryTest, EveryGrooveTurnsRoundInItsLastBar) {
  for (const auto& [name, steps] : Library()) {
    SCOPED_TRACE(name.toStdString());
    const auto kitBar = [&](int bar) {
      std::vector<std::multiset<std::pair<int, int>>> kit(32);
      for (int s = 0; s < 32; ++s)
        for (const TStroke& k : steps[32 * bar + s])
          if (IsDrummer(k.key)) kit[s].insert({k.key, k.volume});
      return kit;
    };
    if (kitBar(5) == kitBar(3) && kitBar(5) != kitBar(4)) continue;
    // A piece whose bar 6 is its bar 4 plays a two-bar figure on, not a turnaround.
    const auto strokesOf = [&](int bar, int key) {
      std::vector<std::pair<int, int>> at;
      for (int s = 0; s < 32; ++s)
        for (const TStroke& k : steps[32 * bar + s])
          if (k.key == key) at.push_back({s, k.volume});
      return at;
    };
    int handStrokes = 0, loudStrokes = 0, timeLeftOut = 0;
    for (int s = 0; s < 32; ++s) {
      const auto& bar5 = steps[128 + s];
      const auto& bar6 = steps[160 + s];
      for (const TStroke& k : bar6) {
        const bool inBar5 = std::any_of(bar5.begin(), bar5.end(), [&](const TStroke& b) {
          return b.key == k.key && b.volume == k.volume;
        });
        if (inBar5 || IsTimekeeperOrCrash(k.key) || k.volume < LoudStroke) continue;
        if (strokesOf(5, k.key) == strokesOf(3, k.key)) continue;
        ++loudStrokes;
        handStrokes += !IsFoot(k.key);
      }
      const auto keepsTime = [](const std::vector<TStroke>& at) {
        return std::any_of(at.begin(), at.end(), [](const TStroke& k) { return IsTimekeeperOrCrash(k.key); });
      };
      timeLeftOut += keepsTime(bar5) && !keepsTime(bar6);
    }
    EXPECT_TRUE(handStrokes >= 2 || (timeLeftOut >= 2 && loudStrokes >= 1))
        << "bar 6 adds " << handStrokes << " loud strokes of the hands and leaves the time out for "
        << timeLeftOut << " strokes";
  }
}

// A shuffle's timekeeper swings its off-beats (x....x..) and never plays the
// straight ones.
bool IsShuffle(const TBeatSteps& steps) {
  bool swung = false, straight = false;
  for (int s = 0; s < 160; ++s)
    for (const TStroke& k : steps[s])
      if (IsTimekeeper(k.key)) {
        swung = swung || s % 8 == 5;
        straight = straight || s % 8 == 2 || s % 8 == 4 || s % 8 == 6;
      }
  return swung && !straight;
}

// Fills in the beat's own feel: a shuffle's drums stay off the straight 16ths,
// and no fill sets off from a hole, a beat whose first 16th is silent.
TEST(BeatLibraryTest, FillsStayInTheBeatsFeel) {
  for (const auto& [name, steps] : Library()) {
    SCOPED_TRACE(name.toStdString());
    if (IsShuffle(steps))
      for (int s = 0; s < 192; ++s)
        for (const TStroke& k : steps[s])
          EXPECT_FALSE(IsDrum(k.key) && s % 2 == 0 && s % 8 != 0) << "a straight 16th in a shuffle at " << At(s);
    for (int beat = 0; beat < 192; beat += 8) {
      bool sounds = false, fill = false;
      for (int s = beat; s < beat + 8; ++s)
        for (const TStroke& k : steps[s]) {
          sounds = sounds || s < beat + 4;
          fill = fill || (s >= beat + 4 && IsDrum(k.key) && k.volume >= LoudStroke);
        }
      EXPECT_FALSE(fill && !sounds) << "a fill after a silent 16th at " << At(beat);
    }
  }
}

// Drummers vary the bars between the first and the turnaround: most beats
// change something in bars 2 to 5 (a pickup, an open hi-hat, a ghost moved).
TEST(BeatLibraryTest, MostBeatsVaryTheirMiddleBars) {
  int repeating = 0;
  std::string names;
  for (const auto& [name, steps] : Library()) {
    const auto bar = [&](int b) {
      std::vector<std::multiset<std::pair<int, int>>> at(32);
      for (int s = 0; s < 32; ++s)
        for (const TStroke& k : steps[32 * b + s]) at[s].insert({k.key, k.volume});
      return at;
    };
    if (bar(1) == bar(2) && bar(2) == bar(3) && bar(3) == bar(4)) {
      ++repeating;
      names += " " + name.toStdString();
    }
  }
  EXPECT_LE(repeating, 29) << "one bar through bars 2 to 5:" << names;
}

}  // namespace
}  // namespace cantiva
