/*
 * Tests how the main form chooses a MIDI output and sets up a channel, using a virtual backend
 * with two named ports. The fixture installs the backend before the windows are built and removes
 * it only after they are destroyed, so each test starts with the same port list. Filling the
 * output combo box opens the first port. Events are cleared between steps, so each check compares
 * only the bytes one port recorded for the step under test.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QSignalBlocker>
#include <QSpinBox>

#include "app/FormMain.h"
#include "midi/UnitMidiOut.h"
#include "platform/VirtualMidiOut.h"
#include "tests/Fixture.h"
#include "tests/QtPrinters.h"

namespace cantiva {
namespace {

using Bytes = std::vector<uint8_t>;

struct MidiSetupTest : ::testing::Test {
  TVirtualMidiOut midi{QStringList{"Synth", "Port A"}};
  test::TTestServices t;
  std::unique_ptr<TWindows> w;
  TFormMain* m = nullptr;

  void SetUp() override {
    SetMidiOutBackend(&midi);
    w = std::make_unique<TWindows>(CreateWindows(t.services));
    m = w->FormMain.get();
    m->CBoxMOut->addItems(OutputDeviceNames());  // selects device 0
  }
  void TearDown() override {
    w.reset();
    SetMidiOutBackend(nullptr);
  }
  // Builds sixteen Control Change 123 (All Notes Off) messages, one per channel 0 to 15 in the low
  // nibble of the status byte. A newly chosen output and every channel change end with these.
  static std::vector<Bytes> AllNotesOff() {
    std::vector<Bytes> v;
    for (uint8_t ch = 0; ch < 16; ++ch) v.push_back({uint8_t(0xB0 + ch), 123, 0});
    return v;
  }
};

TEST_F(MidiSetupTest, ChoosingAnOutputSilencesEveryChannel) {
  ASSERT_NE(m->FMidiOut, nullptr);
  EXPECT_EQ(m->FMidiOut->GetName(), "Synth");
  EXPECT_EQ(midi.MessageBytes(0), AllNotesOff());
  EXPECT_EQ(m->FChannel, 1);

  // A note sounds on the old output; switching sends its note off there and
  // closes it, then silences the new one.
  m->FMidiOut->SendNoteOn(1, 60, 100);
  midi.ClearEvents();
  m->CBoxMOut->setCurrentIndex(1);
  // The old note is ended with status 0x80 and velocity 127, not with a note-on at velocity 0.
  EXPECT_EQ(midi.MessageBytes(0), (std::vector<Bytes>{{0x80, 60, 127}}));
  // No port 0 left open means the old output was closed after its note off.
  EXPECT_EQ(midi.OpenPorts(0), 0);
  EXPECT_EQ(midi.MessageBytes(1), AllNotesOff());
  EXPECT_EQ(m->FMidiOut->GetName(), "Port A");
}

TEST_F(MidiSetupTest, FailedOpenKeepsThePreviousOutput) {
  // Makes opening port 1 fail, so the handler must throw EKvMIDIError and keep Synth open, which
  // OpenPorts(0) == 1 checks.
  midi.FailOpen(1, 4, "device busy");
  // Called directly: an exception must not unwind through Qt's signal code.
  {
    // The blocker keeps setCurrentIndex from emitting the change signal, so the handler runs only
    // through the explicit call below.
    QSignalBlocker block(m->CBoxMOut);
    m->CBoxMOut->setCurrentIndex(1);
  }
  EXPECT_THROW(m->CBoxMOutChange(), EKvMIDIError);
  EXPECT_EQ(m->FMidiOut->GetName(), "Synth");
  EXPECT_EQ(midi.OpenPorts(0), 1);
}

TEST_F(MidiSetupTest, ChannelSetUp) {
  // The device records a program change by its MIDI length, two bytes.
  struct Case {
    int channel, instrument, mod, pan;
    std::vector<Bytes> first;
  };
  // Each expected list is: controller 121, program change, pitch bend centred (0, 64), modulation
  // on controllers 1 and 33, then pan on controller 10, all on status low nibble channel - 1.
  // Modulation 300 is split as 300 / 128 = 2 on controller 1 and 300 % 128 = 44 on controller 33.
  const std::vector<Case> cases = {
      {3, 24, 0, 63, {{0xB2, 121, 0}, {0xC2, 24}, {0xE2, 0, 64}, {0xB2, 1, 0}, {0xB2, 33, 0},
                      {0xB2, 10, 63}}},
      {1, 5, 300, 20, {{0xB0, 121, 0}, {0xC0, 5}, {0xE0, 0, 64}, {0xB0, 1, 2}, {0xB0, 33, 44},
                       {0xB0, 10, 20}}},
      {10, 0, 0, 0, {{0xB9, 121, 0}, {0xC9, 0}, {0xE9, 0, 64}, {0xB9, 1, 0}, {0xB9, 33, 0},
                     {0xB9, 10, 63}}},
  };
  for (const auto& c : cases) {
    // Only channels 1 to 4 are given instrument, modulation and pan here; channel 10 expects
    // instrument 0, modulation 0 and pan 63.
    if (c.channel <= 4) {
      m->CBoxInstrTr[c.channel]->setCurrentIndex(c.instrument);
      m->iChMod[c.channel] = int16_t(c.mod);
      m->iChPan[c.channel] = int16_t(c.pan);
    }
    m->SpinBoxCh->setValue(c.channel);
    midi.ClearEvents();
    m->DoChChange();
    std::vector<Bytes> expect = c.first;
    for (const auto& b : AllNotesOff()) expect.push_back(b);
    EXPECT_EQ(midi.MessageBytes(0), expect) << "channel " << c.channel;
    EXPECT_EQ(m->FChannel, c.channel);
    EXPECT_EQ(m->CBoxMInstr->currentIndex(), c.instrument);
  }
}

// With no item left, the combo index is -1. The handler notifies the user, records exit code 1
// through the test's end service and throws TProgramEnded instead of returning.
TEST_F(MidiSetupTest, NoOutputDeviceEndsTheProgram) {
  {
    QSignalBlocker block(m->CBoxMOut);
    m->CBoxMOut->clear();  // index -1
  }
  EXPECT_THROW(m->CBoxMOutChange(), TProgramEnded);
  EXPECT_TRUE(t.end.Ended);
  EXPECT_EQ(t.end.ExitCode, 1);
  EXPECT_EQ(t.prompts.Notifications(),
            QStringList{"There is no Midi out device installed. Cantiva requires midi out device."});
}

}  // namespace
}  // namespace cantiva
