// The per-thread message pump: it owns the thread's asynchronous sockets,
// host look-ups and posted tasks, and delivers their notifications on the
// thread itself when the thread pumps. It stands in for a thread's window
// message queue: an engine wait pumps between its checks, so notifications
// keep flowing while an operation waits.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/Event.h"

namespace tarn {

class AsyncSocket;

// A file descriptor that a wait should also wake for.
struct WaitFd {
  int fd;
  short events;  // POLLIN, POLLOUT, ...
};

// Where other threads post tasks for a pump's thread. It may outlive its pump
// (a host look-up thread holds it); tasks posted after the pump has gone are
// dropped unrun.
class Mailbox {
 public:
  void Post(std::function<void()> task);

 private:
  friend class MessagePump;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  Event ready_{Event::Mode::ManualReset};
  bool closed_ = false;
};

struct HostLookupResult {
  int error = 0;          // 0, or a getaddrinfo error code
  // Every address of the name (IPv6 and IPv4, in the order the resolver
  // prefers, at most kMaxAddresses), as literals.
  std::vector<std::string> addresses;
  static constexpr size_t kMaxAddresses = 16;
};

class MessagePump {
 public:
  using LookupId = uint64_t;

  // The calling thread's pump, made on first use and destroyed with the thread.
  static MessagePump& Current();

  MessagePump();
  ~MessagePump();
  MessagePump(const MessagePump&) = delete;
  MessagePump& operator=(const MessagePump&) = delete;

  // Any thread may post to the pump through its mailbox.
  std::shared_ptr<Mailbox> GetMailbox() const { return mailbox_; }
  // Queues a task for this thread's next pump (call on the pump's thread).
  void PostLocal(std::function<void()> task);

  // Waits up to timeoutMs until a socket notification, a posted task, one of
  // `events` or one of `fds` is ready; delivers every ready notification and
  // task. Returns the index of the first of `events` that is set (an
  // auto-reset event is consumed), else kWaitTimeout. Pending notifications
  // are delivered without waiting. A zero time-out only dispatches.
  int PumpOnce(int timeoutMs, std::span<Event* const> events = {},
               std::span<const WaitFd> fds = {});
  int PumpOnce(int timeoutMs, std::initializer_list<Event*> events,
               std::span<const WaitFd> fds = {}) {
    return PumpOnce(timeoutMs, std::span<Event* const>(events.begin(), events.size()), fds);
  }

  // Starts an IPv4 look-up of `host` on a helper thread; `done` runs on this
  // thread's pump when it ends, unless the look-up was cancelled first.
  LookupId StartLookup(const std::string& host, std::function<void(const HostLookupResult&)> done);
  void CancelLookup(LookupId id);

 private:
  friend class AsyncSocket;
  uint64_t Register(AsyncSocket* socket);
  void Unregister(uint64_t id);
  AsyncSocket* Find(uint64_t id) const;
  void RunPostedTasks();

  std::shared_ptr<Mailbox> mailbox_;
  std::deque<std::function<void()>> local_;
  std::map<uint64_t, AsyncSocket*> sockets_;
  uint64_t nextSocketId_ = 1;
  void FinishLookup(LookupId id, const HostLookupResult& result);
  std::map<LookupId, std::function<void(const HostLookupResult&)>> lookups_;
  LookupId nextLookupId_ = 1;
};

}  // namespace tarn
