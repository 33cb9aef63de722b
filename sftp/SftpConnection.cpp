/*
 * Implements an SFTP connection: an SSH transport, its sftp channel and an SftpClient, shown as a
 * RemoteConnection. Most requests follow one pattern. They check client_, map the user's path
 * through OnServer, and hold busy_ at 1 around the client call. They then pass the Result through
 * Judged, which turns a failure during cancel into Cancelled, records it in failure_, and closes
 * the session when the failure breaks it. Listings are rewritten as MLSD fact lines. Retrieve and
 * Store run a TransferWatch that turns a stop or cancel event into Cancel, and uploads are written
 * to a part file renamed over the destination at the end.
 */
#include "sftp/SftpConnection.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <thread>

#include "engine/DownloadTarget.h"
#include "engine/LogQueue.h"
#include "engine/Progress.h"
#include "engine/TransferLog.h"
#include "model/ListingStream.h"
#include "platform/LocalFile.h"
#include "platform/MessagePump.h"

namespace tarn {
namespace {

// An empty path becomes "/"; "/srv" becomes "/srv/".
std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// "/a/b.txt" gives "/a/", keeping the slash; a path without any slash gives "".
std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// "/a/b.txt" gives "b.txt"; a path without any slash is returned whole.
std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The owner and group columns of an "ls -l" line ("-rw-r--r-- 1 ann staff
// ..."), where the server sends one; empty otherwise.
void OwnerAndGroup(const std::string& longname, std::string& owner, std::string& group) {
  // Only the first four space-separated fields are read, and each must be followed by a space.
  std::string fields[4];
  size_t at = 0;
  for (std::string& field : fields) {
    while (at < longname.size() && longname[at] == ' ') ++at;
    const size_t end = longname.find(' ', at);
    // A line with too few fields leaves owner and group as they were.
    if (end == std::string::npos) return;
    field = longname.substr(at, end - at);
    at = end;
  }
  // A first field of ten characters, such as "-rw-r--r--", marks an ls -l line. From "-rw-r--r-- 1
  // ann staff 12 ..." this gives owner "ann" and group "staff".
  if (fields[0].size() != 10) return;
  owner = fields[2];
  group = fields[3];
}

// "YYYYMMDDHHMMSS" in UTC, as MLSD gives a date.
std::string FactTime(uint32_t seconds) {
  const time_t t = seconds;
  struct tm utc = {};
  // If the conversion fails, the result is an empty string.
  if (!gmtime_r(&t, &utc)) return {};
  char text[32];
  // tm_year counts from 1900 and tm_mon from 0, so 0 seconds gives "19700101000000".
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

// A fact's value may not hold ";" (the fact's end) or a line break.
bool FitsAFact(const std::string& value) { return value.find_first_of(";\r\n") == std::string::npos; }

// Sets the connection's cancel when the transfer's own cancel (its
// progress window) or the stop event is set while the transfer runs.
class TransferWatch {
 public:
  // With neither event given, no thread is started.
  TransferWatch(SftpConnection& connection, Event* stop, Event* cancel) {
    if (!stop && !cancel) return;
    thread_ = std::thread([this, &connection, stop, cancel] {
      // Index 0 is done_, which the destructor sets; any other index means stop or cancel woke the
      // wait.
      if (WaitAny({&done_, stop, cancel}, kInfinite) != 0) connection.Cancel();
    });
  }
  // Setting done_ wakes the thread so that join returns. The watch lives inside Retrieve or Store,
  // so it ends before the connection it refers to.
  ~TransferWatch() {
    done_.Set();
    if (thread_.joinable()) thread_.join();
  }

 private:
  Event done_{Event::Mode::ManualReset};
  std::thread thread_;
};

}  // namespace

// transport_ is handed prompter_.get(). This works only because prompter_ is declared before
// transport_ and is therefore already set.
SftpConnection::SftpConnection(Event* stopEvent, std::unique_ptr<SshPrompter> prompter)
    : stopEvent_(stopEvent),
      prompter_(std::move(prompter)),
      transport_(stopEvent, prompter_.get()),
      replyTimeout_(ConfiguredReplyTimeout()) {}

// Teardown runs from the client to the channel it reads from, then to the transport.
SftpConnection::~SftpConnection() {
  client_.reset();
  channel_.reset();
  transport_.Close();
}

Result SftpConnection::Connect(const SshTarget& target) {
  busy_ = 1;
  Result result = transport_.Connect(target);
  std::unique_ptr<SftpChannel> channel;
  if (result) {
    channel = transport_.OpenSftp(&result);
    // OpenSftp may return no channel while leaving result successful; that case becomes
    // NotConnected.
    if (!channel && result) result = Result::Failure(Result::Kind::NotConnected, "The server offers no SFTP");
  }
  busy_ = 0;
  if (result) return Begin(std::move(channel));
  // A failed connect leaves the transport closed and the reason in failure_.
  failure_ = result;
  transport_.Close();
  return result;
}

Result SftpConnection::Begin(std::unique_ptr<SftpChannel> channel) {
  busy_ = 1;
  channel_ = std::move(channel);
  // The client holds a reference to *channel_, so channel_ must outlive client_, as the
  // destructor's order keeps.
  client_ = std::make_unique<SftpClient>(*channel_, static_cast<int>(replyTimeout_));
  Result result = client_->Init();
  std::string home;
  // The home folder is the server's real path of "." right after log-on.
  if (result) result = client_->RealPath(".", home);
  busy_ = 0;
  if (!result) {
    failure_ = result;
    client_.reset();
    channel_.reset();
    transport_.Close();
    return result;
  }
  // "/home/ann" becomes "/home/ann/", so OnServer can append names directly.
  home_ = current_ = WithSlash(home);
  connected_ = true;
  return result;
}

void SftpConnection::Cancel() {
  cancelEvent_.Set();
  // A keep-alive is over in a moment and never waits for an answer: new
  // work need not end the session for it.
  if (!probing_) transport_.Cancel();
}

void SftpConnection::BeginRequest() {
  // The event is manual-reset, so a cancel from an earlier request would stay set without this.
  cancelEvent_.Reset();
  // Once out of step, failure_ keeps the reason the session closed.
  if (!outOfStep_) failure_ = Result::Success();
}

void SftpConnection::CloseOutOfStep(Result why) {
  // Only the first reason is kept when the session closes more than once.
  if (!outOfStep_) failure_ = std::move(why);
  outOfStep_ = true;
  connected_ = false;
  transport_.Close();
}

Result SftpConnection::Judged(Result result) {
  if (result) return result;
  // A Refused result is the server's own answer and is kept even while cancel is set.
  if (cancelEvent_.IsSet() && result.kind != Result::Kind::Refused) result = Result::Failure(Result::Kind::Cancelled);
  if (!outOfStep_) failure_ = result;
  // Besides failures that break the connection by kind, a client that calls itself broken also
  // closes the session.
  if (result.BreaksConnection() || (client_ && client_->Broken())) CloseOutOfStep(result);
  return result;
}

std::string SftpConnection::OnServer(const std::string& path) const {
  if (path.empty() || path == "~" || path == "/~" || path == "~/" || path == "/~/") return home_;
  if (path.starts_with("~/")) return home_ + path.substr(2);
  if (path.starts_with("/~/")) return home_ + path.substr(3);
  // Empty paths were handled above, so front() has a character. With current "/srv/", "a.txt"
  // gives "/srv/a.txt".
  if (path.front() != '/') return current_ + path;
  return path;
}

std::string SftpConnection::ResolvePath(const std::string& typed, const std::string& current) const {
  // Home-folder forms are left as typed, for OnServer to resolve later.
  if (typed.empty() || typed.front() == '/' || typed.front() == '~') return typed;
  return WithSlash(current) + typed;
}

std::string SftpConnection::UploadPartName(const std::string& destination) {
  // "/srv/a.txt" gives "/srv/.a.txt.tarn-part".
  return ParentOf(destination) + "." + NameOf(destination) + ".tarn-part";
}

void SftpConnection::NoteBinaryOnly(const std::string& name) {
  // std::exchange returns the old flag, so the message is posted only for the first text-mode
  // file.
  if (std::exchange(binaryNoted_, true)) return;
  TheLogQueue().Post("SFTP has no text mode: " + name +
                     " and every other file go as they are, without changing line ends\r\n");
}

Result SftpConnection::ChangeFolder(const std::string& path) {
  if (!client_) return Judged(Result::Failure(Result::Kind::ConnectionLost, "Not connected"));
  const std::string folder = WithSlash(OnServer(path));
  SftpAttributes attributes;
  busy_ = 1;
  // A folder, or a link to one: stat follows the link.
  Result result = client_->Stat(folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder, attributes);
  busy_ = 0;
  // 550 is the reply code FTP uses for this refusal.
  if (result && !attributes.IsFolder()) result = {Result::Kind::Refused, 550, "Not a folder: " + folder};
  if (result) current_ = folder;
  return Judged(std::move(result));
}

Result SftpConnection::CurrentFolder(std::string& path) {
  path = current_;
  // current_ is written out even when the connection is down.
  return connected_ ? Result::Success() : Judged(Result::Failure(Result::Kind::ConnectionLost, "Not connected"));
}

Result SftpConnection::MakeFolder(const std::string& path) {
  if (!client_) return Judged(Result::Failure(Result::Kind::ConnectionLost, "Not connected"));
  return Judged(client_->MakeFolder(OnServer(path)));
}

Result SftpConnection::DeleteFile(const std::string& path) {
  if (!client_) return Judged(Result::Failure(Result::Kind::ConnectionLost, "Not connected"));
  return Judged(client_->Remove(OnServer(path)));
}

Result SftpConnection::DeleteFolder(const std::string& path) {
  if (!client_) return Judged(Result::Failure(Result::Kind::ConnectionLost, "Not connected"));
  std::string folder = OnServer(path);
  // "/srv/old/" is removed as "/srv/old"; "/" is left as it is.
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return Judged(client_->RemoveFolder(folder));
}

Result SftpConnection::Rename(const std::string& oldPath, const std::string& newPath) {
  if (!client_) return Judged(Result::Failure(Result::Kind::ConnectionLost, "Not connected"));
  // The last argument is false here, as in Store's fallback renames; only Store's replace of the
  // destination passes true.
  return Judged(client_->Rename(OnServer(oldPath), OnServer(newPath), false));
}

Result SftpConnection::KeepAlive() {
  // While probing_ is set, Cancel leaves the transport running.
  probing_ = true;
  Result result = transport_.KeepAlive();
  probing_ = false;
  // A failed keep-alive closes the session directly, without passing through Judged.
  if (!result) CloseOutOfStep(result);
  return result;
}

Result SftpConnection::List(LocalFile& file, uint64_t maxBytes, ListingStream* stream) {
  if (!client_) return Judged(Result::Failure(Result::Kind::ConnectionLost, "Not connected"));
  if (stream) stream->Begin(true);
  // Copied, so that every entry's link path uses the folder being listed even if current_ changes.
  const std::string folder = current_;
  uint64_t written = 0;
  size_t unshowable = 0;
  bool tooLarge = false, writeFailed = false;
  std::string line;
  auto each = [&](const SftpDirEntry& entry) {
    // A name a listing line cannot carry is left out; the client has
    // already left out those with "/" or NUL.
    if (entry.name.find_first_of("\r\n") != std::string::npos) {
      ++unshowable;
      return true;
    }
    const SftpAttributes& a = entry.attributes;
    line.clear();
    if (a.IsLink()) {
      // Where a link leads, and whether it is a folder: a link to a folder
      // opens as one, but is never followed when a tree is copied.
      std::string target;
      SftpAttributes targetAttributes;
      const std::string path = folder + entry.name;
      // A link target holding ";" or a line break is written as empty.
      const bool read = client_->ReadLink(path, target) && FitsAFact(target);
      const bool stated = client_->Probe(path, targetAttributes).Ok();
      // Returning false ends the listing when a link lookup broke the client.
      if (client_->Broken()) return false;
      // For example "type=OS.unix=slink:/data;x.linkto=dir;".
      line = "type=OS.unix=slink:" + (read ? target : std::string()) +
             ";x.linkto=" + (stated && targetAttributes.IsFolder() ? "dir" : "file") + ";";
      if (stated && !targetAttributes.IsFolder() && targetAttributes.Has(SftpAttributes::kSize))
        line += "size=" + std::to_string(targetAttributes.size) + ";";
    } else {
      line = a.IsFolder() ? "type=dir;" : "type=file;";
      if (a.Has(SftpAttributes::kSize)) line += "size=" + std::to_string(a.size) + ";";
    }
    if (a.Has(SftpAttributes::kTimes)) line += "modify=" + FactTime(a.mtime) + ";";
    if (a.Has(SftpAttributes::kPermissions)) {
      char mode[16];
      // Only the low 12 bits are kept: 0100644 gives "0644".
      std::snprintf(mode, sizeof mode, "%04o", a.permissions & 07777);
      line += std::string("UNIX.mode=") + mode + ";";
    }
    std::string owner, group;
    OwnerAndGroup(entry.longname, owner, group);
    // The numeric ids stand in when the longname had no owner or group.
    if (owner.empty() && a.Has(SftpAttributes::kUidGid)) owner = std::to_string(a.uid);
    if (group.empty() && a.Has(SftpAttributes::kUidGid)) group = std::to_string(a.gid);
    if (!owner.empty() && FitsAFact(owner)) line += "UNIX.owner=" + owner + ";";
    if (!group.empty() && FitsAFact(group)) line += "UNIX.group=" + group + ";";
    // For example "type=file;size=12;UNIX.mode=0644; a.txt\r\n".
    line += " " + entry.name + "\r\n";
    // The line is counted before it is written, so the line that would pass maxBytes is never
    // written.
    written += line.size();
    if (written > maxBytes) {
      tooLarge = true;
      return false;
    }
    if (!file.Write(line.data(), line.size())) {
      writeFailed = true;
      return false;
    }
    if (stream) stream->Feed(line);
    return true;
  };
  SftpListSummary summary{};
  // One entry past the stream's cap, so that the stream tells a cut listing.
  const size_t cap = stream && stream->MaxEntries() < SIZE_MAX ? stream->MaxEntries() + 1 : SIZE_MAX;
  busy_ = 1;
  Result result = client_->ListFolder(folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder, cap, each,
                                      summary);
  busy_ = 0;
  if (unshowable + summary.skippedNames > 0)
    TheLogQueue().Post(std::to_string(unshowable + summary.skippedNames) + " names in " + folder +
                       " cannot be shown: they hold a line break, a \"/\" or a NUL byte, or are too long\r\n");
  if (tooLarge) {
    TheLogQueue().Post("The listing of " + folder + " is larger than " + std::to_string(maxBytes) +
                       " bytes: stopped\r\n");
    // A listing over maxBytes fails as Refused, so Judged keeps that kind even while cancel is
    // set.
    return Judged(Result::Failure(Result::Kind::Refused, "The listing is too large"));
  }
  if (writeFailed) return Judged(Result::Failure(Result::Kind::LocalFile, "Writing the listing file failed"));
  return Judged(std::move(result));
}

Result SftpConnection::RetrieveToFile(LocalFile& file, const std::string& remotePath, int /*ascii*/,
                                      uint64_t maxBytes) {
  if (!client_) return Judged(Result::Failure(Result::Kind::ConnectionLost, "Not connected"));
  bool writeFailed = false;
  busy_ = 1;
  // Reads from offset 0, up to maxBytes, with no progress callback.
  Result result = client_->Download(
      OnServer(remotePath), 0, maxBytes,
      [&](std::string_view bytes) {
        writeFailed = !file.Write(bytes.data(), bytes.size());
        return !writeFailed;
      },
      {});
  busy_ = 0;
  if (writeFailed) return Judged(Result::Failure(Result::Kind::LocalFile, "Writing the local file failed"));
  return Judged(std::move(result));
}

TransferOutcome SftpConnection::Retrieve(const TransferJob& job, Event* stop, Event* cancel, IProgress* progress) {
  const TransferOutcome cannotOpen{TransferState::Error, TransferOutcome::LocalFileProblem::CannotOpenOutput};
  auto failed = [](TransferState state = TransferState::Error) { return TransferOutcome{state}; };
  if (!client_) {
    Judged(Result::Failure(Result::Kind::ConnectionLost, "Not connected"));
    return failed();
  }
  if (job.ascii) NoteBinaryOnly(job.name);

  // The local side first, exactly as for FTP: nothing is made or changed
  // for a transfer that does not start; the user's file is replaced only
  // by a complete download.
  DownloadTarget target(job);
  // Each of the three local steps fails as CannotOpenOutput.
  if (!target.Settle()) return cannotOpen;
  const std::optional<uint64_t> offset = target.ResumeOffset();
  if (!target.Open(offset.has_value())) return cannotOpen;
  LocalFile& file = target.File();
  const uint64_t from = offset.value_or(0);
  // Progress starts at the resume offset instead of 0.
  if (offset && progress) progress->Resumed(from);

  TransferWatch watch(*this, stop, cancel);
  int writeError = 0;
  uint64_t received = 0;
  // With a bound of 1000 and a resume from 400, 600 bytes are asked for; a resume at or past the
  // bound asks for 0.
  const uint64_t bound = job.ByteBound();
  const uint64_t start = TickCount();
  busy_ = 1;
  Result result = client_->Download(
      OnServer(job.source), from, bound > from ? bound - from : 0,
      [&](std::string_view bytes) {
        if (!file.Write(bytes.data(), bytes.size())) {
          // An errno of 0 becomes EIO, so a failed write always leaves writeError non-zero.
          writeError = errno != 0 ? errno : EIO;
          return false;
        }
        return true;
      },
      [&](uint64_t count) {
        received = count;
        if (progress) {
          progress->Update(from + count);
          progress->PollTimer();
        }
      });
  busy_ = 0;
  // Any of the three events counts: the connection's own, the transfer's, or the stop event.
  const bool cancelled = cancelEvent_.IsSet() || (cancel && cancel->IsSet()) || (stop && stop->IsSet());
  if (writeError != 0) {
    const std::string reason = SystemErrorText(writeError) + ": " + job.destination;
    TheLogQueue().Post(job.name + ": " + reason + "\r\n");
    LogTransferIncomplete(job.name);
    target.Drop(true);
    Judged(Result::Failure(Result::Kind::LocalFile, reason));
    return failed();
  }
  if (!result) {
    LogTransferIncomplete(job.name);
    // Stopped at the bound because the server had more: a new file of that
    // size is no part to resume from (it is larger than the file listed),
    // and left under its name it would pass for the download.
    const bool overBound = bound != kNoByteBound && from + received >= bound;
    target.Drop(overBound);
    if (cancelled) {
      // A cancelled transfer closes the session, so the next request connects again.
      CloseOutOfStep(Result::Failure(Result::Kind::Cancelled));
      return failed(TransferState::Cancelled);
    }
    Judged(std::move(result));
    return failed();
  }
  // The download counts as complete only once the target is finished.
  if (Result finished = target.Finish(); !finished) {
    Judged(std::move(finished));
    return failed();
  }
  LogTransferComplete(job.name, received, TickCount() - start);
  return TransferOutcome{TransferState::Complete};
}

TransferOutcome SftpConnection::Store(const TransferJob& job, Event* stop, Event* cancel, IProgress* progress) {
  auto failed = [](TransferState state = TransferState::Error) { return TransferOutcome{state}; };
  if (!client_) {
    Judged(Result::Failure(Result::Kind::ConnectionLost, "Not connected"));
    return failed();
  }
  LocalFile file;
  if (!file.Open(job.source, LocalFile::Mode::Read))
    return TransferOutcome{TransferState::Error, TransferOutcome::LocalFileProblem::CannotOpenInput};
  if (job.ascii) NoteBinaryOnly(job.name);

  // The bytes go to a name of their own beside the destination, which is
  // replaced only once they are all there: a broken upload never leaves a
  // cut file under the destination's name. A part left by an upload that
  // broke off is carried on from its size.
  const std::string destination = OnServer(job.destination);
  const std::string part = UploadPartName(destination);
  SftpAttributes existing;
  uint64_t from = 0;
  busy_ = 1;
  // The part's size must lie between 1 and job.size: a part of 300 bytes with a job of 1000
  // resumes from 300, and one of 1200 starts over.
  if (client_->Probe(part, existing) && existing.Has(SftpAttributes::kSize) && existing.size <= job.size &&
      existing.size > 0) {
    from = existing.size;
    TheLogQueue().Post(job.name + ": going on from byte " + std::to_string(from) + " of the earlier upload\r\n");
  }
  busy_ = 0;
  // A probe that broke the client ends the upload before anything is sent.
  if (client_->Broken()) {
    Judged(*client_->Broken());
    return failed();
  }
  // If seeking the local file fails, the upload starts over from byte 0 in Create mode.
  if (from > 0 && lseek(file.Handle(), static_cast<off_t>(from), SEEK_SET) < 0) from = 0;
  if (progress && from > 0) progress->Resumed(from);

  TransferWatch watch(*this, stop, cancel);
  int readError = 0;
  uint64_t sent = 0;
  const uint64_t start = TickCount();
  busy_ = 1;
  Result result = client_->Upload(
      part, from, from > 0 ? SftpUploadMode::Resume : SftpUploadMode::Create,
      [&](char* buffer, size_t capacity) -> std::ptrdiff_t {
        const ssize_t n = file.Read(buffer, capacity);
        // An errno of 0 becomes EIO, so a failed read always leaves readError non-zero.
        if (n < 0) readError = errno != 0 ? errno : EIO;
        return n;
      },
      [&](uint64_t count) {
        sent = count;
        if (progress) {
          progress->Update(from + count);
          progress->PollTimer();
        }
      });
  if (result) {
    result = client_->Rename(part, destination, true);
    // The fallback runs only when the failed rename left the client working and the server lacks
    // the posix-rename extension.
    if (!result && !client_->Broken() && !client_->HasExtension("posix-rename@openssh.com")) {
      // A server without an atomic replace refuses to rename over a file:
      // the old one steps aside only now, when the new one is whole beside
      // it, and comes back should the new one not take its place.
      const std::string aside = ParentOf(destination) + "." + NameOf(destination) + ".tarn-old";
      // If the destination cannot be moved aside, result keeps the first rename's failure.
      if (client_->Rename(destination, aside, false)) {
        result = client_->Rename(part, destination, false);
        // On success the old file is removed; otherwise it is moved back, and the outcome of that
        // step is ignored.
        if (result)
          (void)client_->Remove(aside);
        else
          (void)client_->Rename(aside, destination, false);
      }
    }
  }
  busy_ = 0;
  const bool cancelled = cancelEvent_.IsSet() || (cancel && cancel->IsSet()) || (stop && stop->IsSet());
  // A local read error is reported before a cancel or a server failure.
  if (readError != 0) {
    const std::string reason = SystemErrorText(readError) + ": " + job.source;
    TheLogQueue().Post(job.name + ": " + reason + "\r\n");
    LogTransferIncomplete(job.name);
    Judged(Result::Failure(Result::Kind::LocalFile, reason));
    return failed();
  }
  if (!result) {
    LogTransferIncomplete(job.name);
    if (cancelled) {
      CloseOutOfStep(Result::Failure(Result::Kind::Cancelled));
      return failed(TransferState::Cancelled);
    }
    Judged(std::move(result));
    return failed();
  }
  LogTransferComplete(job.name, sent, TickCount() - start);
  return TransferOutcome{TransferState::Complete};
}

}  // namespace tarn
