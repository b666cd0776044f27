// The stream straight to the sound server, against servers that misbehave:
// here a socket that takes the connection and never answers.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/PulseOutput.h"

namespace cantiva {
namespace {

class TSilentRenderer final : public IAudioRenderer {
public:
  bool RenderAudio(float*, int, const TAudioBufferTime&) override { return false; }
};

// PULSE_SERVER points at the given address for the test's time.
struct TServerAddress {
  explicit TServerAddress(const std::string& address) {
    if (const char* old = std::getenv("PULSE_SERVER")) fOld = old, fHad = true;
    setenv("PULSE_SERVER", address.c_str(), 1);
  }
  ~TServerAddress() {
    if (fHad) setenv("PULSE_SERVER", fOld.c_str(), 1);
    else unsetenv("PULSE_SERVER");
  }
  std::string fOld;
  bool fHad = false;
};

TEST(PulseOutput, AServerThatTakesTheConnectionButNeverAnswersIsSaidSoWithinTheLimit) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = dir.filePath(QStringLiteral("native")).toStdString();
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 4), 0);  // connections wait in the backlog, never accepted
  TServerAddress server("unix:" + path);
  TSilentRenderer renderer;
  QString error;
  bool noServer = false;
  const auto start = std::chrono::steady_clock::now();
  auto stream = OpenSoundServerPlayback({48000, 256}, renderer, error, noServer);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close(fd);
  EXPECT_FALSE(stream);
  // A server is there: the text reaches the user, no other way is tried.
  EXPECT_FALSE(noServer);
  EXPECT_EQ(error, "The sound server does not answer.");
  EXPECT_LT(took, 10.0);  // the limit is 1.5 s; only a hang would pass this

  // No server at all at the address: the system's reason.
  TServerAddress none("unix:" + path + ".none");
  stream = OpenSoundServerPlayback({48000, 256}, renderer, error, noServer);
  EXPECT_FALSE(stream);
  EXPECT_TRUE(noServer);
  EXPECT_NE(error, "The sound server does not answer.");
  EXPECT_FALSE(error.isEmpty());
}

}  // namespace
}  // namespace cantiva
