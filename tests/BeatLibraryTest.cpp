#include "project/BeatLibrary.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>
#include <array>
#include <map>
#include <set>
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
// both agogo bells struck together, a limping triplet (the grid has no even
// triplets), and one bar repeated six times over.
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

    // Per track: no "x..x.x.." in a beat, the grid's nearest to a triplet.
    for (int t = 5; t <= 8; ++t) {
      const auto& c = beat.Data.Cells[t - 5];
      for (int s = 0; s < 192; s += 8)
        EXPECT_FALSE(c[s] == u"1"_qs && c[s + 3] == u"1"_qs && c[s + 5] == u"1"_qs)
            << "track " << t << " bar " << s / 32 + 1;
    }

    // Something changes within the six bars besides the crashes.
    bool varies = false;
    for (int s = 32; s < 192 && !varies; ++s) {
      std::multiset<int> here, bar1;
      for (const TStroke& k : steps[s])
        if (!IsCrash(k.key)) here.insert(k.key * 1000 + k.volume);
      for (const TStroke& k : steps[s % 32])
        if (!IsCrash(k.key)) bar1.insert(k.key * 1000 + k.volume);
      varies = here != bar1;
    }
    EXPECT_TRUE(varies) << "one bar repeated six times";
  }
}

}  // namespace
}  // namespace cantiva
