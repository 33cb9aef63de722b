/*
 * Runs a thread's event loop on poll. Other threads queue tasks in a shared mailbox whose event
 * wakes the loop, the thread queues its own in local_, and registered sockets are polled for the
 * events they currently want. PumpOnce builds one poll set from all of these, delivers socket
 * notifications, runs posted tasks and reports the first acquired event. Host look-ups run on
 * detached threads and come back as mailbox tasks, matched by id to callbacks.
 */
#include "platform/MessagePump.h"

#include <netdb.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "platform/AsyncSocket.h"

namespace tarn {

void Mailbox::Post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  // Once the pump is gone, the task is dropped here instead of being queued.
  if (closed_) return;
  tasks_.push_back(std::move(task));
  ready_.Set();
}

MessagePump& MessagePump::Current() {
  thread_local MessagePump pump;
  return pump;
}

MessagePump::MessagePump() : mailbox_(std::make_shared<Mailbox>()) {}

MessagePump::~MessagePump() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mailbox_->mutex_);
    mailbox_->closed_ = true;
    // Queued tasks are taken out under the lock and destroyed when the destructor ends, after the
    // lock is released.
    dropped.swap(mailbox_->tasks_);
  }
  // Sockets that outlive the pump are detached from it.
  for (auto& [id, socket] : sockets_) socket->pump_ = nullptr;
}

void MessagePump::PostLocal(std::function<void()> task) { local_.push_back(std::move(task)); }

uint64_t MessagePump::Register(AsyncSocket* socket) {
  // Ids only increase, so a stale id from an earlier socket finds nothing.
  uint64_t id = nextSocketId_++;
  sockets_[id] = socket;
  return id;
}

void MessagePump::Unregister(uint64_t id) { sockets_.erase(id); }

AsyncSocket* MessagePump::Find(uint64_t id) const {
  auto it = sockets_.find(id);
  return it == sockets_.end() ? nullptr : it->second;
}

void MessagePump::RunPostedTasks() {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(mailbox_->mutex_);
    tasks.swap(mailbox_->tasks_);
    // The reset happens together with the swap under the lock, so a task posted later sets ready
    // again for the next pump.
    mailbox_->ready_.Reset();
  }
  // Tasks run outside the lock, so they may post again.
  for (auto& task : tasks) task();
}

int MessagePump::PumpOnce(int timeoutMs, std::span<Event* const> events,
                          std::span<const WaitFd> fds) {
  if (!local_.empty()) {
    std::deque<std::function<void()>> tasks;
    tasks.swap(local_);
    for (auto& task : tasks) task();
    // Work was just done, so this pass only polls for what is already ready instead of blocking.
    timeoutMs = 0;
  }

  std::vector<pollfd> polls;
  polls.reserve(1 + events.size() + fds.size() + sockets_.size());
  polls.push_back(pollfd{mailbox_->ready_.Fd(), POLLIN, 0});
  size_t firstEvent = polls.size();
  // A null event gets descriptor -1, which poll skips; each event still sits at firstEvent plus
  // its index.
  for (Event* e : events) polls.push_back(pollfd{e ? e->Fd() : -1, POLLIN, 0});
  for (const WaitFd& f : fds) polls.push_back(pollfd{f.fd, f.events, 0});
  size_t firstSocket = polls.size();
  std::vector<uint64_t> socketIds;
  for (auto& [id, socket] : sockets_) {
    short wanted = socket->PollEvents();
    // A socket that wants nothing is left out of this poll.
    if (wanted == 0) continue;
    polls.push_back(pollfd{socket->Handle(), wanted, 0});
    socketIds.push_back(id);
  }

  int n = poll(polls.data(), polls.size(), timeoutMs);
  if (n > 0) {
    for (size_t k = 0; k < socketIds.size(); ++k) {
      const pollfd& p = polls[firstSocket + k];
      if (p.revents == 0) continue;
      // An earlier notification's handler may have closed or deleted it.
      AsyncSocket* socket = Find(socketIds[k]);
      if (socket && socket->Handle() == p.fd) socket->Deliver(p.revents);
    }
    // Posted tasks run after the socket notifications of the same pass.
    if (polls[0].revents & POLLIN) RunPostedTasks();
  }
  for (size_t i = 0; i < events.size(); ++i) {
    // This is checked even when poll failed or timed out; revents then stays 0.
    if (events[i] && (polls[firstEvent + i].revents & POLLIN) && events[i]->TryAcquire())
      return static_cast<int>(i);
  }
  return kWaitTimeout;
}

MessagePump::LookupId MessagePump::StartLookup(
    const std::string& host, std::function<void(const HostLookupResult&)> done) {
  // Ids start at 1, so the 0 returned on failure never names a look-up.
  LookupId id = nextLookupId_++;
  lookups_[id] = std::move(done);
  std::shared_ptr<Mailbox> mailbox = mailbox_;
  try {
    std::thread([mailbox, host, id, this] {
      HostLookupResult result;
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* found = nullptr;
      result.error = getaddrinfo(host.c_str(), nullptr, &hints, &found);
      for (addrinfo* at = result.error == 0 ? found : nullptr;
           at && result.addresses.size() < HostLookupResult::kMaxAddresses; at = at->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = at->ai_family == AF_INET6
                              ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(at->ai_addr)->sin6_addr)
                              : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(at->ai_addr)->sin_addr);
        if ((at->ai_family == AF_INET || at->ai_family == AF_INET6) && inet_ntop(at->ai_family, raw, text, sizeof text))
          result.addresses.push_back(text);
      }
      // A name that resolved only to unusable entries is reported as EAI_NONAME.
      if (result.error == 0 && result.addresses.empty()) result.error = EAI_NONAME;
      if (found) freeaddrinfo(found);
      // The task runs on the pump's own thread, and only while it exists.
      mailbox->Post([this, id, result] { FinishLookup(id, result); });
    }).detach();
  } catch (const std::system_error&) {
    // The thread could not start, so the callback is removed and never runs.
    lookups_.erase(id);
    return 0;
  }
  return id;
}

void MessagePump::FinishLookup(LookupId id, const HostLookupResult& result) {
  auto it = lookups_.find(id);
  if (it == lookups_.end()) return;  // cancelled
  // The callback is moved out and erased before the call, so it may start or cancel look-ups
  // itself.
  auto done = std::move(it->second);
  lookups_.erase(it);
  done(result);
}

// A result arriving after this finds no entry and is dropped.
void MessagePump::CancelLookup(LookupId id) { lookups_.erase(id); }

}  // namespace tarn
