/*
 * Tests the ALSA MIDI output backend. With no sequencer device it lists no ports. Port names lose
 * their trailing client:port numbers, and the program's own ports are dropped. A port built over a
 * fake RtMidi output turns the warning RtMidi gives on a failed send into an error code and text.
 * Short message lengths follow the status byte.
 */
#include "platform/AlsaMidiOut.h"

#include <gtest/gtest.h>

#include <QFile>
#include <vector>

namespace cantiva {
namespace {

TEST(AlsaMidiOut, WithoutASequencerThereAreNoPortsAndNoError) {
  if (QFile::exists(QStringLiteral("/dev/snd/seq"))) GTEST_SKIP() << "this machine has an ALSA sequencer";
  TAlsaMidiOutBackend alsa;
  EXPECT_EQ(alsa.NumDevs(), 0);
  TMidiOutCaps caps;
  EXPECT_EQ(alsa.GetDevCaps(0, caps), kAlsaBadDeviceId);
  std::unique_ptr<IMidiOutPort> port;
  EXPECT_EQ(alsa.Open(0, port), kAlsaBadDeviceId);
  EXPECT_FALSE(alsa.ErrorText(kAlsaBadDeviceId).isEmpty());
}

TEST(AlsaMidiOut, PortNamesLoseTheirNumbersAndOurOwnPortsAreLeftOut) {
  struct TCase {
    const char* rtName;
    const char* shown;  // null: left out
  };
  const TCase cases[] = {
      {"Midi Through:Midi Through Port-0 14:0", "Midi Through:Midi Through Port-0"},
      {"FLUID Synth (4242):Synth input port (4242:0) 128:0", "FLUID Synth (4242):Synth input port (4242:0)"},
      {"USB MIDI Interface:USB MIDI Interface MIDI 1 20:0", "USB MIDI Interface:USB MIDI Interface MIDI 1"},
      {"Cantiva:Input 129:0", nullptr},
      {"Cantiva Input:Port 1 130:1", nullptr},
      {"Qsynth Cantiva:port 131:0", "Qsynth Cantiva:port"},
  };
  // Numbers inside parentheses stay and only the trailing client:port pair goes. Clients named
  // Cantiva or Cantiva Input are left out, while Qsynth Cantiva, which only contains the name,
  // stays.
  for (const TCase& c : cases) {
    const auto shown = AlsaPortDisplayName(c.rtName);
    if (c.shown) {
      ASSERT_TRUE(shown.has_value()) << c.rtName;
      EXPECT_EQ(*shown, QString::fromUtf8(c.shown));
    } else {
      EXPECT_FALSE(shown.has_value()) << c.rtName;
    }
  }
}

// RtMidi's ALSA output, as it behaves when a send fails: a warning to the
// error callback (to stderr when there is none) and a normal return.
class TFailingRtOut final : public IRtMidiOut {
public:
  // The port owns the fake and deletes it on close, so the close is counted outside it.
  explicit TFailingRtOut(int& closed) : fClosed(closed) {}
  void SetErrorCallback(RtMidiErrorCallback callback, void* data) override {
    fCallback = callback;
    fData = data;
  }
  void SendMessage(const uint8_t* data, size_t count) override {
    Sent.emplace_back(data, data + count);
    // A failed send only calls the callback and returns normally, so the port learns of the
    // failure through the callback alone.
    if (!Fail) return;
    if (fCallback)
      fCallback(RtMidiError::WARNING, "MidiOutAlsa::sendMessage: error sending MIDI message to port.", fData);
  }
  void ClosePort() override { ++fClosed; }
  bool Fail = false;
  std::vector<std::vector<uint8_t>> Sent;

private:
  int& fClosed;
  RtMidiErrorCallback fCallback = nullptr;
  void* fData = nullptr;
};

TEST(AlsaMidiOut, ASendThatRtMidiReportsAsAWarningFails) {
  int closed = 0;
  auto rt = std::make_unique<TFailingRtOut>(closed);
  TFailingRtOut& fake = *rt;
  std::unique_ptr<IMidiOutPort> port = MakeAlsaPort(std::move(rt));
  EXPECT_EQ(port->ShortMsg(0x403C90), 0);
  EXPECT_EQ(fake.Sent.back(), (std::vector<uint8_t>{0x90, 0x3C, 0x40}));
  fake.Fail = true;
  EXPECT_EQ(port->ShortMsg(0x403C90), kAlsaSendFailed);
  EXPECT_EQ(port->LastErrorText(), "MidiOutAlsa::sendMessage: error sending MIDI message to port.");
  const uint8_t sysex[] = {0xF0, 0x7E, 0xF7};
  // A system-exclusive send fails the same way while the fake still fails.
  EXPECT_EQ(port->LongMsg(sysex, 3), kAlsaSendFailed);
  // The next send that goes through clears the failure.
  fake.Fail = false;
  // 0x00B0 is status 0xB0 with two zero data bytes, a three-byte message.
  EXPECT_EQ(port->ShortMsg(0x00B0), 0);
  EXPECT_TRUE(port->LastErrorText().isEmpty());
  // Destroying the port closes the fake exactly once.
  port.reset();
  EXPECT_EQ(closed, 1);
}

TEST(AlsaMidiOut, ShortMessageLengthFollowsTheStatusByte) {
  // Data bytes below 0x80 and the system-exclusive bytes 0xF0 and 0xF7 give 0. Channel messages
  // give 3, except the 0xC0 and 0xD0 rows, which give 2. 0xF1 and 0xF3 give 2, 0xF2 gives 3, and
  // 0xF6 and 0xF8 upward give 1.
  const std::pair<int, int> cases[] = {{0x3C, 0}, {0x80, 3}, {0x9F, 3}, {0xA0, 3}, {0xB5, 3}, {0xC0, 2},
                                       {0xD9, 2}, {0xE0, 3}, {0xF0, 0}, {0xF1, 2}, {0xF2, 3}, {0xF3, 2},
                                       {0xF6, 1}, {0xF7, 0}, {0xF8, 1}, {0xFF, 1}};
  for (auto [status, length] : cases) EXPECT_EQ(ShortMessageLength(uint8_t(status)), length) << status;
}

}  // namespace
}  // namespace cantiva
