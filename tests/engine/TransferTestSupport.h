// Helpers for transfer tests: temporary folders, download items made from
// listing lines, and reading files back.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "settings/Profile.h"
#include "model/FTPItem.h"
#include "model/ListingParser.h"
#include "platform/DateLocale.h"
#include "transfer/TransferItem.h"

namespace tarn::test {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarn-xfer-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The entry of the remote file `remotePath` of `size` bytes, listed with the
// given date text ("Mar 05  2024").
inline CFTPItem RemoteFile(const std::string& remotePath, uint64_t size, const std::string& date = "Mar 05  2024") {
  static const DateLocale locale = DateLocale::UsEnglish();
  ListingContext context(locale, OleDate::FromParts(2026, 12, 11), 2026);
  size_t slash = remotePath.rfind('/');
  std::string folder = remotePath.substr(0, slash + 1);
  std::string line = "-rw-r--r--   1 owner    group    " + std::to_string(size) + " " + date + " " +
                     remotePath.substr(slash + 1);
  ServerKind kind = ServerKind::Unix;
  return CFTPItem(kind, folder, line, nullptr, context);
}

// A download item for that file, saved to `localPath`.
inline std::unique_ptr<CTransferItem> DownloadItem(const std::string& remotePath, uint64_t size,
                                                   const std::string& localPath,
                                                   const std::string& date = "Mar 05  2024") {
  return std::make_unique<CTransferItem>(CProfile("test"), RemoteFile(remotePath, size, date), localPath);
}

}  // namespace tarn::test
