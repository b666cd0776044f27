/*
 * Tests the device registry and its MIDI output objects against a virtual backend that records
 * opens, closes, short and long messages, volume calls and the sending thread. AcquireMidiOutput
 * hands out one shared object per device, opening the port on the first request. The port closes
 * when the last reference goes, after note offs for any notes still active. The device list is
 * built once and cached until ResetMidiOutRegistry. Backend error codes become EKvMIDIError with
 * system text, and the thread tests check that each multi-message operation reaches the port as
 * one uninterrupted group.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "midi/UnitMidiOut.h"
#include "midi/UnitRes.h"
#include "midi/WaveTimer.h"
#include "platform/VirtualMidiOut.h"

namespace cantiva {
namespace {

using TBytes = std::vector<uint8_t>;
using Kind = TVirtualMidiEvent::TKind;

// The virtual backend installed as the program's, with a fresh device list.
class UnitMidiOutTest : public ::testing::Test {
protected:
  // The second field marks volume support; device 1 is the only one that takes volume writes
  // below.
  TVirtualMidiOut Virt{std::vector<TVirtualMidiDevice>{
      {QStringLiteral("Built-in Synth"), false},
      {QStringLiteral("Port With Volume"), true},
      {QStringLiteral("Third Port"), false},
  }};
  // Installed before each test. TearDown uninstalls the backend and resets the registry, so cached
  // names and objects do not carry over into the next test.
  void SetUp() override { SetMidiOutBackend(&Virt); }
  void TearDown() override {
    SetMidiOutBackend(nullptr);
    ResetMidiOutRegistry();
  }
};

TEST_F(UnitMidiOutTest, DeviceNamesBuiltOnceAndKept) {
  EXPECT_EQ(OutputDeviceNames(),
            (QStringList{"Built-in Synth", "Port With Volume", "Third Port"}));
  // The cached list ignores the new device, and so does AcquireMidiOutput, until the registry is
  // reset.
  Virt.AddDevice({QStringLiteral("Plugged In Later")});
  EXPECT_EQ(OutputDeviceNames().size(), 3);
  EXPECT_THROW(AcquireMidiOutput(3), std::out_of_range);
  ResetMidiOutRegistry();
  EXPECT_EQ(OutputDeviceNames().size(), 4);
}

TEST_F(UnitMidiOutTest, DeviceWhoseCapsFailIsLeftOut) {
  // The third field makes device B's capability query fail, so B is dropped from the list.
  TVirtualMidiOut v({{QStringLiteral("A")}, {QStringLiteral("B"), false, 7}, {QStringLiteral("C")}});
  SetMidiOutBackend(&v);
  EXPECT_EQ(OutputDeviceNames(), (QStringList{"A", "C"}));
  // v is destroyed when the body ends, so the fixture's backend must be back in place first.
  SetMidiOutBackend(&Virt);
}

TEST_F(UnitMidiOutTest, NameCutAt32Characters) {
  TVirtualMidiOut v(std::vector<TVirtualMidiDevice>{{QString(40, QChar('x'))}});
  SetMidiOutBackend(&v);
  EXPECT_EQ(OutputDeviceNames().at(0).size(), 32);
  // The object's name is cut the same way as the list entry.
  EXPECT_EQ(AcquireMidiOutput(0)->GetName(), QString(32, QChar('x')));
  SetMidiOutBackend(&Virt);
}

// ALSA's "client:port" names often share their first 32 characters.
TEST(UnitMidiOutNames, NoTwoEntriesAlike) {
  // Two 40-character names whose first 32 characters match.
  const QString a40 = QString(32, QChar('a')) + "Port-0:0", b40 = QString(32, QChar('a')) + "Port-1:0";
  const QString long40 = QString(40, QChar('x'));
  struct TCase {
    QStringList In, Out;
  } cases[] = {
      {{"Synth", "Port A"}, {"Synth", "Port A"}},
      {{long40}, {QString(32, QChar('x'))}},
      {{a40, b40}, {a40, b40}},                                  // the cut collides: full names
      {{"Port", "Port", "Port"}, {"Port", "Port (2)", "Port (3)"}},
      {{"Port", "Port", "Port (2)"}, {"Port", "Port (3)", "Port (2)"}},
      {{a40, a40}, {a40, a40 + " (2)"}},
  };
  // Names are cut to 32 characters unless two cuts would collide, in which case the full names
  // stay. Exact duplicates get " (2)", " (3)" and so on, skipping any suffix another entry already
  // has: "Port (2)" exists, so the second "Port" becomes "Port (3)".
  for (const auto& c : cases) EXPECT_EQ(UniqueDeviceNames(c.In), c.Out) << c.In.join('|').toStdString();
}

TEST_F(UnitMidiOutTest, DeviceListShowsUniqueNames) {
  // The device list runs names through the same de-duplication.
  TVirtualMidiOut v(QStringList{"Port", "Port"});
  SetMidiOutBackend(&v);
  EXPECT_EQ(OutputDeviceNames(), (QStringList{"Port", "Port (2)"}));
  SetMidiOutBackend(&Virt);
}

TEST_F(UnitMidiOutTest, SharedObjectPerDevice) {
  auto a = AcquireMidiOutput(0);
  auto b = AcquireMidiOutput(0);
  EXPECT_EQ(a.get(), b.get());
  // Two requests for the same device, but only one open.
  EXPECT_EQ(Virt.Opens(0), 1);
  EXPECT_EQ(a->GetName(), "Built-in Synth");
  auto c = AcquireMidiOutput(1);
  EXPECT_NE(a.get(), c.get());
  a.reset();
  // The device stays open until its last reference is gone.
  EXPECT_EQ(Virt.Closes(0), 0) << "still held by b";
  b.reset();
  EXPECT_EQ(Virt.Closes(0), 1);
  // Device 1, held by c, stays open the whole time.
  EXPECT_EQ(Virt.OpenPorts(1), 1);
  auto d = AcquireMidiOutput(0);
  EXPECT_EQ(Virt.Opens(0), 2) << "a later request opens the device anew";
}

TEST_F(UnitMidiOutTest, LastReleaseSendsNoteOffsThenCloses) {
  auto out = AcquireMidiOutput(0);
  out->SendNoteOn(1, 60, 100);
  out->SendNoteOn(10, 36, 100);
  out->SendNoteOn(1, 64, 100);
  // Key 64 is released before recording starts, so only 60 and 36 remain for the final release.
  out->SendNoteOff(1, 64, 0);
  Virt.ClearEvents();
  std::shared_ptr<IKvMIDIOut> asBase = out;  // the parent interface shares it
  out.reset();
  EXPECT_TRUE(Virt.Events().empty());
  asBase.reset();
  const auto events = Virt.Events();
  // Expects two note offs, channel 1 before channel 10, then the close.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].Kind, Kind::Short);
  EXPECT_EQ(events[0].Bytes, (TBytes{0x80, 60, 127}));
  EXPECT_EQ(events[1].Bytes, (TBytes{0x89, 36, 127}));
  EXPECT_EQ(events[2].Kind, Kind::Close);
  // The old object is gone, so this request opens the device a second time.
  auto again = AcquireMidiOutput(0);
  EXPECT_EQ(Virt.Opens(0), 2);
}

TEST_F(UnitMidiOutTest, ShortAndLongMessages) {
  auto out = AcquireMidiOutput(0);
  out->SendNoteOn(1, 0x3C, 0x64);
  out->SendProgramChange(1, 5);
  const TSingleNoteTuningData data[] = {{0x40, {1, 2, 3}}};
  // The tuning message goes to the port as a long buffer, not as a packed short message.
  out->SendSingleNoteTuningChange(0, 1, data);
  const auto m = Virt.Messages(0);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].Kind, Kind::Short);
  EXPECT_EQ(m[0].Value, 0x00643C90u);  // 90 3C 64 00, lowest byte first
  EXPECT_EQ(m[1].Value, 0x000005C0u);  // C0 05 00 00
  // The program change carries two bytes, while its packed value pads to four.
  EXPECT_EQ(m[1].Bytes, (TBytes{0xC0, 0x05}));
  EXPECT_EQ(m[2].Kind, Kind::Long);
  EXPECT_EQ(m[2].Bytes, (TBytes{0xF0, 0x7F, 0, 8, 2, 1, 1, 0x40, 1, 2, 3, 0xF7}));
  // Sends run on the calling thread.
  EXPECT_EQ(m[0].Thread, std::this_thread::get_id());
}

TEST_F(UnitMidiOutTest, IndexBeyondListRaisesAndOpensNothing) {
  // Both indexes are beyond the three devices, so both throw std::out_of_range and no port is
  // opened.
  EXPECT_THROW(AcquireMidiOutput(3), std::out_of_range);
  EXPECT_THROW(AcquireMidiOutput(1000), std::out_of_range);
  for (int d = 0; d < 3; ++d) EXPECT_EQ(Virt.Opens(d), 0);
}

TEST_F(UnitMidiOutTest, FailedOpenKeepsPreviousOutput) {
  auto current = AcquireMidiOutput(0);
  // Device 2 now fails to open, with code 4 and this system text.
  Virt.FailOpen(2, 4, QStringLiteral("The specified device is already in use."));
  try {
    auto next = AcquireMidiOutput(2);
    FAIL() << "opened";
  } catch (const EKvMIDIError& e) {
    EXPECT_EQ(e.Message(), "The specified device is already in use.");
  }
  // Opens counts only successful opens.
  EXPECT_EQ(Virt.Opens(2), 0);
  // A failed acquire leaves the earlier output registered and usable.
  EXPECT_EQ(AcquireMidiOutput(0).get(), current.get()) << "still registered";
  current->SendNoteOn(1, 60, 1);
  EXPECT_EQ(Virt.MessageCount(0), 1u);
  Virt.ClearFailures();
  auto next = AcquireMidiOutput(2);
  EXPECT_EQ(Virt.Opens(2), 1);
}

TEST_F(UnitMidiOutTest, FailedSendRaisesWithSystemText) {
  auto out = AcquireMidiOutput(0);
  // Device 0's sends now fail, with code 11 and the given text.
  Virt.FailSend(0, 11, QStringLiteral("An invalid parameter was passed."));
  try {
    out->SendNoteOn(1, 60, 100);
    FAIL();
  } catch (const EKvMIDIError& e) {
    EXPECT_EQ(e.Message(), "An invalid parameter was passed.");
  }
  EXPECT_FALSE(out->NoteIsOn(1, 60)) << "the set follows the send";
  // An empty system text falls back to the numbered "Unknown MIDI-Out error No." text.
  Virt.FailSend(0, 99, QString());
  try {
    out->SendNoteOn(1, 60, 100);
    FAIL();
  } catch (const EKvMIDIError& e) {
    EXPECT_EQ(e.Message(), "Unknown MIDI-Out error No. 99");
  }
  Virt.ClearFailures();
}

TEST_F(UnitMidiOutTest, ErrorTexts) {
  // OutputErrorText maps a known code to its system text and any other code to the numbered
  // fallback. CheckOutputResult passes 0 and throws for 2.
  EXPECT_EQ(OutputErrorText(2), "The specified device identifier is out of range.");
  EXPECT_EQ(OutputErrorText(12345), "Unknown MIDI-Out error No. 12345");
  EXPECT_NO_THROW(CheckOutputResult(0));
  EXPECT_THROW(CheckOutputResult(2), EKvMIDIError);
}

TEST_F(UnitMidiOutTest, VolumeCacheOnDeviceWithoutVolume) {
  auto out = AcquireMidiOutput(0);
  out->SetVolume(0xFFFF);  // equals the all-ones cache: nothing is called
  EXPECT_EQ(Virt.VolumeReads(0) + Virt.VolumeWrites(0), 0);
  out->SetVolume(0x8000);  // no volume support: only the cache changes
  EXPECT_EQ(Virt.VolumeWrites(0), 0);
}

TEST_F(UnitMidiOutTest, VolumeOnDeviceWithVolume) {
  auto out = AcquireMidiOutput(1);
  // The value 0x8000 is written to both halves: right channel in the high word, left in the low
  // word.
  out->SetVolume(0x8000);
  EXPECT_EQ(Virt.DeviceVolume(1), 0x80008000u);
  // Changing one channel rewrites the device value, keeping the other half from the cache.
  out->SetChannelVolume(TStereoChannel::scRight, 0x2000);
  EXPECT_EQ(Virt.DeviceVolume(1), 0x20008000u);
  out->SetChannelVolume(TStereoChannel::scLeft, 0x1000);
  EXPECT_EQ(Virt.DeviceVolume(1), 0x20001000u);
  EXPECT_EQ(out->GetChannelVolume(TStereoChannel::scRight), 0x2000);
  // GetVolume reports the left channel.
  EXPECT_EQ(out->GetVolume(), 0x1000);
  // Each of the three setter calls made exactly one write.
  EXPECT_EQ(Virt.VolumeWrites(1), 3);
}

TEST_F(UnitMidiOutTest, MapperOpensDefaultDeviceOnce) {
  // MIDI_MAPPER resolves to device 0 and shares its object, so mapper and index requests together
  // open the port once.
  auto m = AcquireMidiOutput(MIDI_MAPPER);
  EXPECT_EQ(std::dynamic_pointer_cast<TKvWinMidiOut>(m)->DeviceID(), 0u);
  EXPECT_EQ(AcquireMidiOutput(0).get(), m.get());
  EXPECT_EQ(AcquireMidiOutput(MIDI_MAPPER).get(), m.get());
  EXPECT_EQ(Virt.Opens(0), 1);
}

TEST_F(UnitMidiOutTest, SwitchingOutputs) {
  // The output switch's order: acquire the new one, all notes off on it, release the old.
  auto out = AcquireMidiOutput(0);
  out->SendNoteOn(2, 50, 1);
  auto next = AcquireMidiOutput(1);
  // All 16 all-notes-off messages go to the new port.
  for (int ch = 1; ch <= 16; ++ch) next->SwitchAllNotesOff(ch);
  // The assignment drops the last reference to device 0, which sends the note off for key 50 on
  // channel 2 and then closes the port.
  out = next;
  EXPECT_EQ(Virt.Closes(0), 1);
  EXPECT_EQ(Virt.MessageBytes(0).back(), (TBytes{0x81, 50, 127}));
  EXPECT_EQ(Virt.MessageCount(1), 16u);
}

// ---- Threads through the registry -----------------------------------------

class UnitMidiOutThread : public UnitMidiOutTest {};

// One round of a sender: SelectProgram (three messages), three note ons (one
// message each) and SwitchActiveNotesOff (three note offs). The messages of
// one operation must arrive as one uninterrupted group.
constexpr size_t kRoundMessages = 9;

// Bank i % 300 goes above 127 for many rounds, so the bank's two-byte split is exercised. Keys i,
// i+5 and i+10 mod 128 are always distinct, giving exactly three note offs.
void SendRound(IKvMIDIOut& out, TMIDIChannel ch, int i) {
  out.SelectProgram(ch, uint16_t(i % 300), uint8_t(i % 128));
  for (int k = 0; k < 3; ++k) out.SendNoteOn(ch, uint8_t((i + 5 * k) % 128), 100);
  out.SwitchActiveNotesOff(ch);
}

// Walks the log as groups. A note on stands alone; B0 00 must be followed by B0 20 and C0 on the
// same channel; a note off must be followed by two more on that channel with rising keys. Anything
// else fails.
void ExpectGroups(const std::vector<TVirtualMidiEvent>& messages) {
  size_t i = 0;
  while (i < messages.size()) {
    const auto& first = messages[i].Bytes;
    ASSERT_GE(first.size(), 2u);
    // The high nibble of the status is the message kind, the low nibble the wire channel.
    const uint8_t kind = first[0] & 0xF0, ch = first[0] & 0x0F;
    if (kind == 0x90) {
      i += 1;
    } else if (kind == 0xB0 && first[1] == 0x00) {
      // B0 00 b, B0 20 b, C0 p on one channel.
      ASSERT_LE(i + 3, messages.size());
      EXPECT_EQ(messages[i + 1].Bytes[0], 0xB0 | ch) << "interleaved at " << i + 1;
      EXPECT_EQ(messages[i + 1].Bytes[1], 0x20) << "interleaved at " << i + 1;
      EXPECT_EQ(messages[i + 2].Bytes[0], 0xC0 | ch) << "interleaved at " << i + 2;
      i += 3;
    } else if (kind == 0x80) {
      // The three note offs of one SwitchActiveNotesOff, keys ascending.
      ASSERT_LE(i + 3, messages.size());
      for (size_t k = 1; k < 3; ++k) {
        EXPECT_EQ(messages[i + k].Bytes[0], 0x80 | ch) << "interleaved at " << i + k;
        EXPECT_GT(messages[i + k].Bytes[1], messages[i + k - 1].Bytes[1]) << "at " << i + k;
      }
      i += 3;
    } else {
      FAIL() << "unexpected message at " << i;
    }
  }
}

TEST_F(UnitMidiOutThread, TwoSendersNeverInterleave) {
  // The per-send delay lengthens each send, widening the window in which the other thread could
  // slip a message inside one operation's group.
  Virt.SetSendDelay(std::chrono::microseconds(20));
  auto out = AcquireMidiOutput(0);
  auto sender = [&](TMIDIChannel ch, int rounds) {
    auto mine = AcquireMidiOutput(0);  // each thread holds its own reference
    for (int i = 0; i < rounds; ++i) SendRound(*mine, ch, i);
  };
  std::thread a(sender, 1, 300), b(sender, 2, 300);
  a.join();
  b.join();
  const auto messages = Virt.Messages(0);
  // 2 threads × 300 rounds × 9 messages = 5400, so no message was lost.
  EXPECT_EQ(messages.size(), 2u * 300u * kRoundMessages);
  std::set<std::thread::id> threads;
  for (const auto& m : messages) threads.insert(m.Thread);
  // Both threads' sends reached the port.
  EXPECT_EQ(threads.size(), 2u);
  ExpectGroups(messages);
  // Each round ends by releasing its channel, so no key stays active.
  EXPECT_TRUE(out->GetActiveNotes(1).none());
  EXPECT_TRUE(out->GetActiveNotes(2).none());
  Virt.SetSendDelay(std::chrono::microseconds(0));
}

TEST_F(UnitMidiOutThread, TimerAndUiSendersNeverInterleave) {
  Virt.SetSendDelay(std::chrono::microseconds(20));
  auto out = AcquireMidiOutput(0);
  // Atomic because the timer callback increments it on another thread while this thread polls it.
  std::atomic<int> ticks{0};
  TMultimediaTimer timer("sender");
  timer.SetResolution(1);
  timer.SetInterval(1);
  timer.OnTimer = [&](TMultimediaTimer*) {
    // out is captured by reference; the timer is disabled before out is reset below.
    SendRound(*out, 1, ticks);
    ++ticks;
  };
  timer.SetEnabled(true);
  int rounds = 0;
  // The round cap ends the loop if the timer never reaches 100 ticks, and the sleep gives the
  // timer thread room to send.
  while (ticks < 100 && rounds < 20000) {
    SendRound(*out, 2, rounds);
    ++rounds;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  timer.SetEnabled(false);
  EXPECT_GE(ticks, 100);
  ExpectGroups(Virt.Messages(0));
  // A last release while the timer thread may still hold a reference: the
  // release under the registry lock closes only after the final send.
  out.reset();
  EXPECT_EQ(Virt.Closes(0), 1);
  Virt.SetSendDelay(std::chrono::microseconds(0));
}

// One thread acquires and releases device 0 300 times while this thread does the same, so last
// releases race with new acquisitions.
TEST_F(UnitMidiOutThread, AcquireDuringLastReleaseNeverOpensTwice) {
  std::atomic<bool> stop{false};
  std::thread releaser([&] {
    for (int i = 0; i < 300; ++i) {
      auto o = AcquireMidiOutput(0);
      o->SendNoteOn(1, 60, 1);
    }  // each round's last release sends a note off and closes
    stop = true;
  });
  int rounds = 0;
  while (!stop) {
    auto o = AcquireMidiOutput(0);
    o->SendNoteOn(2, 62, 1);
    ++rounds;
  }
  releaser.join();
  // Opens and closes alternate: never two open ports for the device.
  int open = 0;
  for (const auto& e : Virt.Events()) {
    if (e.Kind == Kind::Open) {
      // Each open must find the device closed.
      EXPECT_EQ(++open, 1);
    }
    if (e.Kind == Kind::Close) {
      EXPECT_EQ(--open, 0);
    }
  }
  EXPECT_EQ(open, 0);
  // At least one round ran on the main thread.
  EXPECT_GT(rounds, 0);
}

}  // namespace
}  // namespace cantiva
