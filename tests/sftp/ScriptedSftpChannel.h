// An in-memory SftpChannel that plays a server from a script: each request
// the client sends is answered, when it arrives, by the responder for its
// type. The defaults serve one file (`file`) and accept every other request,
// so a test scripts only the replies it is about. Nothing waits: a Receive
// with no reply queued is a time-out.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sftp/SftpAttributes.h"
#include "sftp/SftpChannel.h"
#include "sftp/SftpPacket.h"

namespace tarn::test {

struct SftpRequest {
  uint8_t type = 0;
  uint32_t id = 0;     // for INIT, the version
  std::string fields;  // what follows the id

  SftpPacketReader Fields() const { return SftpPacketReader(fields); }
  // The first string field: the path, or the handle.
  std::string FirstString() const {
    SftpPacketReader reader = Fields();
    std::string_view s;
    return reader.String(s) ? std::string(s) : std::string();
  }
};

struct SftpName {
  std::string name;
  SftpAttributes attributes;
};

// Replies, as the bytes a server sends.
inline std::string StatusReply(uint32_t id, uint32_t code, std::string_view message = {}) {
  return SftpPacketWriter(sftp::kStatus, id).U32(code).String(message).String("en").Finish();
}
inline std::string HandleReply(uint32_t id, std::string_view handle) {
  return SftpPacketWriter(sftp::kHandle, id).String(handle).Finish();
}
inline std::string DataReply(uint32_t id, std::string_view data) {
  return SftpPacketWriter(sftp::kData, id).String(data).Finish();
}
inline std::string AttrsReply(uint32_t id, const SftpAttributes& attributes) {
  SftpPacketWriter writer(sftp::kAttrs, id);
  WriteAttributes(writer, attributes);
  return writer.Finish();
}
inline std::string NameReply(uint32_t id, const std::vector<SftpName>& names) {
  SftpPacketWriter writer(sftp::kName, id);
  writer.U32(static_cast<uint32_t>(names.size()));
  for (const SftpName& n : names) {
    writer.String(n.name).String("-rw-r--r-- 1 u g 0 Jan 1 00:00 " + n.name);
    WriteAttributes(writer, n.attributes);
  }
  return writer.Finish();
}
inline std::string VersionReply(uint32_t version, const std::vector<std::string>& extensions = {}) {
  SftpPacketWriter writer(sftp::kVersionReply);
  writer.U32(version);
  for (const std::string& name : extensions) writer.String(name).String("1");
  return writer.Finish();
}

class ScriptedSftpChannel : public SftpChannel {
 public:
  using Responder = std::function<void(const SftpRequest&)>;

  ScriptedSftpChannel() {
    On(sftp::kInit, [this](const SftpRequest&) { Reply(VersionReply(3, {"posix-rename@openssh.com"})); });
    On(sftp::kOpen, [this](const SftpRequest& r) { Reply(HandleReply(r.id, "file-handle")); });
    On(sftp::kOpenDir, [this](const SftpRequest& r) { Reply(HandleReply(r.id, "folder-handle")); });
    On(sftp::kRead, [this](const SftpRequest& r) { Reply(ReadFromFile(r)); });
    On(sftp::kWrite, [this](const SftpRequest& r) {
      SftpPacketReader reader = r.Fields();
      uint64_t offset = 0;
      std::string_view handle, data;
      reader.String(handle) && reader.U64(offset) && reader.String(data);
      if (written.size() < offset + data.size()) written.resize(offset + data.size());
      written.replace(offset, data.size(), data);
      Reply(StatusReply(r.id, sftp::kOk));
    });
    On(sftp::kReadDir, [this](const SftpRequest& r) { Reply(StatusReply(r.id, sftp::kEof, "End of file")); });
    On(sftp::kStat, [this](const SftpRequest& r) { Reply(AttrsReply(r.id, SftpAttributes{})); });
  }

  // Answers requests of `type` with `responder` from now on.
  void On(uint8_t type, Responder responder) { script_[type] = std::move(responder); }
  // Queues bytes for the client to receive.
  void Reply(std::string bytes) {
    if (holdReplies) {
      held_.push_back(std::move(bytes));
      mostHeld = std::max(mostHeld, held_.size());
    } else {
      pending_ += bytes;
    }
  }
  // A READ answered from `file`: its data, or EOF at and past the end.
  std::string ReadFromFile(const SftpRequest& r) const {
    SftpPacketReader reader = r.Fields();
    std::string_view handle;
    uint64_t offset = 0;
    uint32_t length = 0;
    reader.String(handle) && reader.U64(offset) && reader.U32(length);
    if (offset >= file.size()) return StatusReply(r.id, sftp::kEof, "End of file");
    return DataReply(r.id, std::string_view(file).substr(offset, length));
  }
  size_t CountOf(uint8_t type) const {
    return static_cast<size_t>(
        std::count_if(requests.begin(), requests.end(), [type](const SftpRequest& r) { return r.type == type; }));
  }

  Io Send(std::string_view bytes, int) override {
    sent_.append(bytes);
    while (sent_.size() >= 4) {
      SftpPacketReader header(sent_);
      uint32_t length = 0;
      header.U32(length);
      if (sent_.size() < 4 + static_cast<size_t>(length)) break;
      SftpPacketReader packet(std::string_view(sent_).substr(4, length));
      SftpRequest request;
      packet.U8(request.type);
      packet.U32(request.id);
      request.fields = sent_.substr(9, length - 5);
      sent_.erase(0, 4 + length);
      requests.push_back(request);
      auto responder = script_.find(request.type);
      if (responder != script_.end()) {
        responder->second(request);
      } else {
        Reply(StatusReply(request.id, sftp::kOk));
      }
    }
    return Io::Ok;
  }

  Io Receive(char* buffer, size_t capacity, size_t& received, int) override {
    received = 0;
    if (receivesBeforeCancel >= 0 && receivesBeforeCancel-- == 0) return Io::Cancelled;
    if (pending_.empty()) {
      // Held replies go out in the reverse order of their requests.
      for (auto it = held_.rbegin(); it != held_.rend(); ++it) pending_ += *it;
      held_.clear();
    }
    if (pending_.empty()) return Io::TimedOut;
    received = std::min({capacity, pending_.size(), receiveChunk});
    pending_.copy(buffer, received);
    pending_.erase(0, received);
    return Io::Ok;
  }

  void Close() override {}
  std::string Why() const override { return "scripted"; }

  std::string file;     // what READ serves
  std::string written;  // what WRITE wrote
  std::vector<SftpRequest> requests;
  // Replies are held until the client has nothing left to read, then sent
  // in reverse.
  bool holdReplies = false;
  // The most replies held at once: the requests the client had in flight.
  size_t mostHeld = 0;
  // Receives that succeed before one reports a cancel; -1: never.
  int receivesBeforeCancel = -1;
  // The most one Receive hands over, so packets arrive in pieces.
  size_t receiveChunk = 5000;

 private:
  std::map<uint8_t, Responder> script_;
  std::string sent_;
  std::string pending_;
  std::vector<std::string> held_;
};

}  // namespace tarn::test
