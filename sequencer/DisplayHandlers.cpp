/*
 * Runs work posted from other threads on the UI thread. WakePosted adds one to an eventfd counter,
 * and the notifier that CreatePostQueue sets up then fires on the UI thread. Its handler drains
 * the counter and calls RunPosted. ShowProgress and ShowClock apply a value only when no change
 * with a later stamp has already reached that element.
 */
#include <sys/eventfd.h>
#include <unistd.h>

#include <QLabel>
#include <QSocketNotifier>
#include <QProgressBar>

#include "app/FormMain.h"
#include "app/Guard.h"
#include "sequencer/Tempo.h"

#include <cerrno>
#include <cstdio>

namespace cantiva {

void TFormMain::WakePosted() {
  if (fPostFd < 0) {
    std::fprintf(stderr, "cantiva: no wake-up for posted work\n");
    return;
  }
  const uint64_t one = 1;
  while (write(fPostFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void TFormMain::CreatePostQueue() {
  fPostFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fPostFd < 0) return;
  auto* notifier = new QSocketNotifier(fPostFd, QSocketNotifier::Read, this);
  fPostNotifier = notifier;
  connect(notifier, &QSocketNotifier::activated, this, [this] {
    uint64_t count;
    // One read empties the whole counter, so several wakes before it run the queue only once.
    while (read(fPostFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    RunPosted();
  });
}

void TFormMain::ClosePostQueue() {
  if (fPostFd < 0) return;
  delete fPostNotifier;
  fPostNotifier = nullptr;
  ::close(fPostFd);
  fPostFd = -1;
}

void TFormMain::RunPosted() {
  std::vector<std::function<void()>> posted;
  {
    std::lock_guard lock(fPostLock);
    // Swapping lets the functions run without holding the lock, and work posted meanwhile lands in
    // the fresh queue.
    posted.swap(fPosted);
    fPostWake = false;
  }
  for (auto& fn : posted) RunGuarded(fn);
}

void TFormMain::ShowProgress(int value, TDisplayOrder::TStamp stamp) {
  if (fProgressShown.Admit(stamp)) ProgrBarSeqPlay->setValue(value);
}

void TFormMain::ShowClock(int ticks, TDisplayOrder::TStamp stamp) {
  if (fClockShown.Admit(stamp)) LblTime->setText(ClockText(ticks));
}

}  // namespace cantiva
