/*
 * Converts between TPropSettings and the 42 lines of the settings file, and checks those lines.
 * LBoxProp is the working copy in between. ReadPropFile loads the file into LBoxProp, checks it
 * with IsValidPropFile and parses it with PropSettingsFromLines, or falls back to the defaults.
 * SavePropFile rebuilds LBoxProp and writes it to disk. TakePropDeviceLine and SetPropLine edit
 * LBoxProp only in memory, so their changes reach the file at the next save.
 */
#include "app/PropFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <limits>

namespace cantiva {

namespace {

QString Num(int32_t v) { return QString::number(v); }

// The lines that start-up reads as numbers.
constexpr std::array<int, 10> NumberLines = {11, 12, 13, 14, 15, 17, 18, 20, 21, 22};

}  // namespace

QStringList PropFileLines(const TPropSettings& s) {
  QStringList l;
  l.reserve(PropFileLineCount);
  l << PropFileTag;
  // Reading counts only "1" as checked.
  for (int k = 1; k <= 10; ++k) l << (s.CheckBoxMIn[k] ? u"1"_qs : u"0"_qs);
  l << Num(s.CBoxMOut);
  for (int t = 1; t <= 4; ++t) l << Num(s.CBoxInstrTr[t]);
  l << Num(s.SpinBoxCh) << Num(s.CBoxSRate) << Num(s.CBoxBits);
  // The encoding is inverted: WAV writes "0" and Ogg writes "1".
  l << (s.SpBtnWave ? u"0"_qs : u"1"_qs);
  l << Num(s.CBoxPlay) << Num(s.CBoxRec) << Num(s.CBoxStyle);
  l << (s.Maximized ? u"2"_qs : u"0"_qs);
  for (int i = 24; i <= 27; ++i) l << u"0"_qs;
  for (int i = 28; i <= 37; ++i) l << u"30"_qs;
  for (int i = 38; i <= 41; ++i) l << u"0"_qs;
  return l;
}

std::optional<int32_t> PropNumber(const QString& line) {
  qsizetype i = 0;
  bool negative = false;
  if (i < line.size() && (line[i] == u'+' || line[i] == u'-')) {
    negative = line[i] == u'-';
    ++i;
  }
  // An empty line, or a sign with no digits, is rejected.
  if (i == line.size()) return std::nullopt;
  // Magnitudes up to 2^31 fit; the sign decides whether the last one does.
  int64_t v = 0;
  for (; i < line.size(); ++i) {
    const char16_t c = line[i].unicode();
    if (c < u'0' || c > u'9') return std::nullopt;
    v = v * 10 + (c - u'0');
    // The cap of 2^31 lets "-2147483648" through and keeps v far from int64 overflow.
    if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1) return std::nullopt;
  }
  if (negative) v = -v;
  // "2147483648" fails here, while its negative passes.
  if (v > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return int32_t(v);
}

bool IsValidPropFile(const QStringList& lines) {
  if (lines.size() != PropFileLineCount || lines[0] != PropFileTag) return false;
  for (const int i : NumberLines)
    if (!PropNumber(lines[i])) return false;
  return true;
}

TPropSettings PropSettingsFromLines(const QStringList& lines) {
  TPropSettings s;
  // A wrong line count yields the defaults unchanged.
  if (lines.size() != PropFileLineCount) return s;
  const auto num = [&](int i, int32_t fallback) { return PropNumber(lines[i]).value_or(fallback); };
  for (int k = 1; k <= 10; ++k) s.CheckBoxMIn[k] = lines[PropLineMIn1 + k - 1] == u"1"_qs;
  s.CBoxMOut = num(PropLineMOut, s.CBoxMOut);
  for (int t = 1; t <= 4; ++t) s.CBoxInstrTr[t] = num(PropLineInstrTr1 + t - 1, s.CBoxInstrTr[t]);
  s.SpinBoxCh = num(PropLineChannel, s.SpinBoxCh);
  s.CBoxSRate = num(PropLineSRate, s.CBoxSRate);
  s.CBoxBits = num(PropLineBits, s.CBoxBits);
  s.SpBtnWave = lines[PropLineFormat] == u"0"_qs;
  s.CBoxPlay = num(PropLinePlay, s.CBoxPlay);
  s.CBoxRec = num(PropLineRec, s.CBoxRec);
  s.CBoxStyle = num(PropLineStyle, s.CBoxStyle);
  s.Maximized = lines[PropLineMaximized] == u"2"_qs;
  return s;
}

TPropRead ReadPropFile(TTextBuffer& LBoxProp, const TPaths& paths) {
  const QString path = paths.SettingsFile();
  LBoxProp.Clear();
  const QFileInfo info(path);
  if (info.exists()) LBoxProp.LoadFromFile(path);
  if (IsValidPropFile(LBoxProp.Lines())) return {false, PropSettingsFromLines(LBoxProp.Lines())};

  // An unreadable or invalid file is dropped, so the next save starts afresh.
  if (info.exists() || info.isSymLink()) QFile::remove(path);
  const TPropSettings defaults;
  LBoxProp.SetLines(PropFileLines(defaults));
  return {true, defaults};
}

TPropWrite SavePropFile(TTextBuffer& LBoxProp, const TPropSettings& s, const TPaths& paths) {
  LBoxProp.SetLines(PropFileLines(s));
  // LBoxProp is rebuilt even when no folder exists, so the working copy always matches the
  // settings.
  if (!QFileInfo(paths.SettingsDir).isDir()) return {TPropWriteStatus::NoFolder, {}};
  const TTextWrite w = LBoxProp.SaveToFile(paths.SettingsFile());
  if (!w.Ok) return {TPropWriteStatus::Failed, w.ErrorText};
  return {TPropWriteStatus::Written, {}};
}

std::optional<int> PropIndex(int32_t value, int count) {
  if (value < 0 || value >= count) return std::nullopt;
  return int(value);
}

std::optional<int> TakePropDeviceLine(TTextBuffer& LBoxProp, int line, int count) {
  if (line < 0 || line >= LBoxProp.Count()) return std::nullopt;
  std::optional<int32_t> v = PropNumber(LBoxProp.Line(line));
  if (!v) return std::nullopt;
  // With no devices, "-1" stays as it is and PropIndex rejects it.
  if (*v == -1 && count > 0) {
    SetPropLine(LBoxProp, line, u"0"_qs);
    v = 0;
  }
  // For example, "3" against a count of 2 gives none.
  return PropIndex(*v, count);
}

void SetPropLine(TTextBuffer& LBoxProp, int line, const QString& text) {
  if (line < 0 || line >= LBoxProp.Count()) return;
  QStringList lines = LBoxProp.Lines();
  lines[line] = text;
  LBoxProp.SetLines(std::move(lines));
}

}  // namespace cantiva
