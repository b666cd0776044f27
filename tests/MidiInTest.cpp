/*
 * Tests the MIDI input unit and the main window's use of it against virtual backends. Each fixture
 * or test first calls FinalizeUnitMidiIn and then SetMidiInBackend, so the next MidiInput call
 * builds a fresh input over the chosen backend; cleanup undoes this in the same order.
 * MidiInThreadTest checks byte parsing, SysEx chunking, closing while messages are queued,
 * repeated opens and closes, and error texts. The window tests open devices through the check
 * boxes and send an external keyboard's notes through the window's routing into a recording
 * output.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <thread>

#include "app/FormMain.h"
#include "app/Keyboard.h"
#include "midi/UnitMidiIn.h"
#include "platform/VirtualMidiIn.h"
#include "tests/Fixture.h"
#include "tests/QtPrinters.h"
#include "tests/RecordingMidiOut.h"

namespace cantiva {
namespace {

using TBytes = std::vector<std::vector<uint8_t>>;

// The input object on its own virtual backend, with what the handlers got.
struct MidiInThreadTest : ::testing::Test {
  // Device indices 0 to 2 follow this list's order, which Devices reports back unchanged.
  TVirtualMidiIn virt{QStringList{"Keys A", "Keys B", "Pads"}};
  // The handlers run on the backend's delivery thread, so this mutex guards every vector below
  // against the test thread reading them.
  std::mutex lock;
  TBytes got;
  std::vector<int> devices;
  std::vector<std::thread::id> threads;
  std::vector<QByteArray> sysex;

  // Finalizing before the backend is swapped drops any input object left by another test, so the
  // handlers are set on an input built over virt.
  void SetUp() override {
    FinalizeUnitMidiIn();
    SetMidiInBackend(&virt);
    // Each short message is recorded as three bytes, together with its device and the thread that
    // delivered it.
    MidiInput().SetOnMidiData([this](int32_t device, uint8_t s, uint8_t d1, uint8_t d2) {
      std::lock_guard l(lock);
      got.push_back({s, d1, d2});
      devices.push_back(device);
      threads.push_back(std::this_thread::get_id());
    });
    MidiInput().SetOnSysExData([this](int32_t, const QByteArray& stream) {
      std::lock_guard l(lock);
      sysex.push_back(stream);
    });
  }
  void TearDown() override {
    FinalizeUnitMidiIn();
    SetMidiInBackend(nullptr);
  }
  // The backend is flushed before the recorded messages are copied under the lock.
  TBytes Got() {
    virt.Flush();
    std::lock_guard l(lock);
    return got;
  }
};

TEST_F(MidiInThreadTest, ShortMessagesArriveWholeOnTheBackendsThread) {
  TMidiIn& in = MidiInput();
  EXPECT_EQ(in.Devices(), (QStringList{"Keys A", "Keys B", "Pads"}));
  in.Open(2);
  // Running status, a clock byte inside a message, active sensing, a
  // program change and data without any status.
  virt.Inject(2, {0x40, 0x90, 0x3C, 0x64, 0x3E, 0x50, 0x40, 0xF8, 0x00, 0xFE, 0xC0, 0x05, 0x80, 0x3C, 0x40});
  virt.Inject(0, {0x90, 0x30, 0x30});  // device 0 is closed: dropped
  // Tracing the first injection: the lone 0x40 has no status and is dropped. 90 3C 64 gives
  // {0x90,60,100}, and 3E 50 reuses that status. F8 is delivered at once in the middle of 40 … 00,
  // and that pair then completes {0x90,64,0}. C0 takes a single data byte, so its third byte is 0.
  const TBytes expected = {{0x90, 60, 100}, {0x90, 62, 80}, {0xF8, 0, 0}, {0x90, 64, 0},
                           {0xFE, 0, 0},    {0xC0, 5, 0},   {0x80, 60, 64}};
  EXPECT_EQ(Got(), expected);
  std::lock_guard l(lock);
  for (int d : devices) EXPECT_EQ(d, 2);
  for (auto id : threads) EXPECT_EQ(id, virt.DeliveryThread());
}

TEST_F(MidiInThreadTest, SystemExclusiveComesInBufferSizedPieces) {
  MidiInput().Open(0);
  // 3000 bytes from F0 to F7 are handed over as a 2048-byte piece followed by a 952-byte piece
  // that carries the final F7. The note after them still reaches the short-message handler.
  std::vector<uint8_t> msg(3000, 0x11);
  msg.front() = 0xF0;
  msg.back() = 0xF7;
  virt.Inject(0, msg);
  virt.Inject(0, {0x90, 0x3C, 0x64});
  EXPECT_EQ(Got(), (TBytes{{0x90, 60, 100}}));
  std::lock_guard l(lock);
  ASSERT_EQ(sysex.size(), 2u);
  EXPECT_EQ(sysex[0].size(), 2048);
  EXPECT_EQ(sysex[1].size(), 952);
  EXPECT_EQ(uint8_t(sysex[1].back()), 0xF7);
}

TEST_F(MidiInThreadTest, NoHandlerRunsAfterClose) {
  std::atomic<bool> inside{false};
  std::atomic<int> calls{0};
  // The 2 ms sleep keeps many of the 200 messages queued when Close is called, so the test can see
  // whether any of them still run afterwards.
  MidiInput().SetOnMidiData([&](int32_t, uint8_t, uint8_t, uint8_t) {
    inside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ++calls;
    inside = false;
  });
  MidiInput().Open(1);
  for (int i = 0; i < 200; ++i) virt.Inject(1, {0x90, uint8_t(i % 100), 0x40});
  ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 3; }, 5000));
  MidiInput().Close(1);
  // Close returns only after a running handler has finished.
  EXPECT_FALSE(inside);
  const int atClose = calls;
  virt.Flush();
  EXPECT_EQ(calls, atClose);
  // Fewer than 200 calls shows that Close dropped the queued messages rather than draining them.
  EXPECT_LT(atClose, 200);
  EXPECT_FALSE(virt.IsOpen(1));
}

// Calls counts backend calls per device. Closing a closed device and reopening an open one add
// none, and CloseAll touches only device 0.
TEST_F(MidiInThreadTest, OpenAndCloseTwiceCallNothing) {
  TMidiIn& in = MidiInput();
  in.Close(0);
  EXPECT_EQ(virt.Calls(0), 0);
  in.Open(0);
  const int calls = virt.Calls(0);  // open, start
  EXPECT_EQ(calls, 2);
  in.Open(0);
  EXPECT_EQ(virt.Calls(0), calls);
  EXPECT_TRUE(virt.IsStarted(0));
  in.CloseAll();
  EXPECT_EQ(virt.Calls(0), calls + 3);  // stop, reset, close
  EXPECT_EQ(virt.Calls(1), 0);
  EXPECT_EQ(in.DeviceHandle(0), nullptr);
}

TEST_F(MidiInThreadTest, FailuresRaiseTheBackendsText) {
  TMidiIn& in = MidiInput();
  auto message = [](auto&& f) {
    try {
      f();
    } catch (const EKvError& e) {
      return e.Message();
    }
    return QStringLiteral("no error");
  };
  // An index outside the device list raises a message that includes the index.
  EXPECT_EQ(message([&] { in.Open(3); }), "TMidiIn: Device index out of bounds! (3)");
  EXPECT_EQ(message([&] { in.Close(-1); }), "TMidiIn: Device index out of bounds! (-1)");
  EXPECT_EQ(message([&] { in.DeviceHandle(7); }), "TMidiIn: Device index out of bounds! (7)");

  // A backend code with known text raises that text, and MidiResult keeps the code.
  virt.SetErrorText(4, "The device is in use by another program.");
  virt.Fail(0, TVirtualMidiIn::TCall::Open, 4);
  EXPECT_EQ(message([&] { in.Open(0); }), "The device is in use by another program.");
  EXPECT_EQ(in.DeviceHandle(0), nullptr);  // a failed open leaves it closed
  EXPECT_EQ(in.MidiResult(), 4u);

  // A failure the backend has no text for still fails; a failed start
  // leaves the device open.
  virt.Fail(1, TVirtualMidiIn::TCall::Start, 7);
  // A failed start leaves the device open, so failures are cleared before the close that empties
  // its handle.
  EXPECT_EQ(message([&] { in.Open(1); }), "Unknown MIDI-In error No. 7");
  EXPECT_NE(in.DeviceHandle(1), nullptr);
  virt.ClearFailures();
  in.Close(1);
  EXPECT_EQ(in.DeviceHandle(1), nullptr);
}

// When device 1's capabilities cannot be read, creation throws and leaves no input object. Once
// the failure is cleared, the next MidiInput call succeeds. An empty device list yields an empty
// Devices rather than an error.
TEST(MidiInUnit, UnreadableDeviceFailsCreationUntilItCanBeRead) {
  TVirtualMidiIn virt{QStringList{"Keys A", "Keys B"}};
  FinalizeUnitMidiIn();
  SetMidiInBackend(&virt);
  virt.SetErrorText(5, "No driver.");
  virt.FailCaps(1, 5);
  EXPECT_THROW(MidiInput(), EKvError);
  EXPECT_FALSE(MidiInputExists());
  virt.ClearFailures();
  EXPECT_EQ(MidiInput().Devices().size(), 2);
  FinalizeUnitMidiIn();
  TVirtualMidiIn none{QStringList{}};
  SetMidiInBackend(&none);
  EXPECT_TRUE(MidiInput().Devices().isEmpty());
  FinalizeUnitMidiIn();
  SetMidiInBackend(nullptr);
}

// Twelve devices but only ten boxes: box i stands for device i-1, so devices 10 and 11 have no
// box.
TEST(MidiInSetup, CheckBoxesOpenAndCloseTheFirstTenDevices) {
  test::TTestServices t;
  QStringList names;
  for (int i = 0; i < 12; ++i) names << QStringLiteral("In %1").arg(i);
  TVirtualMidiIn virt{names};
  FinalizeUnitMidiIn();
  SetMidiInBackend(&virt);
  {
    TWindows w = CreateWindows(t.services);
    TFormMain& m = *w.FormMain;
    m.ListMidiInputs();
    EXPECT_EQ(m.CheckBoxMIn[1]->text(), "In 0");
    EXPECT_EQ(m.CheckBoxMIn[10]->text(), "In 9");
    EXPECT_FALSE(m.CheckBoxMIn[10]->isHidden());
    m.CheckBoxMIn[3]->setChecked(true);
    m.ApplyMidiInSelection();
    for (int i = 0; i < 12; ++i) EXPECT_EQ(virt.IsOpen(i), i == 2) << i;
    // Devices whose boxes are unchecked, and devices with no box, get no backend call at all.
    EXPECT_EQ(virt.Calls(10) + virt.Calls(11) + virt.Calls(9) + virt.Calls(0), 0);
    m.CheckBoxMIn[3]->setChecked(false);
    m.CheckBoxMIn[1]->setChecked(true);
    m.ApplyMidiInSelection();
    EXPECT_TRUE(virt.IsOpen(0));
    EXPECT_FALSE(virt.IsOpen(2));
  }
  // TWindows ends at the brace above, and its end closes the input opened through box 1.
  EXPECT_FALSE(virt.IsOpen(0));  // the window's end closes its inputs
  FinalizeUnitMidiIn();
  // The fixture's own virtual input becomes the backend again for later tests.
  SetMidiInBackend(&t.midiIn);
}

// The external keyboard through the window: the virtual input's thread
// delivers, the routing sends, the key display follows on the UI thread.
struct ExternalKeyboardThreadTest : ::testing::Test {
  // t is declared before w, so the services exist when CreateWindows runs in member order.
  test::TTestServices t;
  TWindows w = CreateWindows(t.services);
  TFormMain& m = *w.FormMain;
  std::shared_ptr<test::TRecordingOut> out = std::make_shared<test::TRecordingOut>();

  // Box 1 opens device 0 of t.midiIn, which Play injects into. The output is replaced by a
  // recorder.
  void SetUp() override {
    m.FMidiOut = out;
    m.ListMidiInputs();
    m.CheckBoxMIn[1]->setChecked(true);
    m.ApplyMidiInSelection();
    // The input thread reads these fields, so they are written under the window's lock. TrVol is
    // indexed by track; index 0 is unused, track 3 is 0 and track 4 is 120.
    std::lock_guard lock(m.FCriticalSection);
    m.TrVol = {0, 100, 50, 0, 120, 126, 126, 126, 126, 126, 126, 126, 126};
    m.FChannel = 2;
  }
  void SetModes(int chSelect, int velocity) {
    std::lock_guard lock(m.FCriticalSection);
    m.ChSelectTag = chSelect;
    m.VelocityTag = velocity;
  }
  TBytes Play(std::vector<uint8_t> bytes) {
    // Output left from earlier calls is discarded first. After the flush, processing events lets
    // the key display's queued updates run before the colours are read.
    out->Take();
    t.midiIn.Inject(0, std::move(bytes));
    t.midiIn.Flush();
    QCoreApplication::processEvents();
    TBytes b;
    for (auto& msg : out->Take()) {
      b.push_back(msg.bytes);
      EXPECT_TRUE(msg.live) << "a key's message goes on the live path";
    }
    return b;
  }
  uint32_t Color(int note) const { return m.Key[size_t(note)]->Color(); }
};

TEST_F(ExternalKeyboardThreadTest, RoutingTable) {
  constexpr uint32_t lit = 0xFF778899u;
  struct TCase {
    std::vector<uint8_t> in;
    int chSelect, velocity;
    TBytes sent;
    int key;  // -1: no key changes
    uint32_t shown;
  };
  // One row traced: 93 42 50 with both modes off comes from channel 3, so track 4's volume 120
  // replaces the velocity. It goes out on 0x91 because FChannel is 2. With channel select on, 0x92
  // keeps its channel and takes track 3's volume 0.
  const TCase cases[] = {
      // The selected track's channel; the keyboard channel's track volume.
      {{0x90, 0x3C, 0x5A}, 0, 0, {{0x91, 60, 100}}, 60, lit},
      {{0x90, 0x3C, 0x5A}, 0, 1, {{0x91, 60, 90}}, 60, lit},
      {{0x94, 0x40, 0x50}, 1, 0, {{0x94, 64, 126}}, 64, lit},
      {{0x92, 0x41, 0x50}, 1, 0, {{0x92, 65, 0}}, 65, lit},  // track 3 muted
      {{0x93, 0x42, 0x50}, 0, 0, {{0x91, 66, 120}}, 66, lit},
      {{0x9F, 0x30, 0x64}, 1, 1, {{0x9F, 48, 100}}, 48, lit},
      {{0x80, 0x3C, 0x40}, 0, 0, {{0x81, 60, 0}}, 60, 0xFFFFFFFFu},
      {{0x90, 0x3D, 0x00}, 0, 1, {{0x81, 61, 0}}, 61, 0xFF000000u},
      {{0x85, 0x40, 0x40}, 1, 0, {{0x85, 64, 0}}, 64, 0xFFFFFFFFu},
      // Running status: two notes from one status byte.
      {{0x90, 0x3E, 0x5A, 0x43, 0x5A}, 0, 0, {{0x91, 62, 100}, {0x91, 67, 100}}, 67, lit},
      // Keys without a place on the keyboard sound only.
      {{0x90, 0x17, 0x50}, 0, 0, {{0x91, 23, 100}}, -1, 0},
      {{0x90, 0x61, 0x50}, 0, 0, {{0x91, 97, 100}}, -1, 0},
      // Pitch bend and the modulation wheel go to the current channel.
      {{0xE0, 0x00, 0x40}, 0, 0, {{0xE1, 0, 64}}, -1, 0},
      {{0xE5, 0x7F, 0x7F}, 1, 0, {{0xE1, 127, 127}}, -1, 0},
      {{0xB3, 0x01, 0x40}, 1, 0, {{0xB1, 1, 64}, {0xB1, 33, 0}}, -1, 0},
      {{0xB0, 0x07, 0x64}, 0, 0, {}, -1, 0},
      // Nothing else is sent.
      {{0xC0, 0x05, 0xD0, 0x40, 0xA0, 0x3C, 0x10, 0xF8, 0xFE}, 0, 0, {}, -1, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << int(c.in[0]) << " " << int(c.in[1]) << " chsel "
                                      << c.chSelect << " vel " << c.velocity);
    SetModes(c.chSelect, c.velocity);
    EXPECT_EQ(Play(c.in), c.sent);
    if (c.key >= 0) EXPECT_EQ(Color(c.key), c.shown);
  }
  // NoteNr follows the last note played even when the key has no place on the display; 97 comes
  // from the table.
  EXPECT_EQ(m.NoteNr, 97);
  // 24 and 96 are the outermost notes that still light a key.
  for (int n : {24, 96}) {
    Play({0x90, uint8_t(n), 0x40});
    EXPECT_EQ(Color(n), lit);
  }
}

TEST_F(ExternalKeyboardThreadTest, NothingWhileClosingOrFinishingARecording) {
  // While either flag is set, the keyboard's notes produce no output at all.
  m.WillCloseApp = true;
  EXPECT_TRUE(Play({0x90, 0x3C, 0x5A}).empty());
  m.WillCloseApp = false;
  m.ClosingRec = true;
  EXPECT_TRUE(Play({0x90, 0x3C, 0x5A}).empty());
  m.ClosingRec = false;
  EXPECT_EQ(Play({0x90, 0x3C, 0x5A}).size(), 1u);
}

TEST_F(ExternalKeyboardThreadTest, SwitchingChannelSelectEndsHeldKeysWhereTheySound) {
  EXPECT_EQ(Play({0x90, 0x3C, 0x5A}), (TBytes{{0x91, 60, 100}}));
  out->Take();
  m.BtnChSelectClick();
  QCoreApplication::processEvents();
  const auto sent = out->Take();
  TBytes on;
  for (auto& msg : sent) on.push_back(msg.bytes);
  // The key pressed on input channel 0 sounded on 0x91, so its release goes there. Program change
  // 0 then follows on all 16 channels.
  TBytes expected = {{0x81, 60, 0}};  // the held key ends on channel 2, where it sounds
  for (uint8_t ch = 0; ch < 16; ++ch) expected.push_back({uint8_t(0xC0 | ch), 0, 0});
  EXPECT_EQ(on, expected);
  ASSERT_FALSE(sent.empty());
  EXPECT_TRUE(sent.front().live);  // a key's release, as the keyboard's own
  EXPECT_EQ(Color(60), 0xFFFFFFFFu);
  EXPECT_TRUE(m.BtnChSelect->isChecked());
  EXPECT_FALSE(m.SpBtnTrack[1]->isEnabled());
  EXPECT_FALSE(m.CBoxInstrTr[4]->isEnabled());

  // On the keyboard's own channel now; switching off ends that key on it,
  // brings the instruments back and selects track 1.
  m.CBoxInstrTr[2]->setEnabled(true);
  // Now on its own channel, input channel 3 gets track 4's volume 120.
  EXPECT_EQ(Play({0x93, 0x40, 0x50}), (TBytes{{0x93, 64, 120}}));
  m.BtnChSelectClick();
  TBytes off;
  for (auto& msg : out->Take()) off.push_back(msg.bytes);
  ASSERT_FALSE(off.empty());
  // Switching channel select off releases the held key on channel 3, where it sounds, before
  // anything else is sent.
  EXPECT_EQ(off.front(), (std::vector<uint8_t>{0x83, 64, 0}));
  EXPECT_EQ(m.FChannel, 1);
  EXPECT_TRUE(m.SpBtnTrack[1]->isChecked());
  EXPECT_TRUE(m.SpBtnTrack[3]->isEnabled());
  EXPECT_EQ(m.CBoxInstrTr[2]->currentIndex(), 25);
  EXPECT_FALSE(m.BtnChSelect->isChecked());

  m.BtnVelocityClick();
  EXPECT_TRUE(m.BtnVelocity->isChecked());
  // With FChannel back at 1, the note goes out on 0x90, and velocity mode keeps the played 90.
  EXPECT_EQ(Play({0x90, 0x3C, 0x5A}), (TBytes{{0x90, 60, 90}}));
}

}  // namespace
}  // namespace cantiva
