/*
 * Runs an sftp server program as a child process on a folder and speaks to it over two
 * non-blocking pipes, as an SftpChannel. Send and Receive try the pipe first and call Await only
 * when it would block. Await polls the pipe together with the cancel event's descriptor against
 * one overall deadline. Close, also run by the destructor, closes both pipes and then ends and
 * reaps the child.
 */
#include "tests/sftp/SftpServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarn::test {

SftpServerProcess::SftpServerProcess(const std::string& folder) {
  // A server that died makes a write fail with EPIPE, not end the test.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  // On a pipe failure no server is started.
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDERR_FILENO);
    // -d sets the folder the server starts in.
    execl(kSftpServerPath, kSftpServerPath, "-d", folder.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  toServer_ = in[1];
  fromServer_ = out[0];
  // Non-blocking ends let write and read return EAGAIN, so Await can apply the timeout and the
  // cancel.
  fcntl(toServer_, F_SETFL, O_NONBLOCK);
  fcntl(fromServer_, F_SETFL, O_NONBLOCK);
}

SftpServerProcess::~SftpServerProcess() { Close(); }

void SftpServerProcess::Close() {
  if (toServer_ >= 0) close(toServer_);
  if (fromServer_ >= 0) close(fromServer_);
  toServer_ = fromServer_ = -1;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

// Any event on the pipe, including hang-up or error, counts as Ok, so the next read or write
// reports the real state.
SftpChannel::Io SftpServerProcess::Await(int fd, short events, int timeoutMs) {
  if (fd < 0) {
    why_ = "the pipe is closed";
    return Io::Failed;
  }
  pollfd fds[2] = {{fd, events, 0}, {cancel_.Fd(), POLLIN, 0}};
  const uint64_t start = TickCount();
  for (;;) {
    if (cancel_.IsSet()) return Io::Cancelled;
    const int ready = poll(fds, 2, RemainingMs(start, timeoutMs));
    // An interrupted poll retries with the time left from `start`, not a fresh timeout.
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      why_ = std::strerror(errno);
      return Io::Failed;
    }
    if (cancel_.IsSet()) return Io::Cancelled;
    if (ready == 0) return Io::TimedOut;
    if (fds[0].revents != 0) return Io::Ok;
  }
}

// A cancel is seen at every call, not only when a call has to wait: a
// fast server always has bytes ready.
SftpChannel::Io SftpServerProcess::Send(std::string_view bytes, int timeoutMs) {
  if (cancel_.IsSet()) return Io::Cancelled;
  const uint64_t start = TickCount();
  while (!bytes.empty()) {
    // Partial writes are expected; the loop sends the rest.
    const ssize_t sent = write(toServer_, bytes.data(), bytes.size());
    if (sent > 0) {
      bytes.remove_prefix(static_cast<size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EPIPE) return Io::Closed;
    if (sent < 0 && errno != EAGAIN && errno != EINTR) {
      why_ = std::strerror(errno);
      return Io::Failed;
    }
    if (Io io = Await(toServer_, POLLOUT, RemainingMs(start, timeoutMs)); io != Io::Ok) return io;
  }
  return Io::Ok;
}

SftpChannel::Io SftpServerProcess::Receive(char* buffer, size_t capacity, size_t& received, int timeoutMs) {
  received = 0;
  if (cancel_.IsSet()) return Io::Cancelled;
  const uint64_t start = TickCount();
  for (;;) {
    const ssize_t got = read(fromServer_, buffer, capacity);
    if (got > 0) {
      received = static_cast<size_t>(got);
      return Io::Ok;
    }
    // A zero-byte read means the server closed its output.
    if (got == 0) return Io::Closed;
    if (errno != EAGAIN && errno != EINTR) {
      why_ = std::strerror(errno);
      return Io::Failed;
    }
    if (Io io = Await(fromServer_, POLLIN, RemainingMs(start, timeoutMs)); io != Io::Ok) return io;
  }
}

}  // namespace tarn::test
