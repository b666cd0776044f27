#pragma once

// The message texts of the MIDI layer (Windows resource strings of UnitRes).
namespace cantiva::res {

inline constexpr char SInvalidMIDIChannel[] = "Invalid MIDI channel number (%d)";
// The encoder refuses a data byte above 127.
inline constexpr char SInvalidMIDIDataByte[] = "Invalid MIDI data byte (%d)";
inline constexpr char SUnknownMIDIOutError[] = "Unknown MIDI-Out error No. %d";
inline constexpr char SNoMidiOutBackend[] = "No MIDI output backend is installed";
inline constexpr char SListIndexError[] = "List index out of bounds (%u)";
inline constexpr char SFailedAnsiReplacementChar[] = "Failed to get ANSI replacement character";

// Pitch names of NoteName, sharps only.
inline constexpr const char* SNoteNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                               "F#", "G",  "G#", "A",  "A#", "B"};

}  // namespace cantiva::res
