#include "project/BeatLibrary.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>
#include <map>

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
  EXPECT_EQ(BeatListItems(TBeatList::DrumBeats)[8], u"RockBeat_1"_qs);
  EXPECT_EQ(BeatListItems(TBeatList::DrumBeat2)[2], u"Basic Hip Hop"_qs);
  EXPECT_EQ(BeatListItems(TBeatList::DrumBeat2)[13], u"Hip Hop Beat_1"_qs);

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

}  // namespace
}  // namespace cantiva
