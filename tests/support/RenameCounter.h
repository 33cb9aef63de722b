// Counts the renames onto one file name in a folder, as the kernel reports
// them (inotify IN_MOVED_TO): how many times the registry replaced its file,
// without any help from the code under test and without timing. The events
// are queued when the rename happens, so Count() after the work sees all.
// The kernel merges an event with an identical one still unread just before
// it, so the renames away from the temporary name (IN_MOVED_FROM) are
// watched too: they come between two renames onto the name, which are
// therefore never merged.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace tarn::test {

class RenameCounter {
 public:
  // The folder must exist.
  RenameCounter(const std::filesystem::path& folder, std::string name) : name_(std::move(name)) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), IN_MOVED_FROM | IN_MOVED_TO | IN_Q_OVERFLOW) < 0)
      throw std::runtime_error("inotify: " + std::string(std::strerror(errno)));
  }
  ~RenameCounter() { close(fd_); }
  RenameCounter(const RenameCounter&) = delete;
  RenameCounter& operator=(const RenameCounter&) = delete;

  // Renames onto the name since the counter was made; -1 when the kernel's
  // event queue overflowed (far more renames than any test expects).
  long Count() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_Q_OVERFLOW) overflowed_ = true;
        if ((event->mask & IN_MOVED_TO) && event->len > 0 && name_ == event->name) ++count_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return overflowed_ ? -1 : count_;
  }

 private:
  int fd_ = -1;
  std::string name_;
  long count_ = 0;
  bool overflowed_ = false;
};

}  // namespace tarn::test
