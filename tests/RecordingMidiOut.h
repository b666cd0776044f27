#pragma once
#include <chrono>
#include <mutex>
#include <vector>

#include "midi/UnitMIDI.h"
#include "platform/LiveSend.h"

namespace cantiva::test {

// An encoder that keeps every message it would put on the wire, with its time.
class TRecordingOut final : public TKvMIDIOut {
public:
  struct TMsg {
    std::vector<uint8_t> bytes;
    std::chrono::steady_clock::time_point time;
    bool live = false;  // sent in a TLiveSend scope
  };
  QString GetName() override { return QStringLiteral("Recording"); }
  std::vector<TMsg> Take() {
    std::lock_guard l(fLock);
    return std::exchange(fMsgs, {});
  }
  std::vector<TMsg> Messages() {
    std::lock_guard l(fLock);
    return fMsgs;
  }

protected:
  void TransmitMessage(const uint8_t* data, size_t count) override {
    std::lock_guard l(fLock);
    fMsgs.push_back({{data, data + count}, std::chrono::steady_clock::now(), TLiveSend::Active()});
  }

private:
  std::mutex fLock;
  std::vector<TMsg> fMsgs;
};

}  // namespace cantiva::test
