#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <array>
#include <vector>

#include "app/ProgramEntry.h"
#include "app/SongSettings.h"
#include "project/DemoSource.h"
#include "project/ProjectFile.h"
#include "tests/DemoAnalysis.h"
#include "tests/Fixture.h"

namespace cantiva {
namespace {

QString ProgramFolderOfTests() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/../share/cantiva");
}

bool TrackPlays(const TProjectData& d, int track) {
  for (int r = 0; r < StoredRows(track); ++r)
    if (d.Grid.Cells(track - 1, r) != u"0"_qs) return true;
  return false;
}

TProjectData LoadDemo(const QString& name) {
  TProjBuffer buffer;
  const TProjectLoad load = LoadProject(buffer, ProgramFolderOfTests() + QLatin1Char('/') + name + u".ctv"_qs);
  EXPECT_EQ(load.Status, TLoadStatus::Loaded) << name.toStdString();
  return load.Data;
}

// Every demo of the build: a valid project whose root and key are those its
// name gives, holding the tracks its kind promises, and loading into a window
// as it stands in the file.
TEST(DemoLibraryTest, EveryDemoIsAValidSongThatLoads) {
  const QStringList& names = DemoNames();
  ASSERT_EQ(names.size(), 34);
  EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 34);
  EXPECT_EQ(names.first(), u"Demo in B3m_1"_qs);
  EXPECT_EQ(names.last(), u"Pick demo 4"_qs);

  const QStringList roots = RootNames();
  const QRegularExpression rootInName(QStringLiteral(" ([A-G])(\\d)(m?)_\\d+$"));
  QSet<QString> instruments, beats;
  QSet<int> tempos;
  test::TTestServices t;
  TWindows w = CreateWindows(t.services);
  TFormMain& m = *w.FormMain;
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    const QString path = ProgramFolderOfTests() + QLatin1Char('/') + name + u".ctv"_qs;
    ASSERT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    TProjBuffer buffer;
    const TProjectLoad load = LoadProject(buffer, path);
    ASSERT_EQ(load.Status, TLoadStatus::Loaded);
    const TProjectData& d = load.Data;

    if (const auto match = rootInName.match(name); match.hasMatch()) {
      EXPECT_EQ(roots[d.RootIndex], match.captured(1) + match.captured(2));
      EXPECT_EQ(d.Key, match.captured(3).isEmpty() ? 0 : 1);
    }
    const bool pick = name.startsWith(u"Pick"_qs);
    const bool pickAndChord = name.startsWith(u"Pick and chord"_qs);
    const bool song = name.startsWith(u"Demo song"_qs);
    if (pick) EXPECT_TRUE(TrackPlays(d, 2));
    if (pickAndChord) EXPECT_TRUE(TrackPlays(d, 3));
    if (song)
      for (int track = 1; track <= 4; ++track) EXPECT_TRUE(TrackPlays(d, track)) << "track " << track;
    bool drums = false;
    for (int track = 5; track <= 12; ++track) drums = drums || TrackPlays(d, track);
    EXPECT_TRUE(drums);
    for (int track = 1; track <= 4; ++track)
      for (int r = 0; r < 96; ++r) {
        const int n = d.Grid.Cells(track - 1, r).toInt();
        EXPECT_TRUE(n == 0 || (n >= 12 && n <= 120)) << "track " << track << " row " << r << ": " << n;
      }
    tempos.insert(static_cast<int>(d.Tempo));
    for (int track = 1; track <= 4; ++track)
      if (TrackPlays(d, track)) instruments.insert(QString::number(d.Instr[track - 1]));

    // Loaded into the window, the song is the file's.
    t.prompts.Clear();
    m.WillOpenProj = true;
    m.LoadBeat = false;
    m.sNewProjName = path;
    m.ReadProjFile();
    EXPECT_TRUE(t.prompts.Messages().isEmpty()) << t.prompts.Messages().join(u'|').toStdString();
    EXPECT_TRUE(m.StrGrid == d.Grid);
    EXPECT_EQ(m.CBoxRoot1->currentIndex(), d.RootIndex);
    EXPECT_EQ(m.CBoxKey1->currentIndex(), d.Key);
    for (int track = 1; track <= 4; ++track) EXPECT_EQ(m.CBoxInstrTr[track]->currentIndex(), d.Instr[track - 1]);
  }
  // A varied set: many tempos and sounds.
  EXPECT_GE(tempos.size(), 20);
  EXPECT_GE(instruments.size(), 30);
}

// What a listener hears of each demo, looping its six bars: the strummed
// chord changes with the picking, no melody note held past a sixteenth sits a
// semitone from the chord under it (the picked notes still ringing included),
// and every part lies in its instrument's range.
TEST(DemoLibraryTest, EveryDemoKeepsToItsChordsAndRanges) {
  const auto rubs = test::Semitone;
  for (const QString& name : DemoNames()) {
    SCOPED_TRACE(name.toStdString());
    const TProjectData d = LoadDemo(name);
    const test::TDemoReading read(d);
    const auto cell = [&](int track, int row) { return read.Cell(track, row); };
    const auto sounding = [&](int track, int row) { return read.Sounding(track, row); };
    const int third = d.Key == 0 ? 4 : 3;
    // Pitch classes under each row: the strummed triad and the notes picked
    // in the row's beat, with the one still ringing from before it.
    std::array<std::vector<int>, 96> chord;
    for (int r = 0; r < 96; ++r) {
      if (TrackPlays(d, 3))
        if (const int root = sounding(3, r))
          for (int t : {0, third, 7}) chord[r].push_back(root + t);
      if (TrackPlays(d, 2))
        for (int x = r - r % 4; x < r - r % 4 + 4; ++x)
          if (const int n = x <= r ? sounding(2, x) : cell(2, x)) chord[r].push_back(n);
    }

    if (TrackPlays(d, 2) && TrackPlays(d, 3)) {
      int lag = 0;
      for (int r = 0; r < 96; ++r)
        for (int x = r - r % 4; x < r - r % 4 + 4; ++x)
          if (const int p = cell(2, x))
            for (int t : {0, third, 7}) lag += rubs(p, sounding(3, r) + t);
      EXPECT_EQ(lag, 0) << "the strummed chord rubs with the picking";
    }
    if (TrackPlays(d, 1) && (TrackPlays(d, 2) || TrackPlays(d, 3))) {
      int rubbing = 0;
      for (int r = 0; r < 96; ++r) {
        const int m = sounding(1, r);
        if (m == 0) continue;
        int start = r;
        while (!cell(1, start)) --start;
        int end = start + 1;
        while (!cell(1, end) && end < start + 96) ++end;
        if (end - start < 2) continue;
        for (int n : chord[r]) rubbing += rubs(m, n);
      }
      EXPECT_EQ(rubbing, 0) << "held melody notes a semitone from the chord";
    }
    for (int track = 1; track <= 4; ++track) {
      const TNoteRange range = PlayableRange(d.Instr[track - 1]);
      for (int r = 0; r < 96; ++r)
        if (const int n = cell(track, r)) {
          const int top = track == 3 ? n + 7 : n;
          EXPECT_TRUE(n >= range.Low && top <= range.High)
              << "track " << track << " row " << r << ": " << n << " outside " << range.Low << ".." << range.High;
        }
      if (track == 4 && TrackPlays(d, 4))
        for (int r = 0; r < 96; ++r) EXPECT_TRUE(cell(4, r) == 0 || cell(4, r) >= 23) << "bass below B0, row " << r;
    }
  }
}

// What an arranger reads in each demo's chart: the bass strikes a tone of
// each chord where it begins, never sits a semitone from the chord or the
// melody and plays the key's tonic; every part lies where its player holds
// it; the melody is the top voice on most of its steps; picking, strum and
// bass play one harmony; and the accompaniment moves within the six bars.
TEST(DemoLibraryTest, EveryDemoIsAGoodStartingPointForASong) {
  for (const QString& name : DemoNames()) {
    SCOPED_TRACE(name.toStdString());
    const TProjectData d = LoadDemo(name);
    const test::TDemoFigures f = test::TDemoReading(d).Figures();
    EXPECT_EQ(f.BassOnStart, f.ChordStarts) << "chord beginnings the bass does not strike";
    EXPECT_EQ(f.BassRubSteps, 0) << "steps the bass rubs a semitone against the chord or melody";
    EXPECT_TRUE(f.Tonic) << "no tonic in the bass";
    EXPECT_EQ(f.RangeFaults, 0) << "notes out of a player's range";
    EXPECT_GT(f.MelodyTopPercent(), 50) << "the melody is buried";
    EXPECT_EQ(f.TwoHarmonySteps, 0) << "steps with two harmonies";
    EXPECT_TRUE(f.AccompanimentChanges) << "one bar of accompaniment six times";
    EXPECT_EQ(f.SwingFlams, 0) << "notes a 32nd off the swung off-beat";
    EXPECT_EQ(f.MelodyLeaps, 0) << "melody leaps over an octave to a note less than a beat later";
  }
}

// A one drop leaves beats 1 and 3 to the drop: the chords (or, with none,
// the picking) skank off them, on 2 and 4 of every bar. A bossa comps in
// syncopation: the picking never runs on for more than three sixteenths and
// the chords strike off the beat.
TEST(DemoLibraryTest, ReggaeDemosSkankAndBossaDemosComp) {
  for (const QString& name : {u"Demo in B3m_1"_qs, u"Demo song in C3m_3"_qs, u"Demo song in D3m_2"_qs,
                              u"Pick B3m_2"_qs, u"Pick demo 4"_qs}) {
    SCOPED_TRACE(name.toStdString());
    const TProjectData d = LoadDemo(name);
    const test::TDemoReading read(d);
    const int comp = read.Plays(3) ? 3 : 2;
    for (int bar = 0; bar < 6; ++bar) {
      int onDrop = 0, skanks = 0;
      for (int r = 16 * bar; r < 16 * bar + 16; ++r)
        if (read.Cell(comp, r) != 0) (r % 8 == 0 ? onDrop : skanks) += 1;
      EXPECT_EQ(onDrop, 0) << "bar " << bar + 1 << " strikes beat 1 or 3";
      EXPECT_GT(skanks, 0) << "bar " << bar + 1;
    }
  }
  for (const QString& name : {u"Demo song in B5_1"_qs, u"Demo song in C5_1"_qs}) {
    SCOPED_TRACE(name.toStdString());
    const TProjectData d = LoadDemo(name);
    const test::TDemoReading read(d);
    int run = 0, longest = 0, offBeat = 0;
    for (int r = 0; r < 96; ++r) {
      run = read.Cell(2, r) != 0 ? run + 1 : 0;
      longest = std::max(longest, run);
      offBeat += read.Cell(3, r) != 0 && r % 4 != 0;
    }
    EXPECT_LE(longest, 3) << "the picking runs on in sixteenths";
    EXPECT_GT(offBeat, 0) << "the chords strike only on the beat";
  }
}

// The chart reading names each fault in a small song: a good one, then the
// same with one part spoilt.
TEST(DemoLibraryTest, ChartReadingNamesEachFault) {
  const QStringList good = {
      u"root C3"_qs, u"key major"_qs, u"tempo 100"_qs,
      u"track 1 1 100 notes E5 . . . G5 . . . C6 . . . G5 . . . | F5 . . . A5 . . . C6 . . . A5 . . ."_qs,
      u"track 2 25 80 notes C3 . G3 . E3 . G3 . C3 . G3 . E3 . G3 . | F2 . C3 . A2 . C3 . F2 . C3 . A2 . C3 ."_qs,
      u"track 3 1 60 notes C3 . . . . . . . C3 . . . . . . . | F3 . . . . . . . F3 . . . . . . ."_qs,
      u"track 4 33 90 notes C2 . . . . . . . G2 . . . . . . . | F2 . . . . . . . C2 . . . . . . ."_qs};
  const auto figures = [&](int line, const QString& replaced) {
    QStringList source = good;
    if (line >= 0) source[line] = replaced;
    const TDemoSource d = ParseDemoSource(source, [](const QString&) { return std::nullopt; });
    EXPECT_TRUE(d.Ok()) << d.Error.toStdString();
    return test::TDemoReading(d.Song).Figures();
  };
  const test::TDemoFigures f = figures(-1, {});
  EXPECT_EQ(f.ChordStarts, 6);
  EXPECT_EQ(f.BassOnStart, 6);
  EXPECT_EQ(f.BassRubSteps, 0);
  EXPECT_TRUE(f.Tonic);
  EXPECT_EQ(f.RangeFaults, 0);
  EXPECT_EQ(f.MelodyTopPercent(), 100);
  EXPECT_EQ(f.TwoHarmonySteps, 0);
  EXPECT_TRUE(f.AccompanimentChanges);
  EXPECT_EQ(f.SwingFlams, 0);
  EXPECT_EQ(f.MelodyLeaps, 0);

  // C5 to D6 and back in sixteenths, in bars 1, 3 and 5; then over an
  // eighth's rest, and not over a beat's.
  EXPECT_EQ(figures(3, u"track 1 1 100 notes E5 . . . G5 . . . C5 D6 C5 . G5 . . . | F5 . . . A5 . . . C6 . . . A5 . . ."_qs).MelodyLeaps, 6);
  EXPECT_EQ(figures(3, u"track 1 1 100 notes E5 . . . G5 . . . C5 . . D6 . . . . | F5 . . . A5 . . . C6 . . . A5 . . ."_qs).MelodyLeaps, 3);
  EXPECT_EQ(figures(3, u"track 1 1 100 notes E5 . . . G5 . . . C5 . . . D6 . . . | F5 . . . A5 . . . C6 . . . A5 . . ."_qs).MelodyLeaps, 0);
  // Under a shuffle hi-hat (its off-beat on the sixth 32nd), the picking's
  // straight "and"s and the melody's a-sixteenth-late note flam; a straight
  // hi-hat's "and" does not.
  {
    QStringList source = good;
    source[4] = u"track 2 25 80 notes C3 . G3 . E3 . G3 . C3 . G3 . E3 . G3 . | F2 . C3 . A2 . C3 . F2 . C3 . A2 . C3 ."_qs;
    source[3] = u"track 1 1 100 notes E5 . . G5 . . . . C6 . . . G5 . . . | F5 . . . A5 . . . C6 . . . A5 . . ."_qs;
    TDemoSource d = ParseDemoSource(source, [](const QString&) { return std::nullopt; });
    for (int r = 0; r < 192; r += 8) d.Song.Grid.SetCells(5, r + 5, u"60"_qs);
    EXPECT_EQ(test::TDemoReading(d.Song).Figures().SwingFlams, 24 + 3);  // the picking's four a bar, the melody's G5 in bars 1, 3 and 5
    for (int r = 0; r < 192; r += 8) d.Song.Grid.SetCells(6, r + 4, u"60"_qs);
    EXPECT_EQ(test::TDemoReading(d.Song).Figures().SwingFlams, 0);
  }

  // The bass's E rings a beat into F major.
  const test::TDemoFigures late = figures(6, u"track 4 33 90 notes C2 . . . . . . . E2 . . . . . . . | . . . . F2 . . . . . . . C2 . . ."_qs);
  EXPECT_EQ(late.BassOnStart, 3);
  EXPECT_EQ(late.BassRubSteps, 3 * 4);
  // No C in the bass.
  EXPECT_FALSE(figures(6, u"track 4 33 90 notes E2 . . . . . . . G2 . . . . . . . | F2 . . . . . . . A2 . . . . . . ."_qs).Tonic);
  // An upright below E1, a guitar at C6, a close triad on C2.
  EXPECT_EQ(figures(6, u"track 4 33 90 notes C1 . . . . . . . G2 . . . . . . . | F2 . . . . . . . C2 . . . . . . ."_qs).RangeFaults, 3);
  EXPECT_EQ(figures(4, u"track 2 25 80 notes C3 . G3 . E3 . G3 . C3 . G3 . E3 . C6 . | F2 . C3 . A2 . C3 . F2 . C3 . A2 . C3 ."_qs).RangeFaults, 3);
  EXPECT_EQ(figures(5, u"track 3 1 60 notes C2 . . . . . . . C3 . . . . . . . | F3 . . . . . . . F3 . . . . . . ."_qs).RangeFaults, 3);
  // The melody an octave under the picking and the chords.
  EXPECT_LT(figures(3, u"track 1 1 100 notes C3 . . . E3 . . . G3 . . . E3 . . . | C3 . . . F3 . . . A3 . . . F3 . . ."_qs).MelodyTopPercent(), 50);
  // The picking plays A minor over the C major strum: the A and its beats.
  EXPECT_EQ(figures(4, u"track 2 25 80 notes A2 . E3 . A2 . C3 . C3 . G3 . E3 . G3 . | F2 . C3 . A2 . C3 . F2 . C3 . A2 . C3 ."_qs).TwoHarmonySteps, 3 * 8);
  // One bar of accompaniment.
  QStringList still = good;
  for (int line = 4; line <= 6; ++line) still[line] = still[line].section(u" | "_qs, 0, 0);
  const TDemoSource one = ParseDemoSource(still, [](const QString&) { return std::nullopt; });
  EXPECT_FALSE(test::TDemoReading(one.Song).Figures().AccompanimentChanges);
}

// The guide the Help button opens: a PDF of a few illustrated pages.
TEST(DemoLibraryTest, QuickStartGuideIsInTheProgramFolder) {
  QFile pdf(ProgramFolderOfTests() + u"/CantivaQuickStart.pdf"_qs);
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  const QByteArray bytes = pdf.readAll();
  EXPECT_TRUE(bytes.startsWith("%PDF-"));
  EXPECT_GE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 2);
  EXPECT_GE(bytes.count("/Subtype /Image"), 4);  // the window and its panels
}

// A source the tool cannot make a song of names its line and fault.
TEST(DemoSourceTest, MalformedSourcesNameTheLineAndTheFault) {
  TProjectData beat;
  beat.Grid.SetCells(4, 0, u"1"_qs);
  const TBeatLookup beats = [&](const QString& name) -> std::optional<TProjectData> {
    if (name == u"BasicRock"_qs) return beat;
    return std::nullopt;
  };
  const struct {
    QString line;
    QString fault;
  } cases[] = {
      {u"root H3"_qs, u"root \"H3\""_qs},
      {u"root C9"_qs, u"root \"C9\""_qs},
      {u"key dorian"_qs, u"key \"dorian\""_qs},
      {u"tempo 200"_qs, u"tempo \"200\""_qs},
      {u"width 2"_qs, u"width \"2\""_qs},
      {u"beat NoSuchBeat"_qs, u"no beat \"NoSuchBeat\""_qs},
      {u"track 5 1 100 melody 3"_qs, u"track \"5\""_qs},
      {u"track 1 0 100 melody 3"_qs, u"instrument \"0\""_qs},
      {u"track 1 1 127 melody 3"_qs, u"volume \"127\""_qs},
      {u"track 2 1 100 melody 3"_qs, u"track 2 takes \"pick\" or \"notes\""_qs},
      {u"track 1 1 100 notes C4 . . . | D4"_qs, u"bar 1 has 4 cells"_qs},
      {u"track 1 1 100 notes Q4 . . . . . . . . . . . . . . ."_qs, u"\"Q4\", not a note"_qs},
      {u"track 3 1 100 notes C5 . . . . . . . . . . . . . . ."_qs, u"above C4"_qs},
      {u"track 2 1 100 pick 3 5"_qs, u"expected: track 2"_qs},
      {u"track 4 34 100 bass 9"_qs, u"track 4 is given twice"_qs},
      {u"swing 60"_qs, u"unknown setting \"swing\""_qs},
  };
  for (const auto& c : cases) {
    const TDemoSource d = ParseDemoSource({u"# header"_qs, u"tempo 90"_qs, u"track 4 34 100 bass 1"_qs, c.line,
                                           u"root C3"_qs},
                                          beats);
    EXPECT_FALSE(d.Ok()) << c.line.toStdString();
    EXPECT_EQ(d.ErrorLine, 4) << c.line.toStdString();
    EXPECT_TRUE(d.Error.contains(c.fault)) << c.line.toStdString() << " -> " << d.Error.toStdString();
  }
  const TDemoSource noRoot = ParseDemoSource({u"tempo 90"_qs, u"track 4 34 100 bass 1"_qs}, beats);
  EXPECT_EQ(noRoot.Error, u"no root given"_qs);
  EXPECT_EQ(noRoot.ErrorLine, 0);
}

// Settings, hand-written lines, a beat scaled, and the fitted parts agreeing.
TEST(DemoSourceTest, SettingsNotesBeatAndFittedChords) {
  TProjectData beat;
  beat.Grid.SetCells(4, 0, u"1"_qs);
  beat.TrackVol[4] = -100;
  beat.DrumKey[0] = 9;
  const TBeatLookup beats = [&](const QString&) -> std::optional<TProjectData> { return beat; };
  const QStringList source = {
      u"root A2"_qs, u"key minor"_qs, u"tempo 96"_qs, u"width 9"_qs, u"density 7"_qs, u"length 2"_qs,
      u"beat Basic Hip Hop"_qs, u"drums 75"_qs, u"fit"_qs,
      u"track 1 74 90 notes A3 . C4 . E4 . . . Bb3 . F#3 . G3 . . . | %  # a comment"_qs,
      u"track 2 25 80 pick 7"_qs, u"track 3 1 60 chord 8"_qs, u"track 4 34 110 bass 9"_qs};
  const TDemoSource d = ParseDemoSource(source, beats);
  ASSERT_TRUE(d.Ok()) << d.Error.toStdString();
  const TProjectData& s = d.Song;
  EXPECT_EQ(s.RootIndex, 45 - 12);
  EXPECT_EQ(s.Key, 1);
  EXPECT_EQ(s.Tempo, 96.0f);
  EXPECT_EQ(s.Width, 9);
  EXPECT_EQ(s.Density, 7);
  EXPECT_EQ(s.PlayLength, 2);
  EXPECT_EQ(s.Instr, (std::array<int, 4>{73, 24, 0, 33}));
  EXPECT_EQ(s.TrackVol[0], -90);
  EXPECT_EQ(s.TrackVol[4], -75);
  EXPECT_EQ(s.DrumKey[0], 9);
  EXPECT_EQ(s.Grid.Cells(4, 0), u"1"_qs);
  EXPECT_EQ(d.Beat, u"Basic Hip Hop"_qs);
  EXPECT_EQ(s.Grid.Cells(0, 0), u"57"_qs);
  EXPECT_EQ(s.Grid.Cells(0, 1), u"0"_qs);
  EXPECT_EQ(s.Grid.Cells(0, 16), u"57"_qs);
  EXPECT_EQ(s.Grid.Cells(0, 10), u"54"_qs);  // F#3: sharps after the octave too ("F3#")
  EXPECT_EQ(*NoteByName(u"F3#"_qs), 54);
  EXPECT_EQ(*NoteByName(u"Bb2"_qs), 46);
  EXPECT_EQ(*NoteByName(u"C3"_qs), 48);

  // Each chord of the chord track shares tones with the picking group under
  // it; the hand-written melody stays as written.
  for (int r = 0; r < 96; ++r) {
    const int chord = s.Grid.Cells(2, r).toInt();
    if (chord == 0) continue;
    const int pcs[] = {chord % 12, (chord + 3) % 12, (chord + 7) % 12};
    int shared = 0;
    for (int i = 4 * (r / 4) % 16; i < 4 * (r / 4) % 16 + 4; ++i) {
      const int n = s.Grid.Cells(1, i).toInt();
      if (n != 0) shared += std::find(std::begin(pcs), std::end(pcs), n % 12) != std::end(pcs);
    }
    EXPECT_GT(shared, 0) << "row " << r;
  }
  EXPECT_EQ(s.Roots[1], 45);  // the chord generator's Root3 for A2
  // The same source makes the same song.
  const TDemoSource again = ParseDemoSource(source, beats);
  EXPECT_EQ(again.Song, s);
}

// Fitted to hand-written chords and bass, a generated melody holds no note a
// semitone from the strums, passes none a semitone from the bass and goes up
// by octaves from under the chords until it is the top voice.
TEST(DemoSourceTest, FittedMelodyLeadsOverHandWrittenChords) {
  const QStringList source = {
      u"root C3"_qs, u"key major"_qs, u"tempo 100"_qs, u"width 12"_qs, u"density 12"_qs, u"fit"_qs,
      u"track 1 1 100 melody 3202"_qs,
      u"track 3 1 60 notes F3 . . . . . . . F3 . . . . . . . | G3 . . . . . . . G3 . . . . . . . | C4 . . . . . . . C4 . . . . . . ."_qs,
      u"track 4 33 90 notes F2 . . . C3 . . . F2 . . . A2 . . . | G2 . . . D3 . . . G2 . . . B2 . . . | C2 . . . G2 . . . E2 . . . C2 . . ."_qs};
  const TDemoSource d = ParseDemoSource(source, [](const QString&) { return std::nullopt; });
  ASSERT_TRUE(d.Ok()) << d.Error.toStdString();
  const test::TDemoReading read(d.Song);
  const test::TDemoFigures f = read.Figures();
  EXPECT_GE(f.MelodyTopPercent(), 80);
  EXPECT_EQ(f.BassRubSteps, 0);
  EXPECT_EQ(f.MelodyLeaps, 0);
  for (int r = 0; r < 96; ++r) {
    const int m = read.Cell(1, r);
    if (m == 0 || read.Cell(1, r + 1) == 0) continue;  // held notes only
    for (int pc = 0; pc < 12; ++pc) EXPECT_FALSE(read.Chord(r).Pcs[pc] && test::Semitone(m, pc)) << "row " << r;
  }

  // Under a shuffle hi-hat the same melody keeps off its straight "and"s and
  // keeps its tune on the beats.
  TProjectData shuffle;
  for (int r = 0; r < 192; r += 8) shuffle.Grid.SetCells(5, r + 5, u"60"_qs);
  QStringList swung = source;
  swung.append(u"beat Shuffle"_qs);
  const TDemoSource s = ParseDemoSource(swung, [&](const QString&) { return shuffle; });
  ASSERT_TRUE(s.Ok()) << s.Error.toStdString();
  const test::TDemoFigures sf = test::TDemoReading(s.Song).Figures();
  EXPECT_EQ(sf.SwingFlams, 0);
  EXPECT_GE(sf.MelodySteps, 48);
  int notes = 0;
  for (int r = 0; r < 96; ++r) notes += s.Song.Grid.Cells(0, r) != u"0"_qs;
  EXPECT_GE(notes, 12);
}

}  // namespace
}  // namespace cantiva
