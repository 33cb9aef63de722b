// Measures folder downloads and uploads through the document and its
// browse session (no windows): a remote folder tree to a local folder, then
// a local tree into a remote folder. Prints the wall time of each.
//
//   folder_transfers_bench PORT USER PASSWORD REMOTE_TREE LOCAL_OUT LOCAL_TREE REMOTE_PARENT FILES
//
// REMOTE_TREE ("/bench-tree") is downloaded into LOCAL_OUT; LOCAL_TREE is
// uploaded into REMOTE_PARENT ("/incoming/"). FILES is how many files each
// tree holds, to tell when a direction is done.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "settings/Settings.h"
#include "settings/TempFolder.h"
#include "folders/FTPDir.h"
#include "model/FTPItem.h"
#include "tests/session/SessionTestSupport.h"
#include "tests/support/TempRegistry.h"

using namespace tarn;
namespace fs = std::filesystem;

namespace {

int CountFiles(const fs::path& root) {
  int files = 0;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error))
    if (it->is_regular_file() && it->file_size() > 0) ++files;
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr, "usage: %s PORT USER PASSWORD REMOTE_TREE LOCAL_OUT LOCAL_TREE REMOTE_PARENT FILES\n", argv[0]);
    return 2;
  }
  test::TempRegistry registry;
  const fs::path out = argv[5];
  SetTheTempFolder(out.string() + "/");
  const std::string remoteTree = argv[4];
  const int files = std::atoi(argv[8]);
  const char* serverHome = std::getenv("TARN_FTP_HOME");

  test::HeadlessWindow window;
  CProfile site("Bench");
  site.host = "127.0.0.1";
  site.port = std::atoi(argv[1]);
  site.login = argv[2];
  site.password = argv[3];
  site.pasvMode = 1;
  site.initialPath = remoteTree.substr(0, remoteTree.rfind('/') + 1);
  if (window.doc.OpenSession(site) != 1) return 1;
  CFTPDir* parent = window.doc.CurrentFolder();
  if (!window.PumpUntil([&] { return parent && !parent->refreshing && !parent->stale; }, 30000)) return 1;
  const CFTPItem* tree = nullptr;
  for (const auto& entry : parent->entries)
    if ("/" + entry->Name() == remoteTree.substr(remoteTree.rfind('/'))) tree = entry.get();
  if (!tree) return 1;

  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  window.doc.DownloadItem(*tree, (out / tree->Name()).string());
  if (!window.PumpUntil([&] { return CountFiles(out / tree->Name()) == files; }, 600000)) return 1;
  const double down = std::chrono::duration<double>(Clock::now() - start).count();

  start = Clock::now();
  window.doc.UploadItem(argv[6], parent);
  const fs::path arrived = fs::path(serverHome ? serverHome : "") / std::string(argv[7]).substr(1) /
                           fs::path(argv[6]).filename();
  if (!window.PumpUntil([&] { return CountFiles(arrived) == files && window.doc.Session()->busy == 0; }, 600000))
    return 1;
  const double up = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("tarn: download %d files %.2f s, upload %.2f s\n", files, down, up);
  window.doc.Disconnect();
  return 0;
}
