/*
 * Checks two MIDI output backends: a composite that chains several backends into one run of device
 * ids, and the system backend built for the audio engine, which puts the built-in synth ahead of
 * the ALSA ports when a General MIDI soundfont is found. A fake backend with fixed device names
 * and its own range of error codes shows which part, and which local id, each call reached.
 */
#include "audio/SystemMidiOut.h"

#include <gtest/gtest.h>

#include "audio/AudioEngine.h"
#include "platform/AlsaMidiOut.h"
#include "audio/SynthOut.h"

namespace cantiva {
namespace {

// A backend of named devices whose error codes start at base.
class TFakeBackend final : public IMidiOutBackend {
public:
  TFakeBackend(QStringList names, int base) : fNames(std::move(names)), fBase(base) {}
  int NumDevs() override { return int(fNames.size()); }
  int GetDevCaps(int id, TMidiOutCaps& caps) override {
    if (id < 0 || id >= NumDevs()) return fBase;
    caps.ProductName = fNames[id];
    return 0;
  }
  // Open always fails with base + 1 + id, so the code names both the part and the local id: base
  // 100 and id 1 give 102.
  int Open(int id, std::unique_ptr<IMidiOutPort>&) override { return fBase + 1 + id; }
  QString ErrorText(int code) override {
    // Only codes from base to base + 9 are claimed, so with bases 100, 200 and 300 no two parts
    // claim the same code.
    return code >= fBase && code < fBase + 10 ? QStringLiteral("fake %1").arg(code) : QString();
  }

private:
  QStringList fNames;
  int fBase;
};

TEST(CompositeMidiOut, DeviceIdsRunThroughThePartsInOrder) {
  std::vector<std::unique_ptr<IMidiOutBackend>> parts;
  parts.push_back(std::make_unique<TFakeBackend>(QStringList{"a0", "a1"}, 100));
  parts.push_back(std::make_unique<TFakeBackend>(QStringList{}, 200));
  parts.push_back(std::make_unique<TFakeBackend>(QStringList{"c0", "c1", "c2"}, 300));
  TCompositeMidiOutBackend composite(std::move(parts));
  ASSERT_EQ(composite.NumDevs(), 5);
  const QStringList expected{"a0", "a1", "c0", "c1", "c2"};
  for (int id = 0; id < 5; ++id) {
    TMidiOutCaps caps;
    ASSERT_EQ(composite.GetDevCaps(id, caps), 0);
    EXPECT_EQ(caps.ProductName, expected[id]);
  }
  std::unique_ptr<IMidiOutPort> port;
  EXPECT_EQ(composite.Open(1, port), 102);  // part a, its device 1
  // Id 4 skips part a's two devices and part b's none, leaving part c's local id 2: 300 + 1 + 2 =
  // 303.
  EXPECT_EQ(composite.Open(4, port), 303);  // part c, its device 2
  EXPECT_EQ(composite.ErrorText(303), QStringLiteral("fake 303"));
  for (int id : {-1, 5}) {
    TMidiOutCaps caps;
    EXPECT_EQ(composite.GetDevCaps(id, caps), kMidiOutBadDeviceId);
    EXPECT_EQ(composite.Open(id, port), kMidiOutBadDeviceId);
  }
  EXPECT_FALSE(composite.ErrorText(kMidiOutBadDeviceId).isEmpty());
  EXPECT_TRUE(composite.ErrorText(999).isEmpty());
}

TEST(SystemMidiOut, SynthComesFirstThenTheAlsaPorts) {
  TNullAudioBackend audio({QStringLiteral("Null Output")}, {});
  TAudioEngine engine(audio);
  // Counted on a separate ALSA backend, so the expectations hold with or without a sequencer.
  const int alsaPorts = TAlsaMidiOutBackend().NumDevs();
  // Without a soundfont, only the ALSA ports (none without a sequencer).
  EXPECT_EQ(MakeSystemMidiOutBackend(engine, QString())->NumDevs(), alsaPorts);

  const QString soundFont = FindGmSoundFont();
  if (soundFont.isEmpty()) GTEST_SKIP() << "no General MIDI soundfont in /usr/share/sounds/sf2";
  auto backend = MakeSystemMidiOutBackend(engine);
  ASSERT_EQ(backend->NumDevs(), 1 + alsaPorts);
  TMidiOutCaps caps;
  ASSERT_EQ(backend->GetDevCaps(0, caps), 0);
  EXPECT_EQ(caps.ProductName, QStringLiteral("Built-in synth"));
  std::unique_ptr<IMidiOutPort> port;
  ASSERT_EQ(backend->Open(0, port), 0);
  EXPECT_EQ(port->ShortMsg(0x643C90), 0);
  uint32_t volume = 0;
  const int code = port->GetVolume(volume);
  EXPECT_EQ(backend->ErrorText(code), SynthErrorText(kSynthNoVolume));
  // Valid ids run from 0 to alsaPorts, so 1 + alsaPorts is one past the end.
  EXPECT_EQ(backend->Open(1 + alsaPorts, port), kMidiOutBadDeviceId);
}

}  // namespace
}  // namespace cantiva
