// The SFTP client: version 3 of the protocol (with OpenSSH's extensions)
// spoken over an SftpChannel. Used on one thread. Every reply is awaited for
// at most the reply time-out, through the channel, which watches the cancel
// and stop events. Every byte from the server is checked: a reply to a
// request never made, a malformed packet or more data than asked for
// breaks the client (ConnectionLost), and so do a time-out and a cancel,
// since replies may still be owed; after that every call fails at once and
// the caller closes the session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Result.h"
#include "sftp/SftpAttributes.h"
#include "sftp/SftpChannel.h"
#include "sftp/SftpPacket.h"
#include "sftp/SftpPacketStream.h"

namespace tarn {

struct SftpDirEntry {
  std::string name;
  std::string longname;  // the server's "ls -l" line, for show only
  SftpAttributes attributes;
};

// What a listing kept and left out.
struct SftpListSummary {
  size_t entries = 0;       // handed to `each`
  size_t skippedNames = 0;  // empty, too long, or holding "/" or NUL
  bool capped = false;      // the folder held more than the cap allowed
};

enum class SftpUploadMode {
  Create,  // create the file, or empty an existing one, and write from `offset`
  Resume,  // write into the existing file from `offset`
};

class SftpClient {
 public:
  // Names and "ls -l" lines longer than this are not kept.
  static constexpr size_t kMaxNameLength = 4096;
  // Requests in flight during a transfer, and the bytes each moves, as
  // OpenSSH's sftp does.
  static constexpr size_t kRequestsInFlight = 64;
  static constexpr uint32_t kChunkSize = 32 * 1024;

  // Takes the bytes given; false stops the download.
  using Sink = std::function<bool(std::string_view bytes)>;
  // Fills `buffer` with up to `capacity` bytes of the local file: the
  // count, 0 at its end, negative when reading failed.
  using Source = std::function<std::ptrdiff_t(char* buffer, size_t capacity)>;
  // The bytes moved so far by this call.
  using Progress = std::function<void(uint64_t bytes)>;
  // Returns false to end the listing.
  using EntryFn = std::function<bool(const SftpDirEntry& entry)>;

  SftpClient(SftpChannel& channel, int replyTimeoutMs);
  SftpClient(const SftpClient&) = delete;
  SftpClient& operator=(const SftpClient&) = delete;

  // INIT and VERSION; the server's extensions are kept. A server that
  // speaks another version is refused, and the client is not used.
  Result Init();
  bool HasExtension(std::string_view name) const;
  const std::map<std::string, std::string>& Extensions() const { return extensions_; }

  Result RealPath(const std::string& path, std::string& resolved);
  Result Stat(const std::string& path, SftpAttributes& attributes);
  // Stat where a refusal is an answer, not a failure (is an upload's part
  // there, where does a link lead): logged as a plain line unless the
  // session broke.
  Result Probe(const std::string& path, SftpAttributes& attributes);
  Result LStat(const std::string& path, SftpAttributes& attributes);
  Result ReadLink(const std::string& path, std::string& target);
  Result MakeFolder(const std::string& path);
  Result RemoveFolder(const std::string& path);
  Result Remove(const std::string& path);
  // With `replace`, an existing `to` is replaced (posix-rename@openssh.com);
  // a server without that extension, and a plain rename, refuse it.
  Result Rename(const std::string& from, const std::string& to, bool replace);
  // Sets the modification (and access) time, in seconds since 1970.
  Result SetTimes(const std::string& path, int64_t mtime);

  // Lists a folder: `each` sees at most `maxEntries` entries ("." and ".."
  // are left out, as are names that cannot be one; `summary` counts them).
  Result ListFolder(const std::string& path, size_t maxEntries, const EntryFn& each, SftpListSummary& summary);

  // Reads the file from `offset` into `sink`, in order. A file that holds
  // more than `maxBytes` from `offset` is refused once that many have been
  // given to the sink.
  Result Download(const std::string& path, uint64_t offset, uint64_t maxBytes, const Sink& sink,
                  const Progress& progress);
  // Writes what `source` gives to the file from `offset`. Done only when
  // every write and the close were acknowledged.
  Result Upload(const std::string& path, uint64_t offset, SftpUploadMode mode, const Source& source,
                const Progress& progress);

  // The failure that made the client unusable, if one did.
  const std::optional<Result>& Broken() const { return broken_; }

 private:
  struct ReplyPacket {
    uint8_t type = 0;
    uint32_t id = 0;
    std::string bytes;  // the whole packet after its length field
    size_t bodyStart = 0;  // where the fields after the id begin

    SftpPacketReader Body() const { return SftpPacketReader(std::string_view(bytes).substr(bodyStart)); }
  };

  // A server's text or a path as the log and a result show it: control
  // characters become "?", and a long text is cut.
  static std::string Shown(std::string_view text);

  uint32_t NextId() { return nextId_++; }
  Result Usable() const;
  // Records a failure that leaves the client out of step.
  Result Break(Result failure);
  Result Violation(const std::string& what);
  Result Send(const std::string& packet);
  // The next reply, whatever its id.
  Result NextReply(ReplyPacket& reply);
  // Sends a request and takes its reply, which must carry its id.
  Result Exchange(const std::string& packet, uint32_t id, ReplyPacket& reply);
  // A STATUS reply as a result; anything else is a violation.
  Result StatusOf(const ReplyPacket& reply);
  // A failing STATUS reply as a refusal, OK as success.
  static Result FromStatus(uint32_t code, std::string_view message);
  // A reply of another type than `expected`: a failing status is the
  // server's refusal, anything else a violation.
  Result Unexpected(const ReplyPacket& reply, const char* expected);
  Result SimpleRequest(uint8_t type, const std::string& path);
  Result StatusRequest(const std::string& packet, uint32_t id);
  Result AttributesRequest(uint8_t type, const std::string& path, SftpAttributes& attributes);
  Result NameRequest(uint8_t type, const std::string& path, std::string& name);
  Result OpenHandle(const std::string& packet, uint32_t id, std::string& handle);
  Result Open(const std::string& path, uint32_t flags, std::string& handle);
  Result CloseHandle(const std::string& handle);
  void QueryLimits();
  // Logs the operation's line, and its failure if it failed.
  Result Logged(const std::string& line, Result result);

  // The next reply of a transfer, taken with its request out of `inFlight`;
  // a reply to none of them is a violation.
  template <typename Request>
  Result TakeReply(std::map<uint32_t, Request>& inFlight, ReplyPacket& reply, Request& asked);
  Result ReadDirectory(const std::string& handle, size_t maxEntries, const EntryFn& each, SftpListSummary& summary);
  Result ReadFile(const std::string& handle, uint64_t offset, uint64_t maxBytes, const Sink& sink,
                  const Progress& progress);
  Result WriteFile(const std::string& handle, uint64_t offset, const Source& source, const Progress& progress);

  SftpPacketStream stream_;
  int replyTimeoutMs_;
  uint32_t nextId_ = 1;
  bool initialised_ = false;
  std::optional<Result> broken_;
  std::map<std::string, std::string> extensions_;
  uint32_t readChunk_ = kChunkSize;
  uint32_t writeChunk_ = kChunkSize;
};

}  // namespace tarn
