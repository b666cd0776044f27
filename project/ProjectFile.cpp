/*
 * Reads and writes the fixed 1603-line project file and checks what a load may apply. ProjectLines
 * writes values in the order the line constants give ParseProject and ParseBeat to read them, so
 * both sides must change together. The load functions fill the caller's buffer from the file,
 * parse its lines, and empty it when the content is refused; saving refills it from the song
 * first.
 */
#include "project/ProjectFile.h"

#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace cantiva {

namespace {

// Header layout: tag at 0, twelve track volumes at 8..19, instruments 20..23, drum keys 24..31,
// solo flags 33..44, mute flags 46..57, roots 59..61.
constexpr int RootLine = 1, KeyLine = 2, WidthLine = 3, DensLine = 4, PlayLine = 5;
constexpr int TempoLine = 6, AVolLine = 7, FirstVolLine = 8, FirstInstrLine = 20;
constexpr int FirstDrumLine = 24, SoloALine = 32, FirstSoloLine = 33, MuteALine = 45;
constexpr int FirstMuteLine = 46, FirstRootLine = 59;

const QString Zero = QStringLiteral("0");
const QString One = QStringLiteral("1");

bool HasFrame(const QStringList& lines) {
  return lines.size() == ProjLineCount && lines[0] == ProjFileTag;
}

// A whole decimal number within lo..hi.
std::optional<int> Whole(const QString& s, int lo, int hi) {
  bool ok = false;
  const int v = s.toInt(&ok, 10);
  if (!ok || v < lo || v > hi) return std::nullopt;
  return v;
}

// Decimal digits only, 0..MaxMelodicCell: the step clock turns these cells
// into bytes on its own thread.
bool IsMelodicCell(const QString& s) {
  if (s.isEmpty()) return false;
  int v = 0;
  for (const QChar c : s) {
    if (c < u'0' || c > u'9') return false;
    // Checking after each digit keeps v at most 255 before the next multiply, so long text cannot
    // overflow; signs, spaces and an empty cell are refused, while "007" passes.
    v = v * 10 + (c.unicode() - u'0');
    if (v > MaxMelodicCell) return false;
  }
  return true;
}

// N consecutive lines of whole numbers within lo..hi.
template <size_t N>
bool ReadNumbers(const QStringList& lines, int firstLine, int lo, int hi, std::array<int, N>& out) {
  for (size_t i = 0; i < N; ++i) {
    const auto v = Whole(lines[firstLine + int(i)], lo, hi);
    if (!v) return false;
    out[i] = *v;
  }
  return true;
}

void ReadCells(const QStringList& lines, int track, TStrGrid::TColumn& col) {
  // Rows the track does not store stay "0", so tracks 1-4 and 9-12 fill only rows 0..95.
  col.fill(Zero);
  for (int r = 0; r < StoredRows(track); ++r) col[r] = lines[CellLine(track, r)];
}

}  // namespace

int CellLine(int track, int row) {
  if (track <= 4) return FirstCellLine + 96 * (track - 1) + row;
  if (track <= 8) return FirstDrumCellLine + 192 * (track - 5) + row;
  return FirstDrumCellLine + 4 * 192 + 96 * (track - 9) + row;
}

QString TempoText(float tempo) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, tempo, std::chars_format::fixed);
  // to_chars writes no terminating null, so the text is taken by the length it reports.
  return QString::fromLatin1(buf, r.ptr - buf);
}

std::optional<float> ParseTempo(const QString& line) {
  QString s = line;
  s.replace(u',', u'.');
  bool ok = false;
  const double v = s.toDouble(&ok);
  // The comma turns "92,5" into 92.5; infinities and NaN are refused, and finite values are
  // clamped, so "10" gives 20.
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return static_cast<float>(std::clamp(v, double(MinTempo), double(MaxTempo)));
}

QStringList ProjectLines(const TProjectData& d) {
  QStringList l;
  l.reserve(ProjLineCount);
  const auto num = [&](int v) { l.append(QString::number(v)); };
  const auto flag = [&](bool b) { l.append(b ? One : Zero); };
  l.append(ProjFileTag);
  num(d.RootIndex);
  num(d.Key);
  num(d.Width);
  num(d.Density);
  num(d.PlayLength);
  l.append(TempoText(d.Tempo));
  num(d.AVol);
  for (int v : d.TrackVol) num(v);
  for (int v : d.Instr) num(v);
  for (int v : d.DrumKey) num(v);
  flag(d.SoloA);
  for (bool b : d.Solo) flag(b);
  flag(d.MuteA);
  for (bool b : d.Mute) flag(b);
  l.append(d.BackingFile);
  for (int v : d.Roots) num(v);
  l.append(Zero);
  for (int t = 1; t <= 12; ++t)
    for (int r = 0; r < StoredRows(t); ++r) l.append(d.Grid.Cells(t - 1, r));
  for (int i = 0; i < 4; ++i) l.append(Zero);
  return l;
}

std::optional<TProjectData> ParseProject(const QStringList& lines) {
  if (!HasFrame(lines)) return std::nullopt;
  // Only the cells of tracks 1-4 are checked as note bytes; drum cells are taken as text.
  for (int i = FirstCellLine; i < FirstDrumCellLine; ++i)
    if (!IsMelodicCell(lines[i])) return std::nullopt;

  TProjectData d;
  const auto whole = [&](int line, int lo, int hi, int& out) {
    const auto v = Whole(lines[line], lo, hi);
    if (v) out = *v;
    return v.has_value();
  };
  // The first value out of range ends the parse, and the partly filled data is dropped.
  if (!whole(RootLine, 0, 96, d.RootIndex) || !whole(KeyLine, 0, 1, d.Key) ||
      !whole(WidthLine, 3, 17, d.Width) || !whole(DensLine, 1, 40, d.Density) ||
      !whole(PlayLine, 0, MaxPlayLength, d.PlayLength) || !whole(AVolLine, 0, 10000, d.AVol) ||
      !ReadNumbers(lines, FirstVolLine, -126, 0, d.TrackVol) ||
      !ReadNumbers(lines, FirstInstrLine, 0, 127, d.Instr) ||
      !ReadNumbers(lines, FirstDrumLine, 0, 60, d.DrumKey))
    return std::nullopt;

  // Only the exact text "0" keeps the "no tempo" value; "0.0" goes through ParseTempo and is
  // clamped to 20.
  if (lines[TempoLine] == Zero) {
    d.Tempo = 0;
  } else {
    const auto t = ParseTempo(lines[TempoLine]);
    if (!t) return std::nullopt;
    d.Tempo = *t;
  }

  // Lines no load applies: taken as far as they read, never a reason to refuse.
  d.SoloA = lines[SoloALine] == One;
  d.MuteA = lines[MuteALine] == One;
  for (int i = 0; i < 12; ++i) {
    // Only the text "1" sets a flag; any other text reads as off.
    d.Solo[i] = lines[FirstSoloLine + i] == One;
    d.Mute[i] = lines[FirstMuteLine + i] == One;
  }
  for (int i = 0; i < 3; ++i) {
    bool ok = false;
    const int v = lines[FirstRootLine + i].toInt(&ok);
    // A root that is not a number keeps its default; any integer is kept.
    if (ok) d.Roots[i] = v;
  }

  d.BackingFile = lines[BackingFileLine];
  for (int t = 1; t <= 12; ++t) {
    TStrGrid::TColumn col;
    ReadCells(lines, t, col);
    d.Grid.SetColumn(t - 1, col);
  }
  return d;
}

std::optional<TBeatData> ParseBeat(const QStringList& lines) {
  if (!HasFrame(lines)) return std::nullopt;
  TBeatData b;
  if (!ReadNumbers(lines, FirstVolLine + 4, -126, 0, b.TrackVol) ||
      !ReadNumbers(lines, FirstDrumLine, 0, 60, b.DrumKey))
    return std::nullopt;
  for (int t = 5; t <= 12; ++t) ReadCells(lines, t, b.Cells[t - 5]);
  return b;
}

TProjectLoad LoadProject(TProjBuffer& buffer, const QString& path) {
  TProjectLoad res;
  const TTextRead r = buffer.LoadFromFile(path);
  // A read error keeps the buffer and reports the system's reason; any other read status that is
  // not Ok is refused like unparsable content.
  if (r.Status == TTextReadStatus::ReadError) {
    res.Status = TLoadStatus::ReadError;
    res.ErrorText = r.ErrorText;
    return res;
  }
  auto d = r.Status == TTextReadStatus::Ok ? ParseProject(buffer.Lines()) : std::nullopt;
  if (!d) {
    buffer.Clear();
    res.ErrorText = TxtInvalidProjFile;
    return res;
  }
  res.Status = TLoadStatus::Loaded;
  res.Data = std::move(*d);
  return res;
}

TBeatLoad LoadBeatFile(TProjBuffer& buffer, const QString& path) {
  TBeatLoad res;
  const TTextRead r = buffer.LoadFromFile(path);
  if (r.Status == TTextReadStatus::ReadError) {
    res.Status = TLoadStatus::ReadError;
    res.ErrorText = r.ErrorText;
    return res;
  }
  auto b = r.Status == TTextReadStatus::Ok ? ParseBeat(buffer.Lines()) : std::nullopt;
  if (!b) {
    buffer.Clear();
    res.ErrorText = TxtInvalidProjFile;
    return res;
  }
  res.Status = TLoadStatus::Loaded;
  res.Data = std::move(*b);
  return res;
}

TTextWrite SaveProject(TProjBuffer& buffer, const TProjectData& d, const QString& path) {
  const QString& f = d.BackingFile;
  // A line break would split the name over two lines and shift every later line, so the file would
  // not read back; the check precedes SetLines, leaving the buffer unchanged on refusal.
  if (f.contains(u'\r') || f.contains(u'\n') || f.contains(QChar(0)))
    return {false, QStringLiteral("Cannot save project \"%1\": the backing file name "
                                  "holds a line break.")
                       .arg(path)};
  buffer.SetLines(ProjectLines(d));
  return buffer.SaveToFile(path);
}

bool CheckCellUsed(const TStrGrid& grid) {
  for (int t = 1; t <= 12; ++t)
    for (int r = 0; r < StoredRows(t); ++r)
      if (grid.Cells(t - 1, r) != Zero) return true;
  return false;
}

TBackingCheck CheckBackingFile(const QString& line, QString& ext) {
  // Clearing first leaves ext empty for None and NotFound; a name without a point also leaves it
  // empty and ends as BadFormat.
  ext.clear();
  if (line.isEmpty() || line == Zero) return TBackingCheck::None;
  const QFileInfo fi(line);
  if (!fi.isFile()) return TBackingCheck::NotFound;
  const QString name = fi.fileName();
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot >= 0) ext = name.mid(dot).toLower();
  static const QStringList accepted = {QStringLiteral(".wav"), QStringLiteral(".wave"),
                                       QStringLiteral(".wma"), QStringLiteral(".mp3"),
                                       QStringLiteral(".ogg")};
  return accepted.contains(ext) ? TBackingCheck::Ok : TBackingCheck::BadFormat;
}

}  // namespace cantiva
