#pragma once
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

#include "app/StrGrid.h"
#include "project/TextFile.h"

namespace cantiva {

// The project file: 1603 text lines, one value per line.
constexpr int ProjLineCount = 1603;
constexpr int BackingFileLine = 58;
constexpr int FirstCellLine = 63;
constexpr int FirstDrumCellLine = 447;   // track 5, row 0
constexpr int LastCellLine = 1598;       // track 12, row 95
constexpr int MaxPlayLength = 341;       // passes x 192 ticks must fit in 16 bits
constexpr float MinTempo = 20.0f, MaxTempo = 160.0f;
// A melodic cell is a note the step clock keeps in a byte; notes above 127
// are rests there, so the file may hold them.
constexpr int MaxMelodicCell = 255;

inline const QString ProjFileTag = QStringLiteral("CantivaProjectFile");
inline const QString TxtInvalidProjFile = QStringLiteral("Invalid project file!");
inline const QString TxtAudioNotFound = QStringLiteral("Audio file could not be found!");
inline const QString TxtInvalidAudioFormat = QStringLiteral("Invalid audio file format.");

// Rows of a track (1..12) that the file stores and the step clock plays.
constexpr int StoredRows(int track) { return (track >= 5 && track <= 8) ? 192 : 96; }
// Line of the cell of track (1..12), row r.
int CellLine(int track, int row);

// Every value of a project file, with the values of a new song.
struct TProjectData {
  int RootIndex = 36;  // "C3"
  int Key = 0;         // 0 Major, 1 Minor
  int Width = 17;
  int Density = 40;
  int PlayLength = 0;  // passes, 0 loops
  // 0 is "no tempo stored": a load then leaves the tempo at 80.
  float Tempo = 80.0f;
  int AVol = 2000;  // backing-file slider, 0 full level, 10000 silence
  // Track sliders: -126 (velocity 126) to 0.
  std::array<int, 12> TrackVol{-126, -126, -126, -126, -126, -126,
                               -126, -126, -126, -126, -126, -126};
  std::array<int, 4> Instr{1, 25, 24, 33};  // General MIDI programs
  std::array<int, 8> DrumKey{8, 15, 10, 11, 20, 13, 19, 22};  // key - 27
  bool SoloA = false;
  std::array<bool, 12> Solo{};
  bool MuteA = false;
  std::array<bool, 12> Mute{};
  QString BackingFile;  // empty: none
  std::array<int, 3> Roots{48, 36, 24};  // Root2..Root4
  // Cells as text; rows the file does not store are "0".
  TStrGrid Grid;

  bool operator==(const TProjectData&) const = default;
};

// What a beat load takes: volumes, keys and cells of tracks 5 to 12.
struct TBeatData {
  std::array<int, 8> TrackVol{};
  std::array<int, 8> DrumKey{};
  std::array<TStrGrid::TColumn, 8> Cells;  // rows 96..191 of tracks 9-12 are "0"
};

// The tempo as general floating-point text with a point: whole tempos without
// decimals, others with the shortest digits of their single-precision value.
QString TempoText(float tempo);
// '.' or ',' as separator; the result clamped to 20..160; nothing for text
// that is not a finite number.
std::optional<float> ParseTempo(const QString& line);

// The 1603 lines of a song. Values are written as they are.
QStringList ProjectLines(const TProjectData& d);

// A whole project, or nothing when the lines are not a valid project file:
// line count, tag, melodic cells, and every number a load applies in range.
std::optional<TProjectData> ParseProject(const QStringList& lines);
// The drum part alone; only the lines it takes are checked besides the line
// count and the tag.
std::optional<TBeatData> ParseBeat(const QStringList& lines);

enum class TLoadStatus { Loaded, Invalid, ReadError };

struct TProjectLoad {
  TLoadStatus Status = TLoadStatus::Invalid;
  QString ErrorText;  // ReadError: the system's reason; Invalid: TxtInvalidProjFile
  TProjectData Data;
};

struct TBeatLoad {
  TLoadStatus Status = TLoadStatus::Invalid;
  QString ErrorText;
  TBeatData Data;
};

// Reads the file into the buffer and checks it whole. An invalid file empties
// the buffer (its encoding stays, for the next save).
TProjectLoad LoadProject(TProjBuffer& buffer, const QString& path);
TBeatLoad LoadBeatFile(TProjBuffer& buffer, const QString& path);

// Fills the buffer with the song and writes it in the buffer's encoding.
// A backing-file name with a line break is refused before anything is written.
TTextWrite SaveProject(TProjBuffer& buffer, const TProjectData& d, const QString& path);

// True when a cell of the rows that play holds anything but "0".
bool CheckCellUsed(const TStrGrid& grid);

enum class TBackingCheck { None, NotFound, BadFormat, Ok };
// The backing-file line of a loaded project: none for "" and "0"; otherwise
// the file must exist and have an accepted extension. ext gets the lower-case
// extension from the last point of the file name.
TBackingCheck CheckBackingFile(const QString& line, QString& ext);

}  // namespace cantiva
