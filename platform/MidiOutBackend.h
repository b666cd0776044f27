#pragma once
#include <QString>
#include <cstdint>
#include <memory>

namespace cantiva {

// The system's MIDI output functions, as the device layer sees them. Every
// call returns 0 on success or a backend error code, whose text ErrorText
// gives ("" when the backend has none).
struct TMidiOutCaps {
  QString ProductName;
  bool SupportsVolume = false;
};

class IMidiOutPort {
public:
  virtual ~IMidiOutPort() = default;  // closes the port
  // One packed short message: first byte in the lowest byte.
  virtual int ShortMsg(uint32_t packed) = 0;
  // A long message (4 bytes or more); returns once the bytes are sent.
  virtual int LongMsg(const uint8_t* data, size_t count) = 0;
  // Stereo volume: low word left, high word right.
  virtual int GetVolume(uint32_t& volume) = 0;
  virtual int SetVolume(uint32_t volume) = 0;
  // The backend's own words for the last failed call, when it has them
  // ("" otherwise: then the code's ErrorText stands).
  virtual QString LastErrorText() { return QString(); }
  // True while the device still prepares to sound (the built-in synth loads
  // its soundfont): it keeps what it is sent, and sounds no note yet.
  virtual bool Loading() { return false; }
  // Once Loading is over: 0 when the device sounds, else the code (its text
  // from ErrorText) of why it cannot; its sends then do nothing and succeed,
  // so that the one failure is said once, not by every send.
  virtual int LoadResult() { return 0; }
};

class IMidiOutBackend {
public:
  virtual ~IMidiOutBackend() = default;
  virtual int NumDevs() = 0;
  virtual int GetDevCaps(int id, TMidiOutCaps& caps) = 0;
  virtual int Open(int id, std::unique_ptr<IMidiOutPort>& port) = 0;
  virtual QString ErrorText(int code) = 0;
};

}  // namespace cantiva
