// Moving data over a data connection: listings, retrievals into an open
// file, and downloads and uploads described by transfer items.
#include <fcntl.h>
#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>

#include "engine/DataSockets.h"
#include "engine/FTPSocket.h"
#include "engine/LogQueue.h"
#include "model/ServerKind.h"
#include "platform/FrameBus.h"
#include "platform/MessageBox.h"
#include "transfer/Progress.h"
#include "transfer/TransferItem.h"

namespace tarn {
namespace {

template <typename... Args>
std::string Format(const char* format, Args... args) {
  int length = std::snprintf(nullptr, 0, format, args...);
  std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
  std::snprintf(text.data(), text.size() + 1, format, args...);
  return text;
}

void LogComplete(const std::string& name, uint64_t bytes, uint64_t elapsedMs) {
  double seconds = static_cast<double>(elapsedMs) / 1000.0;
  // A transfer too quick to measure counts as one millisecond for its rate.
  double rateSeconds = elapsedMs == 0 ? 0.001 : seconds;
  TheLogQueue().Post(Format("%s transfer complete.  Received %" PRIu64 " bytes in %.2f seconds (%.0f bytes/sec).",
                            name.c_str(), bytes, seconds, static_cast<double>(bytes) / rateSeconds));
}

void LogIncomplete(const std::string& name) {
  TheLogQueue().Post(Format("%s transfer incomplete", name.c_str()));
}

void Complain(const char* format, const std::string& path, Event* stopEvent) {
  AskUser(TheFrameBus(), Format(format, path.c_str()), MessageIcon::Stop, MessageButtons::Ok, stopEvent);
}

}  // namespace

int CFTPSocket::ListToFile(LocalFile& file) {
  cancelEvent.Reset();
  busy = 1;
  if (!file.Write(systLine.data(), systLine.size()) || !SetAscii()) {
    busy = 0;
    return 0;
  }
  return ReceiveIntoFile(file, "LIST\r\n");
}

int CFTPSocket::RetrieveToFile(LocalFile& file, const std::string& remotePath, int ascii) {
  cancelEvent.Reset();
  busy = 1;
  if (!(ascii ? SetAscii() : SetBinary())) {
    busy = 0;
    return 0;
  }
  return ReceiveIntoFile(file, "RETR " + (IsVms() ? ToVmsPath(remotePath) : remotePath) + "\r\n");
}

int CFTPSocket::ReceiveIntoFile(LocalFile& file, const std::string& command) {
  CListingSocket listing(file, stopEvent, &cancelEvent);
  if (!OpenDataConnection(listing, command, "150", "125")) {
    busy = 0;
    return 0;
  }
  listing.WaitDone();
  std::string reply = ReadReply(1);
  busy = 0;
  if (!ReplyIs(reply, "226")) {
    Note421(reply);
    return 0;
  }
  return listing.writeFailed ? 0 : 1;
}

bool CFTPSocket::AcceptFinalReply(CTransferItem& item, const std::string& name, uint64_t bytes, uint64_t start) {
  uint64_t elapsed = TickCount() - start;
  std::string reply = ReadReply(1);
  busy = 0;
  if (!ReplyIs(reply, "226")) {
    Note421(reply);
    item.SetState(TransferState::Error);
    LogIncomplete(name);
    return false;
  }
  LogComplete(name, bytes, elapsed);
  item.SetState(TransferState::Complete);
  return true;
}

int CFTPSocket::Retrieve(CTransferItem& item, Event* stop, Event* cancel, IProgress* progress) {
  cancelEvent.Reset();
  LocalFile file;
  auto fail = [&](TransferState state) {
    item.SetState(state);
    busy = 0;
    return 0;
  };
  if (!(item.ascii ? SetAscii() : SetBinary())) return fail(TransferState::Error);
  std::string remote = serverKind == static_cast<int>(ServerKind::VmsMultiNet) ? ToVmsPath(item.source) : item.source;

  CTransferSocket data(item, file, stop, cancel, progress);
  CListenSocket listener(data);
  if (!PrepareDataConnection(data, listener)) return fail(TransferState::Error);

  bool resume = false;
  int64_t existing = LocalFileSize(item.destination);
  if (existing >= 0) {
    if (!SendLine(Format("REST %" PRId64 "\r\n", existing))) return fail(TransferState::Error);
    resume = ReplyIs(ReadReply(1), "350");
  }
  if (!file.Open(item.destination, resume ? LocalFile::Mode::OpenExisting : LocalFile::Mode::CreateOrTruncate)) {
    item.SetState(TransferState::Error);
    Complain("Unable to open output file: %s", item.destination, stop);
    busy = 0;
    return 0;
  }
  if (resume) {
    int64_t end = file.SeekToEnd();
    item.SetStartOffset(end > 0 ? static_cast<uint64_t>(end) : 0);
  }

  switch (StartDataTransfer(listener, "RETR " + remote + "\r\n", "150", "125")) {
    case DataStart::Failed: return fail(TransferState::Error);
    case DataStart::Cancelled: return fail(TransferState::Cancelled);
    case DataStart::Ready: break;
  }

  uint64_t start = TickCount();
  int result = data.Transfer();
  if (result != kTransferComplete) {
    item.SetState(static_cast<TransferState>(result));
    LogIncomplete(item.name);
    Abort();
    busy = 0;
    return 0;
  }
  if (!AcceptFinalReply(item, item.name, data.bytes, start)) return 0;
  timespec stamp;
  if (item.GetFileTime(stamp)) {
    timespec times[2] = {stamp, stamp};
    utimensat(AT_FDCWD, item.destination.c_str(), times, 0);
  }
  return 1;
}

int CFTPSocket::Store(CTransferItem& item, Event* stop, Event* cancel, IProgress* progress) {
  cancelEvent.Reset();
  auto fail = [&](TransferState state) {
    item.SetState(state);
    busy = 0;
    return 0;
  };
  const std::string& destination = item.destination;
  size_t slash = destination.rfind('/');
  if (!ChangeFolder(slash == std::string::npos ? std::string() : destination.substr(0, slash + 1)))
    return fail(TransferState::Error);

  LocalFile file;
  if (!file.Open(item.source, LocalFile::Mode::Read)) {
    Complain("Unable to open input file: %s", item.source, stop);
    return fail(TransferState::Error);
  }
  std::string localName = LocalFileName(item.source);
  std::string remoteName = localName;
  if (!(item.ascii ? SetAscii() : SetBinary())) return fail(TransferState::Error);
  if (serverKind == static_cast<int>(ServerKind::VmsMultiNet)) remoteName = ToVmsPath(remoteName);

  CTransferSocket data(item, file, stop, cancel, progress);
  if (!OpenDataConnection(data, "STOR " + remoteName + "\r\n", "150", "125")) return fail(TransferState::Error);

  uint64_t start = TickCount();
  int result = data.Transfer();
  if (result != kTransferComplete) {
    item.SetState(static_cast<TransferState>(result));
    LogIncomplete(localName);
    ReadReply(1);  // the server's answer to the broken transfer
    busy = 0;
    return 0;
  }
  if (!AcceptFinalReply(item, localName, data.bytes, start)) return 0;
  return 1;
}

}  // namespace tarn
