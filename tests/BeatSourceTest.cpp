/*
 * Tests ParseBeatSource, which turns lines of track, drum key, volume and hit bars into a song's
 * grid columns, key list and track volumes. Blank lines and '#' comments are skipped. Faults give
 * a message and the line they were found on. A beat with no hits is refused.
 */
#include "project/BeatSource.h"

#include <gtest/gtest.h>

namespace cantiva {
namespace {

// Concatenates one track's cells over every row; tracks are numbered from 1, grid columns from 0.
QString Column(const TProjectData& d, int track) {
  QString s;
  for (int r = 0; r < TStrGrid::RowCount; ++r) s += d.Grid.Cells(track - 1, r);
  return s;
}

QString Repeat(const QString& bar, int times) { return bar.repeated(times); }

TEST(BeatSourceTest, TracksAreLaidOutOverTheSixBars) {
  const TBeatSource b = ParseBeatSource({
      u"# a comment line"_qs,
      u""_qs,
      u"5   kick   115  x....... ........ x....... ........  # kick on 1 and 3"_qs,
      u"8   40     90   ........ x....... ........ ........ | % | ........ ........ ........ x......."_qs,
      u"12  crash  100  x... .... .... .... | .... .... .... .... | % | % | % | %"_qs,
  });
  ASSERT_TRUE(b.Ok()) << b.Error.toStdString();
  const TProjectData& d = b.Song;

  // One bar repeats six times over all 192 rows.
  const QString kickBar = u"1"_qs + Repeat(u"0"_qs, 15) + u"1"_qs + Repeat(u"0"_qs, 15);
  // Each 'x' or '.' fills one row, so a 32-step bar spans 32 rows and repeats six times to reach
  // 192.
  EXPECT_EQ(Column(d, 5), Repeat(kickBar, 6));
  // Three bars, the second a repeat of the first, then the whole again.
  const QString backbeat = Repeat(u"0"_qs, 8) + u"1"_qs + Repeat(u"0"_qs, 23);
  const QString four = Repeat(u"0"_qs, 24) + u"1"_qs + Repeat(u"0"_qs, 7);
  // The '%' bar copies bar 1, so the three given bars cover 96 rows and the pattern runs twice.
  EXPECT_EQ(Column(d, 8), Repeat(backbeat + backbeat + four, 2));
  // A sixteenth track fills rows 0 to 95; the rows beyond stay "0".
  const QString crash = u"1"_qs + Repeat(u"0"_qs, 16 * 6 - 1) + Repeat(u"0"_qs, 96);
  EXPECT_EQ(Column(d, 12), crash);

  // Keys by name or number, stored as list index; volume v as slider -v.
  EXPECT_EQ(d.DrumKey[0], 36 - 27);
  // Key entries count from track 5, so tracks 8 and 12 land at 3 and 7. The name "crash" becomes
  // 49 before 27 is taken off.
  EXPECT_EQ(d.DrumKey[3], 40 - 27);
  EXPECT_EQ(d.DrumKey[7], 49 - 27);
  // Volumes are indexed by track minus 1.
  EXPECT_EQ(d.TrackVol[4], -115);
  EXPECT_EQ(d.TrackVol[7], -90);
  EXPECT_EQ(d.TrackVol[11], -100);

  // Everything else stays as in a new song.
  TProjectData expect;
  // Copying the changed fields leaves the comparison to check that every other field kept its
  // default.
  expect.Grid = d.Grid;
  expect.DrumKey = d.DrumKey;
  for (int t : {5, 8, 12}) expect.TrackVol[t - 1] = d.TrackVol[t - 1];
  EXPECT_EQ(d, expect);
}

TEST(BeatSourceTest, MalformedSourcesNameTheLineAndTheFault) {
  const QString ok = u"7 kick 100 x....... ........ ........ ........"_qs;
  const struct {
    QString line;
    QString fault;
  } cases[] = {
      {u"5 kick 100 x....... ........ ........ ......."_qs, u"bar 1 has 31 steps"_qs},
      {u"9 kick 100 x... .... .... .... | x... .... .... ..."_qs, u"bar 2 has 15 steps"_qs},
      {u"9 kick 100 x....... ........ ........ ........"_qs,
       u"bar 1 has 32 steps, a bar of this track has 16"_qs},
      {u"6 hat 80 x...o... x...x... x...x... x...x..."_qs, u"holds 'o'"_qs},
      {u"6 hat 80 x... .... .... .... | % | % | %"_qs, u"4 bars given"_qs},
      {u"6 hat 80 % | x... .... .... ...."_qs, u"bar 1 cannot repeat"_qs},
      {u"4 hat 80 x...x... x...x... x...x... x...x..."_qs, u"track \"4\""_qs},
      {u"7 hat 80 x...x... x...x... x...x... x...x..."_qs, u"track 7 is given twice"_qs},
      {u"6 hats 80 x...x... x...x... x...x... x...x..."_qs, u"unknown drum key \"hats\""_qs},
      {u"6 88 80 x...x... x...x... x...x... x...x..."_qs, u"key \"88\""_qs},
      {u"6 hat 127 x...x... x...x... x...x... x...x..."_qs, u"volume \"127\""_qs},
      {u"6 hat -5 x...x... x...x... x...x... x...x..."_qs, u"volume \"-5\""_qs},
      {u"6 hat 80"_qs, u"expected: track, key, volume, hits"_qs},
  };
  for (const auto& c : cases) {
    // The bad line comes third, after a comment and a valid track 7. So ErrorLine counts from 1
    // including comments, and "given twice" refers to that track 7.
    const TBeatSource b = ParseBeatSource({u"# header"_qs, ok, c.line});
    EXPECT_FALSE(b.Ok()) << c.line.toStdString();
    EXPECT_EQ(b.ErrorLine, 3) << c.line.toStdString();
    // Only a fragment of each message is matched.
    EXPECT_TRUE(b.Error.contains(c.fault))
        << c.line.toStdString() << " -> " << b.Error.toStdString();
  }
}

TEST(BeatSourceTest, ABeatWithoutHitsIsRefused) {
  for (const QStringList& src :
       {QStringList{}, QStringList{u"# only a comment"_qs},
        QStringList{u"5 kick 100 ........ ........ ........ ........"_qs}}) {
    // Empty input, comments only, and all rests give the same message.
    const TBeatSource b = ParseBeatSource(src);
    EXPECT_FALSE(b.Ok());
    EXPECT_EQ(b.Error, u"the beat has no hits"_qs);
  }
}

}  // namespace
}  // namespace cantiva
