#include "settings/UninstallCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tarn {
namespace {

bool CopyBytes(int in, int out) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
  }
}

}  // namespace

UninstallCopy CopySetupForUninstall(const std::string& programFolder, const std::string& tempBase) {
  UninstallCopy result;
  const std::string source = programFolder + "setup";
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (in < 0 || fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (in >= 0) close(in);
    result.outcome = UninstallCopy::Outcome::Missing;
    return result;
  }
  std::string base = tempBase;
  if (base.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    base = tmp && tmp[0] == '/' ? tmp : "/tmp";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string folder = base + "/tarn-uninstall-XXXXXX";
  if (!mkdtemp(folder.data())) {
    close(in);
    return result;
  }
  const std::string target = folder + "/setup";
  const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  bool ok = out >= 0 && CopyBytes(in, out);
  if (out >= 0) ok = close(out) == 0 && ok;
  close(in);
  if (!ok) {
    unlink(target.c_str());
    rmdir(folder.c_str());
    return result;
  }
  result.outcome = UninstallCopy::Outcome::Copied;
  result.path = target;
  return result;
}

}  // namespace tarn
