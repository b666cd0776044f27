/*
 * Checks the MIDI encoder through a recording subclass whose TransmitMessage appends each outgoing
 * message to a vector, so every expectation compares exact bytes. One parameter table maps each
 * sender of IKvMIDIOut to the messages it must produce. A second table lists out-of-range data
 * that must throw EKvMIDIError before anything goes out. Single tests cover the per-channel
 * active-note sets, channel validation, running status, note names, tuning data packing and the
 * release of notes on destruction, comparing hex strings built by Hex.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "midi/UnitMIDI.h"
#include "midi/UnitRes.h"

namespace cantiva {
namespace {

using TBytes = std::vector<uint8_t>;
using TSent = std::vector<TBytes>;

// An encoder whose wire is a list: every TransmitMessage is one entry.
class TRecordingMIDIOut final : public TKvMIDIOut {
public:
  explicit TRecordingMIDIOut(TSent& sent) : fSent(sent) {}
  // The release runs in this destructor because, once a base-class destructor is running, virtual
  // calls no longer dispatch to this class's TransmitMessage.
  ~TRecordingMIDIOut() override { ReleaseActiveNotes(); }
  QString GetName() override { return QStringLiteral("Recorder"); }
  int FailFrom = -1;  // transmit number (0-based) from which every transmit fails

protected:
  // The threshold is checked before counting, so a refused transmit is neither counted nor
  // recorded. With FailFrom = 1 the first transmit succeeds and every later one throws.
  void TransmitMessage(const uint8_t* Data, size_t Count) override {
    if (FailFrom >= 0 && fCount >= FailFrom) throw EKvMIDIError(QStringLiteral("wire broken"));
    ++fCount;
    fSent.emplace_back(Data, Data + Count);
  }

private:
  // Only a reference is held, so the vector must outlive the recorder; each test declares the
  // vector first for that reason.
  TSent& fSent;
  int fCount = 0;
};

// One table row holds the gtest parameter name, the operation to run on a fresh recorder, and the
// messages it must leave, one inner vector per TransmitMessage call.
struct TCase {
  std::string Name;
  std::function<void(IKvMIDIOut&)> Op;
  TSent Expected;
};

// gtest uses this overload to print a parameter in failure output, so only the case name is shown
// instead of the raw struct bytes.
void PrintTo(const TCase& c, std::ostream* os) { *os << c.Name; }

// Each message becomes two-digit hex bytes followed by "| ", e.g. {{0x90,0x3C,0x00}} gives "90 3C
// 00 | ". Comparing these strings therefore also checks where one message ends and the next
// begins.
std::string Hex(const TSent& sent) {
  std::string s;
  for (const auto& m : sent) {
    for (uint8_t b : m) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%02X ", b);
      s += buf;
    }
    s += "| ";
  }
  return s;
}

// One tuning entry, key 0x45 with three frequency bytes, shared by the byte table and the DWord
// test.
const TSingleNoteTuningData kTuning{0x45, {0x11, 0x22, 0x33}};

// Operations -> bytes: every sender of the interface.
const std::vector<TCase>& Cases() {
  // Built on first call and kept for the process. Channel n goes on the wire as nibble n - 1.
  // 14-bit values split into high then low seven bits: SelectProgram bank 130 gives 1 and 2, and
  // wheel 0.5 gives 00 60, since 0x60 << 7 = 12288 = 8192 + 4096. High-resolution controller 19
  // also sends its fine part on 19 + 32 = 0x33, while 20 sends only the coarse byte. Program
  // change and channel pressure still pass three bytes, the last one zero.
  static const std::vector<TCase> cases = {
      {"NoteOnVelocity0", [](IKvMIDIOut& o) { o.SendNoteOn(1, 60, 0); }, {{0x90, 0x3C, 0x00}}},
      {"NoteOff", [](IKvMIDIOut& o) { o.SendNoteOff(16, 60, 64); }, {{0x8F, 0x3C, 0x40}}},
      {"PolyPressure", [](IKvMIDIOut& o) { o.SendPolyphonicKeyPressure(2, 61, 5); },
       {{0xA1, 0x3D, 0x05}}},
      {"ControlChange", [](IKvMIDIOut& o) { o.SendControlChange(1, 7, 100); },
       {{0xB0, 0x07, 0x64}}},
      {"ControlChangeHR19", [](IKvMIDIOut& o) { o.SendControlChangeHR(1, 19, 16383); },
       {{0xB0, 0x13, 0x7F}, {0xB0, 0x33, 0x7F}}},
      {"ControlChangeHR20", [](IKvMIDIOut& o) { o.SendControlChangeHR(1, 20, 16383); },
       {{0xB0, 0x14, 0x7F}}},
      {"SwitchChangeOn", [](IKvMIDIOut& o) { o.SendSwitchChange(1, 64, true); },
       {{0xB0, 0x40, 0x7F}}},
      {"SwitchChangeOff", [](IKvMIDIOut& o) { o.SendSwitchChange(1, 64, false); },
       {{0xB0, 0x40, 0x00}}},
      {"ProgramChange", [](IKvMIDIOut& o) { o.SendProgramChange(10, 0); }, {{0xC9, 0x00, 0x00}}},
      {"ChannelPressure", [](IKvMIDIOut& o) { o.SendChannelPressure(4, 9); },
       {{0xD3, 0x09, 0x00}}},
      {"PitchWheelCentre", [](IKvMIDIOut& o) { o.SendPitchWheelChange(3, 8192); },
       {{0xE2, 0x00, 0x40}}},
      {"PitchWheelPosHalf", [](IKvMIDIOut& o) { o.SendPitchWheelPos(1, 0.5f); },
       {{0xE0, 0x00, 0x60}}},
      {"PitchWheelPosMinus1", [](IKvMIDIOut& o) { o.SendPitchWheelPos(1, -1.0f); },
       {{0xE0, 0x00, 0x00}}},
      {"PitchWheelPosZero", [](IKvMIDIOut& o) { o.SendPitchWheelPos(1, 0.0f); },
       {{0xE0, 0x00, 0x40}}},
      {"PitchWheelPosPlus1", [](IKvMIDIOut& o) { o.SendPitchWheelPos(1, 1.0f); },
       {{0xE0, 0x7F, 0x7F}}},
      {"SelectProgram", [](IKvMIDIOut& o) { o.SelectProgram(1, 130, 5); },
       {{0xB0, 0x00, 0x01}, {0xB0, 0x20, 0x02}, {0xC0, 0x05, 0x00}}},
      {"ModulationWheel", [](IKvMIDIOut& o) { o.SendModulationWheelChange(1, 3); },
       {{0xB0, 1, 3}}},
      {"BreathControl", [](IKvMIDIOut& o) { o.SendBreathControlChange(1, 3); }, {{0xB0, 2, 3}}},
      {"FootController", [](IKvMIDIOut& o) { o.SendFootControllerChange(1, 3); },
       {{0xB0, 4, 3}}},
      {"PortamentoTime", [](IKvMIDIOut& o) { o.SendPortamentoTimeChange(1, 3); },
       {{0xB0, 5, 3}}},
      {"DataEntry", [](IKvMIDIOut& o) { o.SendDataEntry(1, 3); }, {{0xB0, 6, 3}}},
      {"ChannelVolume", [](IKvMIDIOut& o) { o.SendChannelVolumeChange(1, 3); }, {{0xB0, 7, 3}}},
      {"Balance", [](IKvMIDIOut& o) { o.SendBalanceChange(1, 3); }, {{0xB0, 8, 3}}},
      {"Pan", [](IKvMIDIOut& o) { o.SendPanChange(2, 63); }, {{0xB1, 10, 63}}},
      {"Expression", [](IKvMIDIOut& o) { o.SendExpressionChange(1, 3); }, {{0xB0, 11, 3}}},
      {"ModulationWheelHR", [](IKvMIDIOut& o) { o.SendModulationWheelChangeHR(1, 0x1FFF); },
       {{0xB0, 1, 0x3F}, {0xB0, 33, 0x7F}}},
      {"BreathControlHR", [](IKvMIDIOut& o) { o.SendBreathControlChangeHR(1, 129); },
       {{0xB0, 2, 1}, {0xB0, 34, 1}}},
      {"FootControllerHR", [](IKvMIDIOut& o) { o.SendFootControllerChangeHR(1, 129); },
       {{0xB0, 4, 1}, {0xB0, 36, 1}}},
      {"PortamentoTimeHR", [](IKvMIDIOut& o) { o.SendPortamentoTimeChangeHR(1, 129); },
       {{0xB0, 5, 1}, {0xB0, 37, 1}}},
      {"DataEntryHR", [](IKvMIDIOut& o) { o.SendDataEntryHR(1, 129); },
       {{0xB0, 6, 1}, {0xB0, 38, 1}}},
      {"ChannelVolumeHR", [](IKvMIDIOut& o) { o.SendChannelVolumeChangeHR(1, 129); },
       {{0xB0, 7, 1}, {0xB0, 39, 1}}},
      {"BalanceHR", [](IKvMIDIOut& o) { o.SendBalanceChangeHR(1, 129); },
       {{0xB0, 8, 1}, {0xB0, 40, 1}}},
      {"PanHR", [](IKvMIDIOut& o) { o.SendPanChangeHR(1, 129); },
       {{0xB0, 10, 1}, {0xB0, 42, 1}}},
      {"ExpressionHR", [](IKvMIDIOut& o) { o.SendExpressionChangeHR(1, 129); },
       {{0xB0, 11, 1}, {0xB0, 43, 1}}},
      {"Sustain", [](IKvMIDIOut& o) { o.SwitchSustain(1, true); }, {{0xB0, 64, 127}}},
      {"Portamento", [](IKvMIDIOut& o) { o.SwitchPortamento(1, false); }, {{0xB0, 65, 0}}},
      {"Sostenuto", [](IKvMIDIOut& o) { o.SwitchSostenuto(1, true); }, {{0xB0, 66, 127}}},
      {"SoftPedal", [](IKvMIDIOut& o) { o.SwitchSoftPedal(1, true); }, {{0xB0, 67, 127}}},
      {"Legato", [](IKvMIDIOut& o) { o.SwitchLegato(1, true); }, {{0xB0, 68, 127}}},
      {"Hold2", [](IKvMIDIOut& o) { o.SwitchHold2(1, true); }, {{0xB0, 69, 127}}},
      {"AllSoundOff", [](IKvMIDIOut& o) { o.SwitchAllSoundOff(1); }, {{0xB0, 120, 0}}},
      {"ResetAllControllers", [](IKvMIDIOut& o) { o.ResetAllControllers(3); },
       {{0xB2, 121, 0}}},
      {"LocalControl", [](IKvMIDIOut& o) { o.SwitchLocalControl(1, true); }, {{0xB0, 122, 127}}},
      {"AllNotesOff", [](IKvMIDIOut& o) { o.SwitchAllNotesOff(16); }, {{0xBF, 123, 0}}},
      {"OmniOff", [](IKvMIDIOut& o) { o.SwitchOmniModeOff(1); }, {{0xB0, 124, 0}}},
      {"OmniOn", [](IKvMIDIOut& o) { o.SwitchOmniModeOn(1); }, {{0xB0, 125, 0}}},
      {"MonoOn", [](IKvMIDIOut& o) { o.SwitchMonoModeOn(5, 1); }, {{0xB4, 0x7E, 0x01}}},
      {"MonoOnLowByte", [](IKvMIDIOut& o) { o.SwitchMonoModeOn(1, 0x103); }, {{0xB0, 126, 3}}},
      {"PolyOn", [](IKvMIDIOut& o) { o.SwitchPolyModeOn(1); }, {{0xB0, 127, 0}}},
      {"TuningOneEntry",
       [](IKvMIDIOut& o) {
         const TSingleNoteTuningData data[] = {kTuning};
         // Builds the universal real-time single-note tuning message: F0 7F, device, 08 02,
         // program, entry count, then key and three frequency bytes per entry, closed by F7.
         o.SendSingleNoteTuningChange(0x10, 0x03, data);
       },
       {{0xF0, 0x7F, 0x10, 0x08, 0x02, 0x03, 0x01, 0x45, 0x11, 0x22, 0x33, 0xF7}}},
      {"TuningNoEntry",
       [](IKvMIDIOut& o) { o.SendSingleNoteTuningChange(0x7F, 0x00, {}); },
       {{0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x00, 0xF7}}},
      {"SendMessageWhole",
       [](IKvMIDIOut& o) {
         const uint8_t m[] = {0xC0, 0x05};
         // SendMessage passes the array through as given, so the two bytes leave as one unpadded
         // message.
         o.SendMessage(m);
       },
       {{0xC0, 0x05}}},
      {"ActiveNotesOffAscending",
       [](IKvMIDIOut& o) {
         o.SendNoteOn(2, 64, 100);
         o.SendNoteOn(2, 60, 100);
         o.SendNoteOn(2, 67, 100);
         // Note offs go out in ascending key order with velocity 127, whatever order the notes
         // were started in.
         o.SwitchActiveNotesOff(2);
         o.SwitchActiveNotesOff(2);  // the set is empty now: nothing
       },
       {{0x91, 64, 100},
        {0x91, 60, 100},
        {0x91, 67, 100},
        {0x81, 60, 127},
        {0x81, 64, 127},
        {0x81, 67, 127}}},
      {"ActiveNotesOffAllChannels",
       [](IKvMIDIOut& o) {
         o.SendNoteOn(10, 36, 90);
         o.SendNoteOn(1, 60, 90);
         // Without a channel argument every channel is released, channel 1 before channel 10.
         o.SwitchActiveNotesOff();
       },
       {{0x99, 36, 90}, {0x90, 60, 90}, {0x80, 60, 127}, {0x89, 36, 127}}},
      {"NoteOnThenOffLeavesNothing",
       [](IKvMIDIOut& o) {
         o.SendNoteOn(1, 60, 90);
         // The note off clears the key, so the release that follows finds nothing to send.
         o.SendNoteOff(1, 60, 0);
         o.SwitchActiveNotesOff(1);
       },
       {{0x90, 60, 90}, {0x80, 60, 0}}},
      {"ModeMessagesEmptyTheSet",
       [](IKvMIDIOut& o) {
         o.SendNoteOn(5, 60, 90);
         // The mode message empties channel 5's set even though no note off is sent for key 60.
         o.SwitchMonoModeOn(5, 1);
         o.SwitchActiveNotesOff(5);
       },
       {{0x94, 60, 90}, {0xB4, 0x7E, 0x01}}},
      {"AllNotesOffEmptiesTheSet",
       [](IKvMIDIOut& o) {
         o.SendNoteOn(3, 60, 90);
         // All notes off clears the set in the same way, so no extra note off follows.
         o.SwitchAllNotesOff(3);
         o.SwitchActiveNotesOff(3);
       },
       {{0x92, 60, 90}, {0xB2, 123, 0}}},
      // Running status (off by default, never switched on by the system).
      {"RunningStatusOffWhole",
       [](IKvMIDIOut& o) {
         // With running status off, every channel message carries its status byte.
         o.SendNoteOn(1, 60, 1);
         o.SendNoteOn(1, 62, 1);
       },
       {{0x90, 60, 1}, {0x90, 62, 1}}},
      {"RunningStatusOn",
       [](IKvMIDIOut& o) {
         o.SetRunningStatusEnabled(true);
         o.SendNoteOn(1, 60, 1);
         // The status 0x90 matches the remembered one, so only the two data bytes go out.
         o.SendNoteOn(1, 62, 1);
         // A different channel means a new status byte, which is sent in full and remembered.
         o.SendNoteOn(2, 62, 1);
         o.SendSingleNoteTuningChange(1, 1, {});  // system exclusive clears it
         // After the system exclusive message the status is sent in full again, even though it
         // matches the last channel message.
         o.SendNoteOn(2, 64, 1);
         o.SendNoteOn(2, 65, 1);
         o.SetRunningStatusEnabled(true);  // resets the remembered status
         o.SendNoteOn(2, 66, 1);
       },
       {{0x90, 60, 1},
        {62, 1},
        {0x91, 62, 1},
        {0xF0, 0x7F, 1, 8, 2, 1, 0, 0xF7},
        {0x91, 64, 1},
        {65, 1},
        {0x91, 66, 1}}},
  };
  return cases;
}

// The parameter fixture has no setup; each case builds its own recorder and vector.
class UnitMIDIBytes : public ::testing::TestWithParam<TCase> {};

TEST_P(UnitMIDIBytes, SendsTheBytes) {
  TSent sent;
  TRecordingMIDIOut out(sent);
  // The operation sees the recorder only through the IKvMIDIOut interface.
  GetParam().Op(out);
  EXPECT_EQ(Hex(sent), Hex(GetParam().Expected));
}

// Instances are named from TCase::Name, so names must be unique and valid as identifiers.
INSTANTIATE_TEST_SUITE_P(Table, UnitMIDIBytes, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.Name; });

// Data bytes above 127: refused with EKvMIDIError before anything is sent.
struct TRefusal {
  std::string Name;
  std::function<void(IKvMIDIOut&)> Op;
  // The refusal text is formatted from this value, the byte found above 127. For
  // PitchWheelAbove14Bits it is 128, because 16384 >> 7 = 128.
  int Value;  // the number in the message
};

void PrintTo(const TRefusal& r, std::ostream* os) { *os << r.Name; }

class UnitMIDIRefusal : public ::testing::TestWithParam<TRefusal> {};

// Beyond the exception text, this expects nothing recorded and no key active on any channel. So
// validation must complete before the first transmit and before the set changes.
TEST_P(UnitMIDIRefusal, RefusesBeforeSending) {
  TSent sent;
  TRecordingMIDIOut out(sent);
  try {
    GetParam().Op(out);
    // Reached only if Op returned, meaning nothing was refused.
    FAIL() << "no EKvMIDIError";
  } catch (const EKvMIDIError& e) {
    // The expected text is res::SInvalidMIDIDataByte with the offending value filled into its
    // format field.
    EXPECT_EQ(e.Message(), QString::asprintf(res::SInvalidMIDIDataByte, GetParam().Value));
  }
  EXPECT_TRUE(sent.empty()) << Hex(sent);
  for (int ch = 1; ch <= 16; ++ch) EXPECT_TRUE(out.GetActiveNotes(ch).none());
}

// The cases include a program of 128 that must stop SelectProgram before even its bank messages go
// out, a bad key inside a tuning entry, a bad device number and bad raw message data.
INSTANTIATE_TEST_SUITE_P(
    Table, UnitMIDIRefusal,
    ::testing::ValuesIn(std::vector<TRefusal>{
        {"NoteOnKey", [](IKvMIDIOut& o) { o.SendNoteOn(1, 128, 100); }, 128},
        {"NoteOffKey", [](IKvMIDIOut& o) { o.SendNoteOff(1, 200, 100); }, 200},
        {"NoteOnVelocity", [](IKvMIDIOut& o) { o.SendNoteOn(1, 60, 255); }, 255},
        {"ControlValue", [](IKvMIDIOut& o) { o.SendControlChange(1, 7, 128); }, 128},
        {"ControllerNumHR", [](IKvMIDIOut& o) { o.SendControlChangeHR(1, 130, 1); }, 130},
        {"Program", [](IKvMIDIOut& o) { o.SendProgramChange(1, 128); }, 128},
        {"SelectProgramBeforeBank", [](IKvMIDIOut& o) { o.SelectProgram(1, 1, 128); }, 128},
        {"PitchWheelAbove14Bits", [](IKvMIDIOut& o) { o.SendPitchWheelChange(1, 16384); }, 128},
        {"PitchWheelPosBeyond", [](IKvMIDIOut& o) { o.SendPitchWheelPos(1, 1.5f); }, 159},
        {"MonoChannelCount", [](IKvMIDIOut& o) { o.SwitchMonoModeOn(1, 200); }, 200},
        {"TuningKey",
         [](IKvMIDIOut& o) {
           // Key 0x80 is one above the seven-bit range.
           const TSingleNoteTuningData data[] = {{0x80, {0, 0, 0}}};
           o.SendSingleNoteTuningChange(0, 0, data);
         },
         128},
        {"TuningDevice", [](IKvMIDIOut& o) { o.SendSingleNoteTuningChange(0xFF, 0, {}); }, 255},
        {"RawMessageData",
         [](IKvMIDIOut& o) {
           const uint8_t m[] = {0x90, 0x3C, 0x80};
           o.SendMessage(m);
         },
         128},
    }),
    [](const auto& info) { return info.param.Name; });

// NoteIsOn answers false for a key above 127 instead of throwing. GetActiveNotes returns a set
// with one bit per key.
TEST(UnitMIDI, NoteRecordRules) {
  TSent sent;
  TRecordingMIDIOut out(sent);
  out.SendNoteOn(1, 60, 0);  // velocity 0 still records the key
  EXPECT_TRUE(out.NoteIsOn(1, 60));
  EXPECT_FALSE(out.NoteIsOn(2, 60));
  EXPECT_FALSE(out.NoteIsOn(1, 200));  // above 127: false
  // Key 127 on channel 16 is the highest corner of the table.
  out.SendNoteOn(16, 127, 1);
  TMIDINotes expected;
  expected.set(127);
  EXPECT_EQ(out.GetActiveNotes(16), expected);
  // A note off with velocity 0 still clears the key.
  out.SendNoteOff(16, 127, 0);
  EXPECT_TRUE(out.GetActiveNotes(16).none());
  // The log is cleared so that only the release below is compared.
  sent.clear();
  out.SwitchActiveNotesOff(1);
  // The release sends key 60 (0x3C) with velocity 0x7F.
  EXPECT_EQ(Hex(sent), Hex({{0x80, 0x3C, 0x7F}}));
  EXPECT_FALSE(out.NoteIsOn(1, 60));
}

// Senders do not validate the channel; it is only masked into the nibble, and only channels 1 to
// 16 reach the active-note sets.
TEST(UnitMIDI, UncheckedChannelTouchesNoSet) {
  TSent sent;
  TRecordingMIDIOut out(sent);
  out.SendNoteOn(0, 60, 1);   // wire nibble (0 - 1) and 0F: channel 16
  out.SendNoteOn(17, 61, 1);  // (17 - 1) and 0F: channel 1
  EXPECT_EQ(Hex(sent), Hex({{0x9F, 60, 1}, {0x90, 61, 1}}));
  for (int ch = 1; ch <= 16; ++ch) EXPECT_TRUE(out.GetActiveNotes(ch).none());
  // For a channel outside 1 to 16, NoteIsOn answers false instead of throwing.
  EXPECT_FALSE(out.NoteIsOn(0, 60));
  EXPECT_FALSE(out.NoteIsOn(17, 61));
}

// The active-note set changes only after a transmit succeeds.
TEST(UnitMIDI, FailedSendLeavesTheSet) {
  TSent sent;
  TRecordingMIDIOut out(sent);
  out.SendNoteOn(1, 60, 1);
  // One transmit has already succeeded, so from here on every transmit throws.
  out.FailFrom = 1;
  EXPECT_THROW(out.SendNoteOn(1, 62, 1), EKvMIDIError);
  // The failed note on left key 62 unmarked.
  EXPECT_FALSE(out.NoteIsOn(1, 62));
  EXPECT_THROW(out.SendNoteOff(1, 60, 1), EKvMIDIError);
  // The failed note off left key 60 marked.
  EXPECT_TRUE(out.NoteIsOn(1, 60));
  // Failing is switched off again so the destructor's release of key 60 can transmit without
  // throwing.
  out.FailFrom = -1;
}

// Unlike the senders, these three calls validate the channel. They throw "Invalid MIDI channel
// number (n)", readable through both Message and what().
TEST(UnitMIDI, ChannelChecks) {
  for (int ch : {0, 17, 255}) {
    TSent sent;
    TRecordingMIDIOut out(sent);
    out.SendNoteOn(1, 60, 1);
    // One note is started and the log cleared, so the test can see that no failing call sent
    // anything or released the note.
    sent.clear();
    const QString text = QString::asprintf("Invalid MIDI channel number (%d)", ch);
    const std::vector<std::function<void()>> ops = {
        [&] { out.SwitchAllNotesOff(TMIDIChannel(ch)); },
        [&] { out.SwitchActiveNotesOff(TMIDIChannel(ch)); },
        [&] { out.GetActiveNotes(TMIDIChannel(ch)); },
    };
    for (const auto& op : ops) {
      try {
        op();
        // Reached only when the call returned normally.
        ADD_FAILURE() << "channel " << ch << " passed";
      } catch (const EKvMIDIError& e) {
        EXPECT_EQ(e.Message(), text);
        EXPECT_EQ(QString::fromStdString(e.what()), text);
      }
    }
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(out.NoteIsOn(1, 60));
  }
  // ValidateChannel accepts the bounds 1 and 16 and rejects -1.
  EXPECT_NO_THROW(ValidateChannel(1));
  EXPECT_NO_THROW(ValidateChannel(16));
  EXPECT_THROW(ValidateChannel(-1), EKvMIDIError);
}

// The octave is key / 12 - 2, so 60 is C3 and 0 is C-2; 127 = 10 * 12 + 7 gives G8.
TEST(UnitMIDI, NoteName) {
  EXPECT_EQ(NoteName(61), "C#3");
  EXPECT_EQ(NoteName(24), "C0");
  EXPECT_EQ(NoteName(12), "C-1");
  EXPECT_EQ(NoteName(60), "C3");
  EXPECT_EQ(NoteName(0), "C-2");
  EXPECT_EQ(NoteName(127), "G8");
  EXPECT_EQ(NoteName(128 + 61), "C#3");  // taken and 7F
  const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  // Keys 36 to 47 form octave 1 and cover the twelve names in order.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(NoteName(uint8_t(36 + i)), QString(names[i]) + "1");
}

// Running status starts off with no remembered status. Once enabled, a send sets the status to
// 0x90, and disabling drops it back to 0.
TEST(UnitMIDI, NewObjectState) {
  TSent sent;
  TRecordingMIDIOut out(sent);
  EXPECT_FALSE(out.GetRunningStatusEnabled());
  EXPECT_EQ(out.GetMIDIStatus(), 0);
  out.SendNoteOn(1, 60, 1);
  EXPECT_EQ(out.GetMIDIStatus(), 0);  // not remembered while switched off
  out.SetRunningStatusEnabled(true);
  out.SendNoteOn(1, 60, 1);
  EXPECT_EQ(out.GetMIDIStatus(), 0x90);
  out.SetRunningStatusEnabled(false);
  EXPECT_EQ(out.GetMIDIStatus(), 0);
  EXPECT_EQ(out.GetName(), "Recorder");
}

// Dropping the last shared_ptr runs the destructor's release: channels ascending, and keys
// ascending within a channel.
TEST(UnitMIDI, LastReleaseSendsNoteOffs) {
  TSent sent;
  std::shared_ptr<IKvMIDIOut> out = std::make_shared<TRecordingMIDIOut>(sent);
  std::shared_ptr<IKvMIDIOut> second = out;
  out->SendNoteOn(10, 36, 100);
  out->SendNoteOn(1, 64, 100);
  out->SendNoteOn(1, 60, 100);
  sent.clear();
  out.reset();
  // The first reset leaves the object alive, so no note off is sent yet.
  EXPECT_TRUE(sent.empty());  // another reference still holds it
  second.reset();
  EXPECT_EQ(Hex(sent), Hex({{0x80, 60, 127}, {0x80, 64, 127}, {0x89, 36, 127}}));
}

TEST(UnitMIDI, TuningDataDWord) {
  // The key is the low byte and the frequency bytes follow in order, so the packed value reads 33
  // 22 11 45 from high to low. A size of 4 means the struct has no padding.
  EXPECT_EQ(kTuning.DWord(), 0x33221145u);
  const auto t = TSingleNoteTuningData::FromDWord(0x33221145u);
  EXPECT_EQ(t.Key, 0x45);
  EXPECT_EQ(t.Frequency, (std::array<uint8_t, 3>{0x11, 0x22, 0x33}));
  EXPECT_EQ(sizeof(TSingleNoteTuningData), 4u);
}

// Checks the exception hierarchy at compile time, and that Message is reachable through the
// EKvError base.
TEST(UnitMIDI, ErrorClasses) {
  const EKvMIDIError e(QStringLiteral("x"));
  const EKvError& base = e;
  EXPECT_EQ(base.Message(), "x");
  EXPECT_TRUE((std::is_base_of_v<EKvError, EKvInternalError>));
  EXPECT_TRUE((std::is_base_of_v<std::runtime_error, EKvError>));
}

}  // namespace
}  // namespace cantiva
