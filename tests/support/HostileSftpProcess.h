// The scriptable SSH/SFTP server (tests/support/hostile_sftp_server.py with
// Debian's python3 and python3-paramiko) that a test starts with one
// scenario, for what a real sshd will not do: bad names, lying attributes,
// endless or oversized reads, wrong ids, stalls, unusual log-ons. It listens
// on a free loopback port, logs on any user with the password "tarnpass"
// (see the script's header for the scenarios that do otherwise), and is
// stopped when the object goes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace tarn::test {

class HostileSftpProcess {
 public:
  struct Options {
    std::string scenario = "normal";
    std::string argument;  // many-entries N, stall read|open
    std::string root;      // the folder the normal server serves
    std::string log;       // a file for the requests received
    std::string knownHosts;  // a known_hosts file to write with its host key
    int lifetimeSeconds = 300;
  };

  static std::string Script() {
    return std::filesystem::path(TARN_TEST_SUPPORT_DIR) / "hostile_sftp_server.py";
  }
  // Whether the script and the interpreter and library it needs are there.
  static bool Available() {
    return std::filesystem::exists(Script()) && std::filesystem::exists("/usr/bin/python3") &&
           std::filesystem::exists("/usr/lib/python3/dist-packages/paramiko");
  }

  explicit HostileSftpProcess(const Options& options) {
    std::vector<std::string> args{"/usr/bin/python3", Script(), options.scenario};
    if (!options.argument.empty()) args.push_back(options.argument);
    if (!options.root.empty()) args.insert(args.end(), {"--root", options.root});
    if (!options.log.empty()) args.insert(args.end(), {"--log", options.log});
    if (!options.knownHosts.empty()) args.insert(args.end(), {"--known-hosts", options.knownHosts});
    args.insert(args.end(), {"--lifetime", std::to_string(options.lifetimeSeconds)});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    out_ = out[0];
    if (pid_ <= 0) return;

    // The script prints its port, then its host key's fingerprint.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string port;
    if (ReadLine(port, deadline) && ReadLine(fingerprint_, deadline) && !port.empty() &&
        port.find_first_not_of("0123456789") == std::string::npos && port.size() <= 5)
      port_ = std::stoi(port);
  }
  ~HostileSftpProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  HostileSftpProcess(const HostileSftpProcess&) = delete;
  HostileSftpProcess& operator=(const HostileSftpProcess&) = delete;

  // Whether it runs and told its port.
  bool Started() const { return port_ > 0; }
  int Port() const { return port_; }
  // "SHA256:..." of its host key, as ssh-keygen -l prints it.
  const std::string& Fingerprint() const { return fingerprint_; }

 private:
  // One line of the script's output, without its end, before DEADLINE.
  bool ReadLine(std::string& line, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      const int ready = poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      char chunk[256];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  pid_t pid_ = 0;
  int out_ = -1;
  int port_ = 0;
  std::string fingerprint_;
  std::string buffer_;
};

}  // namespace tarn::test
