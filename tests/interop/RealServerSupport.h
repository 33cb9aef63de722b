// Helpers for tests against the real FTP servers that
// tests/support/ftp-servers.sh starts: which servers to register, their
// status variables, the log queue, and the fixture's SHA-256 sums.
#pragma once

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <ctime>
#include <filesystem>

#include <gtest/gtest.h>

#include "engine/FTPSocket.h"
#include "engine/LogQueue.h"
#include "model/Listing.h"
#include "platform/DateLocale.h"
#include "platform/LocalFile.h"
#include "tests/support/Sha256.h"

namespace tarn::test {

inline const char* const kKnownServers[] = {"vsftpd", "pure-ftpd", "proftpd", "pyftpdlib"};

inline std::optional<std::string> Env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

inline std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t") + 1);
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

// The servers to register: the four known ones always (so the test names
// do not depend on which servers ran when the tests were listed), plus any
// other one named in TARN_FTP_SERVERS_UP.
inline std::vector<std::string> ServersToTest() {
  std::vector<std::string> servers(std::begin(kKnownServers), std::end(kKnownServers));
  for (const std::string& up : SplitList(Env("TARN_FTP_SERVERS_UP").value_or("")))
    if (std::find(servers.begin(), servers.end(), up) == servers.end()) servers.push_back(up);
  return servers;
}

// "pure-ftpd" -> "pure_ftpd": a test name may hold only letters, digits and "_".
inline std::string TestNameOf(const std::string& server) {
  std::string name;
  for (char c : server) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// "pure-ftpd" -> "PUREFTPD", as in TARN_FTP_PUREFTPD_PORT.
inline std::string EnvKeyOf(const std::string& server) {
  std::string key;
  for (char c : server)
    if (c != '-') key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

inline std::vector<std::string> TakeLog() {
  std::vector<std::string> lines;
  std::string line;
  while (TheLogQueue().Take(line)) lines.push_back(line);
  return lines;
}

inline bool Holds(const std::vector<std::string>& lines, std::string_view line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

inline size_t CountStarting(const std::vector<std::string>& lines, std::string_view prefix) {
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

// The log lines for a failure message, with the test password blotted out
// should the engine ever have logged it.
inline std::string Show(const std::vector<std::string>& lines) {
  std::string password = Env("TARN_FTP_PASS").value_or("");
  std::string text = "log lines:\n";
  for (std::string line : lines) {
    for (size_t at; !password.empty() && (at = line.find(password)) != std::string::npos;)
      line.replace(at, password.size(), "<password>");
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    text += "  [" + line + "]\n";
  }
  return text;
}

// The fixture's sums as the server script wrote them ("HASH  pub/name"
// lines): path relative to the fixture root -> lower-case hex digest.
inline std::map<std::string, std::string> ReadFixtureSums(const std::string& sumsPath) {
  std::map<std::string, std::string> sums;
  std::ifstream in(sumsPath);
  for (std::string line; std::getline(in, line);) {
    size_t gap = line.find("  ");
    if (gap == 64) sums[line.substr(gap + 2)] = line.substr(0, gap);
  }
  return sums;
}

// Uploads `local` (the 1 MiB fixture file) as /incoming/`name` and checks
// it by SHA-256 on the server's disk (`home`, the test account's root),
// then deletes it there again.
inline void UploadAndCompare(CFTPSocket& socket, const std::string& local, const std::string& name,
                             const std::string& home, const std::string& sum, Event* stop) {
  TransferJob upload;
  upload.direction = TransferJob::Direction::Upload;
  upload.name = name;
  upload.source = local;
  upload.destination = "/incoming/" + name;
  upload.size = 1048576;
  EXPECT_EQ(socket.Store(upload, stop, nullptr, nullptr).state, TransferState::Complete) << Show(TakeLog());
  EXPECT_EQ(Sha256OfFile(home + "/incoming/" + name), sum);
  EXPECT_TRUE(socket.DeleteFile("/incoming/" + name));
}

// The time every fixture file carries, 2024-03-05 06:07:08 UTC, in local
// time as a listing with exact times shows it.
inline OleDate FixtureTime() {
  const time_t stamp = 1709618828;
  struct tm local = {};
  localtime_r(&stamp, &local);
  return OleDate::FromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                            local.tm_sec);
}

// A folder listed by the connection (into `listingPath`, which is removed
// again) and read as the folder view reads it: MLSD facts or a LIST text,
// as the connection listed it. The socket must be in the folder.
struct ListedFolder {
  int listed = 0;
  std::string text;
  FolderEntries entries;
  const CFTPItem* Find(const std::string& name) const {
    for (const auto& entry : entries.entries)
      if (entry->Name() == name) return entry.get();
    return nullptr;
  }
};

inline ListedFolder ListAsTheFolderViewDoes(CFTPSocket& socket, const std::string& folderPath,
                                            const std::string& listingPath) {
  ListedFolder folder;
  LocalFile file;
  if (!file.Open(listingPath, LocalFile::Mode::CreateOrTruncate)) return folder;
  folder.listed = socket.ListToFile(file).Ok() ? 1 : 0;
  file.Close();
  std::ifstream in(listingPath, std::ios::binary);
  folder.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::error_code ignored;
  std::filesystem::remove(listingPath, ignored);
  static const DateLocale locale = DateLocale::UsEnglish();
  const ListingContext context(locale, OleDate::FromParts(2026, 12, 11), 2026);
  ServerKind kind = socket.LastListingWasMlsd() ? ServerKind::Mlsd : ServerKind::Unix;
  AddListingText(folder.entries, folder.text, kind, folderPath, nullptr, ListingOptions{}, context);
  return folder;
}

}  // namespace tarn::test
