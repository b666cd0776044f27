#pragma once
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace cantiva {

// The system's MIDI input functions, as the device layer sees them. Every
// call returns 0 on success or a backend error code, whose text ErrorText
// gives ("" when the backend has none).
struct TMidiInCaps {
  QString ProductName;
};

// System Exclusive data reaches the device layer in pieces of at most this
// many bytes, as buffers of that size would bring it.
inline constexpr size_t kSysExBufferSize = 2048;

// Where an open port delivers what its device sends, on the backend's own
// thread; instance is the value given to Open.
class IMidiInSink {
public:
  virtual ~IMidiInSink() = default;
  // One whole short message (running status expanded), its status byte in
  // the lowest byte; real-time bytes (clock, active sensing) come alone.
  virtual void ShortData(int instance, uint32_t packed) = 0;
  // A piece of a System Exclusive message, 1 to kSysExBufferSize bytes.
  virtual void LongData(int instance, const uint8_t* data, size_t count) = 0;
};

class IMidiInPort {
public:
  // Closes the port. Once the destructor has returned, no call of this port
  // reaches the sink any more.
  virtual ~IMidiInPort() = default;
  virtual int Start() = 0;  // deliver from now on
  virtual int Stop() = 0;   // deliver nothing until the next Start
  virtual int Reset() = 0;  // stop, dropping a System Exclusive message in progress
};

class IMidiInBackend {
public:
  virtual ~IMidiInBackend() = default;
  virtual int NumDevs() = 0;
  virtual int GetDevCaps(int id, TMidiInCaps& caps) = 0;
  // Opens device id, stopped; the sink must outlive the port.
  virtual int Open(int id, IMidiInSink& sink, int instance, std::unique_ptr<IMidiInPort>& port) = 0;
  virtual QString ErrorText(int code) = 0;
};

}  // namespace cantiva
