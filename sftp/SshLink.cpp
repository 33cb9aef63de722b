/*
 * Wraps one libssh session in nonblocking mode, records whether it was disconnected, and combines
 * a shared cancel event with an optional stop event. Await waits on the session's socket through
 * the thread's message pump, and reports cancellation once the pump returns.
 */
#include "sftp/SshLink.h"

#include <poll.h>

namespace tarn {

std::string SshOption(ssh_session session, ssh_options_e option) {
  char* value = nullptr;
  // Empty when the query fails or the option is unset; the copy is freed with libssh's own
  // function.
  if (ssh_options_get(session, option, &value) != SSH_OK || !value) return {};
  std::string text(value);
  ssh_string_free_char(value);
  return text;
}

SshLink::SshLink(std::shared_ptr<Event> cancel, Event* stop)
    : session_(ssh_new()), cancel_(std::move(cancel)), stop_(stop) {
  if (session_) ssh_set_blocking(session_, 0);
}

SshLink::~SshLink() {
  if (!session_) return;
  Disconnect();
  ssh_free(session_);
}

void SshLink::Disconnect() {
  if (disconnected_ || !session_) return;
  disconnected_ = true;
  ssh_disconnect(session_);
}

bool SshLink::Stopped() const { return cancel_->IsSet() || (stop_ && stop_->IsSet()); }

std::string SshLink::Error(const char* fallback) const {
  const char* text = session_ ? ssh_get_error(session_) : nullptr;
  return text && *text ? std::string(text) : std::string(fallback);
}

SshLink::Wait SshLink::Await(uint64_t startTick, int boundMs) const {
  const int left = RemainingMs(startTick, boundMs);
  if (left == 0) return Wait::TimedOut;
  std::vector<WaitFd> fds;
  const int fd = ssh_get_fd(session_);
  // Without a socket the pump still sleeps, waking only for an event or the time limit.
  if (fd >= 0) {
    short events = POLLIN;
    // POLLOUT is asked only while output is pending; otherwise an idle writable socket would end
    // every wait at once.
    if (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) events |= POLLOUT;
    fds.push_back({fd, events});
  }
  Pump(left, fds);
  return Stopped() ? Wait::Cancelled : Wait::Moved;
}

void SshLink::Pump(int timeoutMs, const std::vector<WaitFd>& fds) const {
  MessagePump::Current().PumpOnce(timeoutMs, {cancel_.get(), stop_}, fds);
}

Result SshLink::Ended(Wait how, const std::string& what) {
  if (how == Wait::Cancelled) return Result::Failure(Result::Kind::Cancelled);
  return Result::Failure(Result::Kind::TimedOut, "the server did not answer " + what);
}

}  // namespace tarn
