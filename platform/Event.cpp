/*
 * Implements events on eventfd counters: Set adds 1, and Reset or an auto-reset acquire reads the
 * counter back to zero. A manual-reset event also mirrors its state in an atomic, so IsSet needs
 * no system call for it. Wait is WaitAny over one event. WaitAny polls the descriptors and tries
 * to acquire each readable one, polling again with the time left when another thread took it
 * first.
 */
#include "platform/Event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <stdexcept>
#include <vector>

namespace tarn {

Event::Event(Mode mode, bool initiallySet)
    : fd_(eventfd(initiallySet ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC)), mode_(mode), signalled_(initiallySet) {
  // A failed eventfd throws from the constructor, so no constructed Event holds a negative
  // descriptor.
  if (fd_ < 0) throw std::runtime_error("eventfd failed");
}

Event::~Event() { close(fd_); }

void Event::Set() {
  uint64_t one = 1;
  // The lock keeps Set and Reset from interleaving, so the mirror and the counter agree once
  // either returns.
  std::lock_guard lock(change_);
  // The mirror first: a waiter woken by the descriptor must find it set.
  signalled_.store(true);
  // Only fails when the counter is at its maximum, which is still "set".
  [[maybe_unused]] ssize_t n = write(fd_, &one, sizeof one);
}

void Event::Reset() {
  uint64_t value;
  std::lock_guard lock(change_);
  // Reading the counter zeroes it. On an unset event the non-blocking read fails with EAGAIN,
  // which is ignored.
  [[maybe_unused]] ssize_t n = read(fd_, &value, sizeof value);
  signalled_.store(false);
}

bool Event::IsSet() const {
  if (mode_ == Mode::ManualReset) return signalled_.load();
  // A zero-time poll reports readability without reading, so an auto-reset event is tested but not
  // consumed.
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

bool Event::TryAcquire() {
  if (mode_ == Mode::ManualReset) return IsSet();
  uint64_t value;
  // Only one reader gets the counter's value; a concurrent acquirer then finds it zero and fails
  // with EAGAIN.
  return read(fd_, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
}

bool Event::Wait(int timeoutMs) {
  Event* self = this;
  return WaitAny(std::span<Event* const>(&self, 1), timeoutMs) == 0;
}

uint64_t TickCount() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // For example, 5 s and 250,000,000 ns give 5250 ms.
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

int RemainingMs(uint64_t startTick, int boundMs) {
  if (boundMs < 0) return kInfinite;
  uint64_t elapsed = TickCount() - startTick;
  // With boundMs 100, 30 ms elapsed leaves 70, and 120 ms elapsed leaves 0, which the caller
  // treats as its last pass.
  return elapsed >= static_cast<uint64_t>(boundMs) ? 0 : static_cast<int>(boundMs - elapsed);
}

int WaitAny(std::span<Event* const> events, int timeoutMs) {
  uint64_t start = TickCount();
  std::vector<pollfd> fds;
  std::vector<int> index;
  // index maps each pollfd back to its position in events, since null entries get none.
  for (size_t i = 0; i < events.size(); ++i) {
    if (!events[i]) continue;
    fds.push_back(pollfd{events[i]->Fd(), POLLIN, 0});
    index.push_back(static_cast<int>(i));
  }
  for (;;) {
    int left = RemainingMs(start, timeoutMs);
    int n = poll(fds.data(), fds.size(), left);
    // EINTR falls through and polls again, with the time left recomputed.
    if (n < 0 && errno != EINTR) return kWaitTimeout;
    for (size_t k = 0; n > 0 && k < fds.size(); ++k) {
      // Another waiter may take an auto-reset event first; then wait on.
      if ((fds[k].revents & POLLIN) && events[index[k]]->TryAcquire()) return index[k];
    }
    // This is checked after the acquire attempts, so a zero bound still polls once.
    if (left == 0) return kWaitTimeout;
  }
}

int WaitAny(std::initializer_list<Event*> events, int timeoutMs) {
  return WaitAny(std::span<Event* const>(events.begin(), events.size()), timeoutMs);
}

}  // namespace tarn
