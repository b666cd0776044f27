/*
 * Checks the MIDI input backend on a machine without an ALSA sequencer device. It should list no
 * ports and reject device 0 with its bad-device code. It should also leave the port empty and
 * still give text for that error.
 */
#include "platform/AlsaMidiIn.h"

#include <gtest/gtest.h>

#include <QFile>

namespace cantiva {
namespace {

struct TNoSink final : IMidiInSink {
  void ShortData(int, uint32_t) override {}
  void LongData(int, const uint8_t*, size_t) override {}
};

TEST(AlsaMidiIn, WithoutASequencerThereAreNoPortsAndNoError) {
  if (QFile::exists(QStringLiteral("/dev/snd/seq"))) GTEST_SKIP() << "this machine has an ALSA sequencer";
  TAlsaMidiInBackend alsa;
  EXPECT_EQ(alsa.NumDevs(), 0);
  TMidiInCaps caps;
  EXPECT_EQ(alsa.GetDevCaps(0, caps), kAlsaInBadDeviceId);
  TNoSink sink;
  std::unique_ptr<IMidiInPort> port;
  EXPECT_EQ(alsa.Open(0, sink, 0, port), kAlsaInBadDeviceId);
  EXPECT_EQ(port, nullptr);
  EXPECT_FALSE(alsa.ErrorText(kAlsaInBadDeviceId).isEmpty());
}

}  // namespace
}  // namespace cantiva
