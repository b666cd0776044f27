#pragma once
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "project/TextFile.h"

namespace cantiva::test {

// While it lives, every text file write finds the disk full.
class TFullDisk {
public:
  TFullDisk() : fBefore(SetTextFileWriteForTest([](int, const void*, size_t) -> ssize_t {
                  errno = ENOSPC;
                  return -1;
                })) {}
  ~TFullDisk() { SetTextFileWriteForTest(fBefore); }
  TFullDisk(const TFullDisk&) = delete;
  TFullDisk& operator=(const TFullDisk&) = delete;

private:
  TTextFileWrite fBefore;
};

// The whole file, or "<missing>" when it cannot be opened.
inline QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void WriteRaw(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// A named pipe at path. A reader that blocks on it is released every few
// seconds by a writer that sends `content`, so a fault shows as a failed
// test instead of a hang; a reader that never blocks leaves it unused.
class TFifo {
public:
  TFifo(const QString& path, QByteArray content) : fPath(QFile::encodeName(path)) {
    EXPECT_EQ(::mkfifo(fPath.constData(), 0600), 0) << "mkfifo " << fPath.constData();
    fWriter = std::thread([this, content = std::move(content)] {
      std::unique_lock lock(fMutex);
      while (!fDone.wait_for(lock, std::chrono::seconds(3), [this] { return fFinished; })) {
        // Succeeds only while a reader has the pipe open.
        const int fd = ::open(fPath.constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) continue;
        (void)::write(fd, content.constData(), size_t(content.size()));
        ::close(fd);
      }
    });
  }
  ~TFifo() {
    {
      std::lock_guard lock(fMutex);
      fFinished = true;
    }
    fDone.notify_all();
    fWriter.join();
  }

private:
  QByteArray fPath;
  std::mutex fMutex;
  std::condition_variable fDone;
  bool fFinished = false;
  std::thread fWriter;
};

}  // namespace cantiva::test
