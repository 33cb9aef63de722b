// Measures the Import command's work on a ws_ftp.ini of many sites (5000 by
// default, the most a list may name): the time from the file to the
// profiles stored, the file replacements it made, and the peak memory. The
// target is under 2 s for 5000 sites; before the settings store wrote in
// batches, each value written replaced the file (5000 sites: 916 s).
//
//   build/bench/profile_import_bench [sites] [existing-profiles]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "settings/Profile.h"
#include "settings/Settings.h"
#include "model/SiteImport.h"
#include "platform/Registry.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempRegistry.h"

using namespace tarn;

namespace {

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::string Sites(int count, const char* prefix) {
  std::string text = "[_config_]\r\nHOST=x\r\n[WS_FTP]\r\nDIR=C:\\WSFTP\r\n";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    text += "[" + std::string(prefix) + n + "]\r\nHOST=ftp" + n + ".example.org\r\nUID=user" + n +
            "\r\nPWD=7378756B6A7C\r\nDIR=/pub/mirror/" + n + "\r\nCOMMENT=A site imported for the benchmark, number " +
            n + "\r\nLOCDIR=/home/user/Downloads/" + n + "\r\nPASVMODE=1\r\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int sites = argc > 1 ? std::atoi(argv[1]) : 5000;
  const int existing = argc > 2 ? std::atoi(argv[2]) : 0;
  test::TempRegistry registry;
  test::TempDir dir;
  WriteProfileInt(kSettingsSection, "ConnectAttempts", 2);
  if (existing > 0) {
    std::ofstream(dir.path() / "ws_ftp.ini") << Sites(existing, "Old ");
    ImportProfiles((dir.path() / "ws_ftp.ini").string());
  }
  std::ofstream(dir.path() / "ws_ftp.ini") << Sites(sites, "Site ");
  const uint64_t replacementsBefore = Registry::Instance().FileReplacements();
  const auto start = std::chrono::steady_clock::now();
  const ImportOutcome outcome = ImportProfiles((dir.path() / "ws_ftp.ini").string());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s\n", outcome.message.c_str());
  std::printf("sites %d (with %d profiles stored before): %.3f s, %llu file replacement(s), settings file %lld bytes, "
              "peak %ld KiB\n",
              sites, existing, seconds,
              static_cast<unsigned long long>(Registry::Instance().FileReplacements() - replacementsBefore),
              static_cast<long long>(std::filesystem::file_size(Registry::Instance().FilePath(RegRoot::CurrentUser))),
              PeakKiB());
  return outcome.imported == sites && seconds < 2.0 ? 0 : 1;
}
