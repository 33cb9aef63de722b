// A pyftpdlib server that a test starts itself (tests/support/
// pyftpd_server.py with Debian's python3), for what the script's servers do
// not cover: a listener on ::1, or a certificate of the test's choice. It
// serves the fixture tree anonymously and a scratch folder to its account,
// and is stopped when the object goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace tarn::test {

class PyftpdProcess {
 public:
  struct Options {
    std::string address = "127.0.0.1";
    int port = 0;
    std::string passivePorts;  // "FIRST-LAST"
    std::string anonRoot;
    std::string home;
    // Explicit TLS with this certificate and key when both are set.
    std::string tlsCertificate;
    std::string tlsKey;
    // Downloads at most this many bytes a second (0: no limit; plain only).
    int sendLimit = 0;
  };

  static std::string Script() {
    return std::filesystem::path(TARN_TEST_SUPPORT_DIR) / "pyftpd_server.py";
  }
  // Whether the script and the interpreter it needs are there.
  static bool Available() { return std::filesystem::exists(Script()) && std::filesystem::exists("/usr/bin/python3"); }

  explicit PyftpdProcess(const Options& options) {
    std::vector<std::string> args{"/usr/bin/python3",
                                  Script(),
                                  "--address",
                                  options.address,
                                  "--port",
                                  std::to_string(options.port),
                                  "--passive-ports",
                                  options.passivePorts,
                                  "--anon-root",
                                  options.anonRoot,
                                  "--user",
                                  "tarnspawned",
                                  "--password-env",
                                  "TARN_SPAWNED_PASS",
                                  "--home",
                                  options.home};
    if (!options.tlsCertificate.empty() && !options.tlsKey.empty())
      args.insert(args.end(), {"--tls-cert", options.tlsCertificate, "--tls-key", options.tlsKey});
    if (options.sendLimit > 0) args.insert(args.end(), {"--send-limit", std::to_string(options.sendLimit)});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    setenv("TARN_SPAWNED_PASS", "unused", 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~PyftpdProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  PyftpdProcess(const PyftpdProcess&) = delete;
  PyftpdProcess& operator=(const PyftpdProcess&) = delete;

  bool Started() const { return pid_ > 0; }

 private:
  pid_t pid_ = 0;
};

}  // namespace tarn::test
