#pragma once
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

#include "platform/Paths.h"
#include "project/TextFile.h"

namespace cantiva {

// The settings file: 42 lines, one value a line, kept between runs.
constexpr int PropFileLineCount = 42;
inline const QString PropFileTag = QStringLiteral("Cantiva1PropFile");

// Line numbers, counted from 0 as in the working copy LBoxProp.
enum TPropLine : int {
  PropLineTag = 0,
  PropLineMIn1 = 1,  // 1..10: CheckBoxMIn1..CheckBoxMIn10
  PropLineMOut = 11,
  PropLineInstrTr1 = 12,  // 12..15: CBoxInstrTr1..CBoxInstrTr4
  PropLineChannel = 16,
  PropLineSRate = 17,
  PropLineBits = 18,
  PropLineFormat = 19,
  PropLinePlay = 20,
  PropLineRec = 21,
  PropLineStyle = 22,
  PropLineMaximized = 23,
};

// What the settings file holds, named after the main window's controls that
// the values come from. The defaults are those of a first run.
struct TPropSettings {
  std::array<bool, 11> CheckBoxMIn{};  // [1..10]: the MIDI input is checked
  int32_t CBoxMOut = 0;                // MIDI output device number
  // [1..4]: General MIDI program of the track's instrument
  std::array<int32_t, 5> CBoxInstrTr = {0, 1, 25, 24, 33};
  int32_t SpinBoxCh = 1;  // channel of the last channel set-up (not applied at start)
  int32_t CBoxSRate = 2;  // 0..3: 11025, 44100, 48000, 96000 Hz
  int32_t CBoxBits = 2;   // 0..3: 8, 16, 24, 32 bits
  // The WaveFile button is pressed: line 19 "0". On reading, only "0" means
  // WAV; any other text means Ogg Vorbis.
  bool SpBtnWave = true;
  int32_t CBoxPlay = 0;    // playback device index
  int32_t CBoxRec = 0;     // capture device index, -1 when there is none
  int32_t CBoxStyle = 0;   // 0..5
  bool Maximized = false;  // not applied at start

  bool operator==(const TPropSettings&) const = default;
};

// The 42 lines that stand for the settings.
QStringList PropFileLines(const TPropSettings& s);

// A whole decimal number, optionally signed, within the 32-bit signed range;
// nothing else on the line.
std::optional<int32_t> PropNumber(const QString& line);

// Exactly 42 lines, line 0 "Cantiva1PropFile" (case counts), and a number on
// every line that start-up reads as one (11 to 15, 17, 18, 20 to 22). The
// other lines may hold anything.
bool IsValidPropFile(const QStringList& lines);

// The settings of valid lines. Lines 16 and 23, which start-up does not read,
// keep their defaults when they hold no number.
TPropSettings PropSettingsFromLines(const QStringList& lines);

struct TPropRead {
  bool FirstRun = true;   // the file was missing or invalid
  TPropSettings Settings;  // the file's, or the defaults on a first run
};

// Reading at the first showing: the file goes into LBoxProp. A missing or
// invalid file is a first run: an existing file is deleted and LBoxProp gets
// the default lines, which are written only by the next save.
TPropRead ReadPropFile(TTextBuffer& LBoxProp, const TPaths& paths);

enum class TPropWriteStatus { Written, NoFolder, Failed };

struct TPropWrite {
  TPropWriteStatus Status = TPropWriteStatus::Failed;
  QString ErrorText;  // for Failed, the system's reason
};

// Rebuilds LBoxProp from the settings and, when the settings folder exists,
// saves it in the encoding of the file last read, replacing the old file in
// one step; a failed save leaves the old file as it was.
TPropWrite SavePropFile(TTextBuffer& LBoxProp, const TPropSettings& s, const TPaths& paths);

// The index a settings number selects in a list of count entries: the number
// when it names an entry, otherwise none (the list keeps what it holds).
std::optional<int> PropIndex(int32_t value, int count);

// A device line of the working copy (20 playback, 21 capture) against the
// current device list: "-1" becomes "0" when the list has devices; the result
// is the index to select, none when the line names no device of the list.
std::optional<int> TakePropDeviceLine(TTextBuffer& LBoxProp, int line, int count);

// Changes one line of the working copy in memory (the record format and
// device lines); an index outside the lines does nothing.
void SetPropLine(TTextBuffer& LBoxProp, int line, const QString& text);

}  // namespace cantiva
