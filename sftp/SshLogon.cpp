/*
 * Runs SSH user authentication on a connected session. Logon first tries the "none" method and
 * logs any banner. It then keeps asking the server which methods remain and tries each of public
 * key (agent, then each key file), keyboard-interactive and password at most once. It stops when
 * one succeeds, one fails outright, or nothing is left to try. Each libssh call is driven to
 * completion through SshLink::Drive with the plan's timeout. Sort maps each code to a Step and
 * records failure_ for anything that ends the log-on; tried_ collects what was attempted, so a
 * refusal can name it.
 */
#include "sftp/SshLogon.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/LogQueue.h"
#include "sftp/ServerText.h"

namespace tarn {

namespace {

// A wrong passphrase is asked again this often, as OpenSSH does.
constexpr int kPassphraseTries = 3;
// Keyboard-interactive rounds one log-on answers at most: a server that
// keeps asking is not answered forever.
constexpr int kMaxKbdIntRounds = 16;

std::string MethodNames(int methods) {
  static const struct {
    int bit;
    const char* name;
  } kNames[] = {{SSH_AUTH_METHOD_PUBLICKEY, "publickey"},
                {SSH_AUTH_METHOD_INTERACTIVE, "keyboard-interactive"},
                {SSH_AUTH_METHOD_PASSWORD, "password"},
                {SSH_AUTH_METHOD_HOSTBASED, "hostbased"},
                {SSH_AUTH_METHOD_GSSAPI_MIC, "gssapi-with-mic"}};
  std::string names;
  for (const auto& method : kNames) {
    if (!(methods & method.bit)) continue;
    if (!names.empty()) names += ", ";
    names += method.name;
  }
  // A mask with none of the listed bits gives "nothing".
  return names.empty() ? "nothing" : names;
}

std::string Text(const char* text) { return text ? text : ""; }

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool LooksLikePasswordPrompt(const KbdIntRound& round) {
  // Only a single hidden prompt mentioning "password" counts: "Password: " does, "Verification
  // code:" does not.
  if (round.prompts.size() != 1 || round.prompts[0].echo) return false;
  std::string text = round.prompts[0].text;
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text.find("password") != std::string::npos;
}

// libssh asks for a key's passphrase through this callback, and only when
// the key is encrypted.
struct PassphraseQuestion {
  SshPrompter* prompter = nullptr;
  const std::string* keyFile = nullptr;
  bool asked = false;
  bool cancelled = false;
};

// Returning -1 makes the import fail; cancelled tells a user who gave up apart from an answer that
// could not be used.
int AskPassphrase(const char*, char* buffer, size_t length, int, int, void* userdata) {
  auto* question = static_cast<PassphraseQuestion*>(userdata);
  question->asked = true;
  std::optional<std::string> answer;
  if (question->prompter) answer = question->prompter->Passphrase(*question->keyFile);
  if (!answer) {
    question->cancelled = true;
    return -1;
  }
  // The answer and its terminating zero must fit: a 10-byte answer needs a buffer of at least 11.
  if (answer->size() >= length) return -1;
  std::memcpy(buffer, answer->c_str(), answer->size() + 1);
  return 0;
}

class Logon {
 public:
  Logon(const SshLink& link, SshPrompter* prompter, const SshLogonPlan& plan)
      : link_(link), session_(link.Session()), prompter_(prompter), plan_(plan) {}

  Result Run();

 private:
  enum class Step { Success, Partial, Denied, Failed };

  Step PublicKey();
  Step AgentKeys();
  Step KeyFile(const std::string& file);
  Step KeyboardInteractive();
  Step Password();
  // Runs one nonblocking libssh call to its end and sorts its answer.
  template <typename Call>
  int Drive(const char* what, Call call);
  Step Sort(int rc);
  std::string Shown(const std::string& file) const;
  Result Refusal(int methods) const;

  const SshLink& link_;
  ssh_session session_;
  SshPrompter* prompter_;
  const SshLogonPlan& plan_;
  Result failure_;
  std::vector<std::string> tried_;
  bool passwordSpent_ = false;  // the caller's password answered a keyboard-interactive prompt
};

template <typename Call>
int Logon::Drive(const char* what, Call call) {
  SshLink::Wait ended = SshLink::Wait::Moved;
  // The bound counts from the first call, so a slow server cannot stretch one step past timeoutMs.
  const int rc = link_.Drive(SSH_AUTH_AGAIN, plan_.timeoutMs, ended, call);
  if (ended != SshLink::Wait::Moved) failure_ = SshLink::Ended(ended, what);
  return rc;
}

Logon::Step Logon::Sort(int rc) {
  switch (rc) {
    case SSH_AUTH_SUCCESS: return Step::Success;
    case SSH_AUTH_PARTIAL: return Step::Partial;
    case SSH_AUTH_DENIED: return Step::Denied;
    // AGAIN comes back only when a wait ended early.
    case SSH_AUTH_AGAIN: return Step::Failed;  // Drive already named why
    default:
      failure_ = Result::Failure(Result::Kind::ConnectionLost, link_.Error("the log-on failed"));
      return Step::Failed;
  }
}

std::string Logon::Shown(const std::string& file) const {
  // Home "/home/a" turns "/home/a/.ssh/id" into "~/.ssh/id"; the added "/" leaves "/home/ab/k"
  // unchanged.
  if (!plan_.home.empty() && file.rfind(plan_.home + "/", 0) == 0) return "~" + file.substr(plan_.home.size());
  return file;
}

Logon::Step Logon::AgentKeys() {
  const char* socket = std::getenv("SSH_AUTH_SOCK");
  // An agent that is off or unreachable is skipped without being listed in tried_.
  if (!plan_.useAgent || !socket || !*socket) return Step::Denied;
  tried_.push_back("agent");
  return Sort(Drive("to the agent's keys", [&] { return ssh_userauth_agent(session_, nullptr); }));
}

Logon::Step Logon::KeyFile(const std::string& file) {
  // A missing key file is Denied, so PublicKey moves on to the next file.
  if (!IsRegularFile(file)) return Step::Denied;
  tried_.push_back(Shown(file));
  // The public half, when it lies beside the key, lets the server say first
  // whether it would take the key, so a passphrase is asked only for a key
  // that can log on.
  ssh_key rawPublic = nullptr;
  if (ssh_pki_import_pubkey_file((file + ".pub").c_str(), &rawPublic) == SSH_OK) {
    SshKeyPtr publicKey(rawPublic);
    const Step offer = Sort(
        Drive("to the offered key", [&] { return ssh_userauth_try_publickey(session_, nullptr, publicKey.get()); }));
    // Any answer but Success ends this key before a passphrase is asked: Denied moves on to the
    // next file, Partial and Failed go up.
    if (offer != Step::Success) return offer;
  }
  PassphraseQuestion question{prompter_, &file};
  SshKeyPtr privateKey;
  // At most kPassphraseTries imports; asked is reset so each attempt tells whether libssh asked
  // this time.
  for (int attempt = 0; attempt < kPassphraseTries && !privateKey; ++attempt) {
    question.asked = false;
    ssh_key raw = nullptr;
    if (ssh_pki_import_privkey_file(file.c_str(), nullptr, AskPassphrase, &question, &raw) == SSH_OK) {
      privateKey.reset(raw);
    } else if (!question.asked || question.cancelled) {
      break;  // not a key libssh can read, or the user gave up on it
    } else {
      TheLogQueue().Post("The passphrase for " + Shown(file) + " was not accepted\r\n");
    }
  }
  if (!privateKey) return Step::Denied;
  return Sort(Drive("to the key", [&] { return ssh_userauth_publickey(session_, nullptr, privateKey.get()); }));
}

Logon::Step Logon::PublicKey() {
  const size_t before = tried_.size();
  Step step = AgentKeys();
  // Stops at the first key file whose answer is not Denied.
  for (size_t i = 0; step == Step::Denied && i < plan_.keyFiles.size(); ++i) step = KeyFile(plan_.keyFiles[i]);
  if (tried_.size() > before) {
    std::string keys;
    for (size_t i = before; i < tried_.size(); ++i) keys += (keys.empty() ? "" : ", ") + tried_[i];
    // The per-key entries fold into one: "agent" and "~/k" become "publickey (agent, ~/k)".
    tried_.resize(before);
    tried_.push_back("publickey (" + keys + ")");
  }
  return step;
}

Logon::Step Logon::KeyboardInteractive() {
  tried_.push_back("keyboard-interactive");
  int rc = Drive("to keyboard-interactive", [&] { return ssh_userauth_kbdint(session_, nullptr, nullptr); });
  for (int round = 0; rc == SSH_AUTH_INFO; ++round) {
    // Checked at a round's start, so 16 rounds are answered and a 17th request ends the method as
    // Denied.
    if (round == kMaxKbdIntRounds) return Step::Denied;
    KbdIntRound questions;
    questions.name = Text(ssh_userauth_kbdint_getname(session_));
    questions.instruction = Text(ssh_userauth_kbdint_getinstruction(session_));
    const int count = std::max(0, ssh_userauth_kbdint_getnprompts(session_));
    for (int i = 0; i < count; ++i) {
      char echo = 0;
      const char* text = ssh_userauth_kbdint_getprompt(session_, static_cast<unsigned>(i), &echo);
      questions.prompts.push_back({Text(text), echo != 0});
    }
    std::optional<std::vector<std::string>> answers;
    // A round without prompts is answered with an empty list.
    if (questions.prompts.empty()) {
      answers.emplace();
    } else if (plan_.password && !passwordSpent_ && LooksLikePasswordPrompt(questions)) {
      // The server asks for the password this way (PAM): the one the caller has answers it.
      passwordSpent_ = true;
      // passwordSpent_ lets the caller's password answer one such prompt only; a second password
      // round goes to the prompter.
      answers.emplace(1, *plan_.password);
    } else if (prompter_) {
      answers = prompter_->KeyboardInteractive(questions);
    } else {
      return Step::Denied;
    }
    if (!answers) {
      failure_ = Result::Failure(Result::Kind::Cancelled);
      return Step::Failed;
    }
    // A prompter answering the wrong number of prompts ends the method as Denied.
    if (answers->size() != questions.prompts.size()) return Step::Denied;
    for (size_t i = 0; i < answers->size(); ++i) {
      if (ssh_userauth_kbdint_setanswer(session_, static_cast<unsigned>(i), (*answers)[i].c_str()) < 0)
        return Sort(SSH_AUTH_ERROR);
    }
    rc = Drive("to the answers", [&] { return ssh_userauth_kbdint(session_, nullptr, nullptr); });
  }
  return Sort(rc);
}

Logon::Step Logon::Password() {
  std::optional<std::string> password = plan_.password;
  // With neither a password nor a prompter the method is skipped and not listed in tried_.
  if (!password && !prompter_) return Step::Denied;
  if (!password) password = prompter_->Password(plan_.userAtHost);
  if (!password) {
    failure_ = Result::Failure(Result::Kind::Cancelled);
    return Step::Failed;
  }
  tried_.push_back("password");
  return Sort(Drive("to the password", [&] { return ssh_userauth_password(session_, nullptr, password->c_str()); }));
}

Result Logon::Refusal(int methods) const {
  std::string tried;
  for (const std::string& method : tried_) tried += (tried.empty() ? "" : ", ") + method;
  return Result::Failure(Result::Kind::LogonRefused, "Log-on refused: the server offers " + MethodNames(methods) +
                                                         "; tried " + (tried.empty() ? "nothing" : tried));
}

Result Logon::Run() {
  Step step = Sort(Drive("to the log-on", [&] { return ssh_userauth_none(session_, nullptr); }));
  if (step == Step::Success) return Result::Success();
  // An early success ends the log-on before the banner is read.
  if (step == Step::Failed) return failure_;
  if (char* banner = ssh_get_issue_banner(session_)) {
    TheLogQueue().Post("Server banner: " + OneLogLine(banner) + "\r\n");
    // libssh's banner copy is released with free.
    std::free(banner);
  }
  // Each method runs once at most; a Partial result loops back to ask again which methods remain.
  bool publicKeyDone = false, kbdIntDone = false, passwordDone = false;
  for (;;) {
    const int methods = ssh_userauth_list(session_, nullptr);
    // The order is fixed, publickey before keyboard-interactive before password, whatever order
    // the server lists them in.
    if (methods & SSH_AUTH_METHOD_PUBLICKEY && !publicKeyDone) {
      publicKeyDone = true;
      step = PublicKey();
    } else if (methods & SSH_AUTH_METHOD_INTERACTIVE && !kbdIntDone) {
      kbdIntDone = true;
      step = KeyboardInteractive();
    } else if (methods & SSH_AUTH_METHOD_PASSWORD && !passwordDone) {
      passwordDone = true;
      step = Password();
    } else {
      // Reached when every method the server still lists has been tried or is unknown here.
      return Refusal(methods);
    }
    if (step == Step::Success) return Result::Success();
    if (step == Step::Failed) return failure_;
    if (step == Step::Partial)
      TheLogQueue().Post("Partly logged on; the server asks for more: " +
                         MethodNames(ssh_userauth_list(session_, nullptr)) + "\r\n");
  }
}

}  // namespace

Result LogOn(const SshLink& link, SshPrompter* prompter, const SshLogonPlan& plan) {
  return Logon(link, prompter, plan).Run();
}

}  // namespace tarn
