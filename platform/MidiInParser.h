#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/MidiInBackend.h"

namespace cantiva {

// Turns the bytes a device sends into what an input sink takes: whole short
// messages with running status expanded, real-time bytes at once (also in
// the middle of a message), System Exclusive data in pieces of at most
// kSysExBufferSize bytes. Data bytes without a status are dropped.
class TMidiInParser {
public:
  TMidiInParser();
  void Feed(const uint8_t* data, size_t count, IMidiInSink& sink, int instance);
  // Forgets a message in progress and the running status.
  void Reset();

private:
  void FlushSysEx(IMidiInSink& sink, int instance);

  uint8_t fStatus = 0;  // the running status, 0 for none
  uint8_t fData[2] = {0, 0};
  int fHave = 0, fNeed = 0;
  bool fInSysEx = false;
  std::vector<uint8_t> fSysEx;
};

}  // namespace cantiva
