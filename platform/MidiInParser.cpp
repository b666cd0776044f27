/*
 * Turns raw device bytes into sink calls, keeping its state between Feed calls so that a message
 * split across two buffers is completed by the next one. Real-time bytes go straight out, data
 * bytes fill either the System Exclusive buffer or the two short-message slots, and each other
 * status byte ends any System Exclusive message and starts a new message whose length
 * ShortMessageLength gives.
 */
#include "platform/MidiInParser.h"

#include "platform/AlsaMidiOut.h"

namespace cantiva {

TMidiInParser::TMidiInParser() { fSysEx.reserve(kSysExBufferSize); }

void TMidiInParser::Reset() {
  fStatus = 0;
  fHave = fNeed = 0;
  fInSysEx = false;
  fSysEx.clear();
}

void TMidiInParser::FlushSysEx(IMidiInSink& sink, int instance) {
  if (!fSysEx.empty()) sink.LongData(instance, fSysEx.data(), fSysEx.size());
  fSysEx.clear();
}

void TMidiInParser::Feed(const uint8_t* data, size_t count, IMidiInSink& sink, int instance) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = data[i];
    if (b >= 0xF8) {  // real time: passed on at once, nothing else changes
      sink.ShortData(instance, b);
      continue;
    }
    if (b < 0x80) {
      if (fInSysEx) {
        fSysEx.push_back(b);
        // A full buffer goes out as one piece and collecting goes on, so a long message arrives as
        // several full pieces and then a shorter last one.
        if (fSysEx.size() == kSysExBufferSize) FlushSysEx(sink, instance);
      } else if (fStatus != 0) {
        fData[fHave++] = b;
        if (fHave == fNeed) {
          // Example: bytes 0x90 0x3C 0x64 are packed as 0x643C90, the status in the lowest byte.
          sink.ShortData(instance, uint32_t(fStatus) | uint32_t(fData[0]) << 8 |
                                       (fNeed == 2 ? uint32_t(fData[1]) << 16 : 0u));
          // The status stays set, so under running status the next data bytes form another message
          // of the same kind.
          fHave = 0;
          if (fStatus >= 0xF0) fStatus = 0;  // system common messages set no running status
        }
      }
      continue;
    }
    // A status byte ends a System Exclusive message in progress.
    if (fInSysEx) {
      fInSysEx = false;
      if (b == 0xF7) {
        fSysEx.push_back(b);
        FlushSysEx(sink, instance);
        continue;
      }
      // Any other status byte ends the message: its data goes out without 0xF7, and the byte is
      // then handled as a new status below.
      FlushSysEx(sink, instance);
    }
    fHave = 0;
    fStatus = 0;
    if (b == 0xF0) {
      fInSysEx = true;
      fSysEx.push_back(b);
      continue;
    }
    const int length = ShortMessageLength(b);
    // A one-byte message goes out at once; for a length of 0 or less no status is kept, so the
    // data bytes after it are dropped.
    if (length == 1) {
      sink.ShortData(instance, b);
    } else if (length > 1) {
      fStatus = b;
      fNeed = length - 1;
    }
  }
}

}  // namespace cantiva
