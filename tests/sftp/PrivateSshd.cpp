/*
 * Starts a private sshd for tests from a temporary folder that holds its host key,
 * authorized_keys, banner and config. The constructor writes those files, picks a free loopback
 * port, forks sshd with its stderr on a pipe and reads that pipe until sshd reports it is
 * listening. A detached thread then copies the rest of the log to the test's stderr. Failures that
 * leave the tests unable to run are recorded in MissingAccount() or Problem() instead of being
 * thrown, apart from ssh-keygen and pipe failures. The destructor ends and reaps sshd. Helper
 * functions run shell commands and read or write whole files.
 */
#include "tests/sftp/PrivateSshd.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/Event.h"

namespace tarn::test {

namespace fs = std::filesystem;

namespace {

// An empty variable counts as unset, so the fallback variable or value is used.
std::string EnvOr(const char* name, const char* fallbackName, const char* fallback) {
  if (const char* value = std::getenv(name); value && *value) return value;
  if (const char* value = std::getenv(fallbackName); value && *value) return value;
  return fallback;
}

// Binding port 0 makes the kernel choose a free port, which is then read back; the result is 0
// when bind or getsockname fails.
int FreePort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  // Closed at once so sshd can bind the same port.
  close(probe);
  return port;
}

}  // namespace

// Reads standard output to EOF; status stays -1 when popen fails or the command ends by a signal.
CommandOutput RunCommand(const std::string& command) {
  CommandOutput out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.text.append(buffer, n);
  const int status = pclose(pipe);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// Old key files are removed first so ssh-keygen finds nothing to ask about; stdin is /dev/null and
// stderr joins the output, so a failure's reason lands in the exception.
void MakeKey(const fs::path& path, const std::string& passphrase) {
  fs::remove(path);
  fs::remove(path.string() + ".pub");
  const CommandOutput made = RunCommand("ssh-keygen -q -t ed25519 -C test -N '" + passphrase + "' -f '" +
                                        path.string() + "' </dev/null 2>&1");
  if (made.status != 0) throw std::runtime_error("ssh-keygen failed: " + made.text);
}

// A missing file gives an empty string.
std::string ReadText(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::trunc);
  file << text;
}

PrivateSshd::PrivateSshd(const std::vector<fs::path>& authorizedKeys, const std::string& extraConfig)
    : user_(EnvOr("TARN_SSHD_USER", "TARN_FTP_USER", "tarntest")),
      password_(EnvOr("TARN_SSHD_PASS", "TARN_FTP_PASS", "tarnpass")) {
  // Without the account nothing starts: pid_ stays -1, so the destructor does nothing and Port()
  // stays 0.
  if (!getpwnam(user_.c_str())) {
    missingAccount_ = "no account " + user_ + ": start the real servers (tests/support/ftp-servers.sh start)";
    return;
  }
  const fs::path dir = dir_.path();
  // The server reads authorized_keys as the logging-on account.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  MakeKey(dir / "host_ed25519");
  std::string keys;
  // Key files are joined as they are, so each must end in a newline.
  for (const fs::path& key : authorizedKeys) keys += ReadText(key);
  WriteText(dir / "authorized_keys", keys);
  WriteText(dir / "banner", "Tarnwick test server\nauthorised use only\n");
  port_ = FreePort();
  // sshd takes the first value of a keyword: the extra lines win.
  WriteText(dir / "sshd_config", extraConfig + "ListenAddress 127.0.0.1\n"
                                 "Port " + std::to_string(port_) + "\n"
                                 "HostKey " + (dir / "host_ed25519").string() + "\n"
                                 "PidFile " + (dir / "sshd.pid").string() + "\n"
                                 "AuthorizedKeysFile " + (dir / "authorized_keys").string() + "\n"
                                 "Banner " + (dir / "banner").string() + "\n"
                                 "UsePAM no\nStrictModes no\nPermitRootLogin no\n"
                                 "PasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
                                 "PubkeyAuthentication yes\nMaxAuthTries 30\n"
                                 "Subsystem sftp internal-sftp\n");
  // The result is ignored, so a folder that already exists is fine.
  mkdir("/run/sshd", 0755);

  const std::string config = (dir / "sshd_config").string();
  int output[2];
  // Close-on-exec keeps the pipe out of sshd, except for the write end dup2 copies onto stderr,
  // since the copy does not carry the flag.
  if (pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    // It ends with the test program, even one that crashed.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Its log goes to the pipe; the test's own output stays the test's.
    const int nothing = open("/dev/null", O_RDWR);
    dup2(nothing, STDIN_FILENO);
    dup2(nothing, STDOUT_FILENO);
    dup2(output[1], STDERR_FILENO);
    // -D keeps sshd in the foreground, so pid_ is sshd itself; -e sends its log to stderr, which
    // is the pipe.
    execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", config.c_str(), static_cast<char*>(nullptr));
    // If exec fails the pipe reaches EOF, and the parent records the problem.
    _exit(127);
  }
  // Closing the parent's write end lets read return 0 once sshd exits.
  close(output[1]);
  // Ready when it says it listens; its log goes on to the test's output.
  std::string log;
  const uint64_t start = TickCount();
  while (log.find("Server listening") == std::string::npos) {
    pollfd ready{output[0], POLLIN, 0};
    // One 10 s budget covers every poll, however many reads the log takes.
    const int left = RemainingMs(start, 10000);
    char buffer[1024];
    ssize_t n = 0;
    if (left == 0 || poll(&ready, 1, left) != 1 || (n = read(output[0], buffer, sizeof buffer)) <= 0) {
      // pid_ stays set, so the destructor still ends and reaps a child that started but never
      // listened.
      problem_ = "sshd did not start: " + log;
      close(output[0]);
      return;
    }
    log.append(buffer, static_cast<size_t>(n));
  }
  // The thread owns the read end and keeps draining it, so sshd never blocks on a full pipe; it
  // ends when sshd closes its stderr.
  std::thread([fd = output[0]] {
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) fwrite(buffer, 1, static_cast<size_t>(n), stderr);
    close(fd);
  }).detach();
}

PrivateSshd::~PrivateSshd() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

std::string PrivateSshd::KnownHostsName() const { return "[127.0.0.1]:" + std::to_string(port_); }

std::string PrivateSshd::KnownHostsLine() const {
  return KnownHostsName() + " " + ReadText(dir_.path() / "host_ed25519.pub");
}

std::string PrivateSshd::Fingerprint() const {
  // "256 SHA256:... test (ED25519)"
  std::istringstream words(RunCommand("ssh-keygen -lf '" + (dir_.path() / "host_ed25519.pub").string() + "'").text);
  std::string bits, fingerprint;
  // Skips the bit count and keeps the second word, the SHA256 fingerprint.
  words >> bits >> fingerprint;
  return fingerprint;
}

}  // namespace tarn::test
