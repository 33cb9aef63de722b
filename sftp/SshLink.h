// One libssh session in nonblocking mode, shared by the transport and the
// channels opened on it, so a channel that outlives its transport never
// touches a freed session. Everything here runs on the owning thread; only
// the cancel event is set from other threads.
#pragma once

#include <libssh/libssh.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/Result.h"
#include "platform/Event.h"
#include "platform/MessagePump.h"

namespace tarn {

// A libssh key, freed with its owner.
struct SshKeyDeleter {
  void operator()(ssh_key key) const { ssh_key_free(key); }
};
using SshKeyPtr = std::unique_ptr<std::remove_pointer_t<ssh_key>, SshKeyDeleter>;

// A text option of the session as libssh holds it now (after the config);
// empty when unset.
std::string SshOption(ssh_session session, ssh_options_e option);

class SshLink {
 public:
  // `cancel` is the transport's, `stop` the caller's (may be null); both
  // must outlive the link's waits.
  SshLink(std::shared_ptr<Event> cancel, Event* stop);
  ~SshLink();
  SshLink(const SshLink&) = delete;
  SshLink& operator=(const SshLink&) = delete;

  ssh_session Session() const { return session_; }
  // Ends the connection. libssh frees every channel of the session with
  // it, so a channel must not touch its handle once this has run.
  void Disconnect();
  bool Disconnected() const { return disconnected_; }
  bool Stopped() const;
  // The session's last libssh error, or `fallback` when libssh has none.
  std::string Error(const char* fallback = "the SSH connection failed") const;

  enum class Wait { Moved, TimedOut, Cancelled };
  // Sleeps until the socket has something for libssh (readable, or writable
  // while output is pending), the stop or cancel event is set, or the bound
  // of boundMs counted from startTick runs out. The thread's message pump
  // runs meanwhile.
  Wait Await(uint64_t startTick, int boundMs) const;

  // Sleeps up to timeoutMs until one of `fds` is ready or the stop or
  // cancel event is set, running the thread's message pump.
  void Pump(int timeoutMs, const std::vector<WaitFd>& fds) const;

  // Calls `step` (a nonblocking libssh call returning `again` while it is
  // not finished) until it finishes, each wait bounded by boundMs from the
  // first call. `ended` says why it stopped early; the returned code is
  // then `again`.
  template <typename Step>
  int Drive(int again, int boundMs, Wait& ended, Step step) const {
    const uint64_t start = TickCount();
    ended = Wait::Moved;
    for (;;) {
      // The call comes first: it never waits, and the first one may hand
      // libssh something it must own (a socket) whatever happens next.
      const int rc = step();
      if (rc != again) return rc;
      ended = Stopped() ? Wait::Cancelled : Await(start, boundMs);
      if (ended != Wait::Moved) return again;
    }
  }

  // The Result of a wait that ended early; `what` names what was under
  // way: "during the key exchange".
  static Result Ended(Wait how, const std::string& what);

 private:
  ssh_session session_;
  bool disconnected_ = false;
  std::shared_ptr<Event> cancel_;
  Event* stop_;
};

}  // namespace tarn
