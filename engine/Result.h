// How an operation or a whole request ended, as one value: done, or why
// not. It travels from the control connection up through the routine that
// runs requests to the browse session and its callers, so "the server
// refused" and "the connection was lost" are never confused.
#pragma once

#include <string>

#include "engine/Reply.h"

namespace tarn {

struct Result {
  enum class Kind {
    Done,
    Refused,         // the server answered with a failure: `code` and `text` hold its reply
    Cancelled,       // the user cancelled, or the session or the program is ending
    TimedOut,        // the server (or its data connection) stayed silent too long
    ConnectionLost,  // the connection closed or failed, or its replies can no longer be trusted
    NotConnected,    // no connection could be made: `text` says why ("Connection refused")
    LogonRefused,    // connected, but the server refused the log-on: `code` and `text` hold its reply
    LocalFile,       // a local file could not be opened, read or written
  };

  Kind kind = Kind::Done;
  // The reply code of a refusal; 0 for every other kind, and for a refusal
  // of our own (a reply or data we do not accept).
  int code = 0;
  // The refusal's final reply line without its CR LF, or what went wrong.
  std::string text;

  bool Ok() const { return kind == Kind::Done; }
  // `if (!connection.ChangeFolder(path))` reads as it means.
  explicit operator bool() const { return Ok(); }
  // After such a failure a reply may still be owed: the connection is out
  // of step with the server and is closed rather than used again.
  bool BreaksConnection() const {
    return kind == Kind::Cancelled || kind == Kind::TimedOut || kind == Kind::ConnectionLost;
  }
  // The server refused for good (a 5xx reply that arrived).
  bool IsPermanentRefusal() const { return kind == Kind::Refused && code >= 500 && code <= 599; }
  // No logged-on connection came about, so nothing ran.
  bool NeverConnected() const { return kind == Kind::NotConnected || kind == Kind::LogonRefused; }

  static Result Success() { return {}; }
  static Result Failure(Kind kind, std::string text = {}) { return {kind, 0, std::move(text)}; }
  // A reply that arrived but was not the one hoped for, or what ended the
  // wait for it.
  static Result FromReply(const Reply& reply);

  // One line for the log and the status bar: "550 No such file",
  // "Cancelled", "Timed out: ...".
  std::string Describe() const;
};

}  // namespace tarn
