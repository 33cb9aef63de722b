// Questions a log-on asks the user from another thread: a password, a key
// file's passphrase, or a server's keyboard-interactive prompts (a name, an
// instruction, and prompts each shown with or without echo). The request
// goes to the UI thread over the frame bus and the asking thread waits for
// the answers (or for its stop event).
#pragma once

#include <string>
#include <vector>

namespace tarn {

class Event;
class FrameBus;

// The payload is a LogonQuestion. The handler fills its answers and
// returns 1, or returns 0 when the user cancelled.
inline constexpr unsigned WM_LOGON_QUESTION = 1304;

struct LogonPrompt {
  std::string text;  // "Password: ", "Verification code: "
  bool echo = false;  // the answer may be shown as it is typed
};

struct LogonQuestion {
  std::string site;         // the site asking, for the window's title
  std::string name;         // the server's name for the question (may be empty)
  std::string instruction;  // the server's instruction (may be empty)
  std::vector<LogonPrompt> prompts;
  std::vector<std::string> answers;  // one per prompt, once answered
};

// At most this many prompts, and this many bytes of any text, are shown:
// the rest of what a server sends is cut.
inline constexpr size_t kMaxLogonPrompts = 16;
inline constexpr size_t kMaxLogonText = 4096;

// Asks; true with one answer per prompt, false when the user cancelled,
// there is no bus, or the stop event ended the wait.
bool AskLogonQuestion(FrameBus* bus, LogonQuestion& question, Event* stopEvent);

}  // namespace tarn
