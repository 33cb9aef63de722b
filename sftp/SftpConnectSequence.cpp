/*
 * Builds the SFTP connect attempt for a profile, and picks between it and the FTP sequence by the
 * profile's protocol. Each attempt makes a new SftpConnection that owns a FeedbackPrompter, puts
 * it in the session's slot, connects, and then detaches the prompter so that no later SSH question
 * reaches the session's feedback. Host keys the user trusts once go into one process-wide set,
 * guarded by a mutex, which every prompter checks before asking. The user then answers only once
 * for a given host and fingerprint in this run. RunConnectAttempts drives the attempts and calls
 * afterLogon.
 */
#include "sftp/SftpConnectSequence.h"

#include <mutex>
#include <set>
#include <utility>

#include "engine/LogQueue.h"
#include "sftp/SftpConnection.h"
#include "sftp/SshPrompter.h"
#include "sftp/SshTransport.h"

namespace tarn {
namespace {

// Host keys the user trusted once: good for every connection of this run
// of the program (a background worker's too), forgotten at its end.
class KeysTrustedForThisRun {
 public:
  // The key is the pair (host, fingerprint), so the same host showing another fingerprint is not
  // held.
  bool Holds(const std::string& host, const std::string& fingerprint) {
    std::lock_guard lock(mutex_);
    return keys_.count({host, fingerprint}) != 0;
  }
  void Add(const std::string& host, const std::string& fingerprint) {
    std::lock_guard lock(mutex_);
    keys_.insert({host, fingerprint});
  }

 private:
  std::mutex mutex_;
  std::set<std::pair<std::string, std::string>> keys_;
};

// A function-local static is built on first use, with initialization that C++ makes thread-safe.
// It lives until the program ends and is shared by every prompter on every thread.
KeysTrustedForThisRun& TrustedForThisRun() {
  static KeysTrustedForThisRun keys;
  return keys;
}

// The log-on's questions, asked through whatever the session shows the
// user (a background worker asks nothing). The connection owns it; once the
// log-on is over it is detached and answers nothing more.
class FeedbackPrompter final : public SshPrompter {
 public:
  // Name, host and port are copied out of the profile, so later questions do not read the profile.
  // Feedback is kept as a pointer so that Detach can clear it.
  FeedbackPrompter(SessionFeedback& feedback, const CProfile& profile, std::string knownHosts)
      : feedback_(&feedback),
        name_(profile.name),
        host_(profile.host),
        port_(profile.port),
        knownHosts_(std::move(knownHosts)) {}
  // After this, Password, Passphrase and KeyboardInteractive return nullopt, and JudgeHostKey
  // refuses any key not already trusted for this run.
  void Detach() { feedback_ = nullptr; }

  std::optional<std::string> Password(const std::string& userAtHost) override {
    return One("Password for " + userAtHost, "&Password:");
  }
  std::optional<std::string> Passphrase(const std::string& keyFile) override {
    return One("The key " + keyFile + " is protected by a passphrase.", "Pass&phrase:");
  }
  std::optional<std::vector<std::string>> KeyboardInteractive(const KbdIntRound& round) override {
    LogonQuestion question{name_, round.name, round.instruction, {}, {}};
    for (const KbdIntRound::Prompt& prompt : round.prompts) question.prompts.push_back({prompt.text, prompt.echo});
    if (!feedback_ || !feedback_->AnswerLogon(question)) return std::nullopt;
    return question.answers;
  }
  HostKeyVerdict JudgeHostKey(const HostKeyFacts& key) override {
    // This is checked before feedback_, so a detached prompter or a background worker still
    // accepts a key the user trusted earlier in the run.
    if (TrustedForThisRun().Holds(key.host, key.fingerprint)) return HostKeyVerdict::TrustOnce;
    if (!feedback_) return HostKeyVerdict::Refuse;
    HostKeyQuestion question;
    question.host = host_;
    question.port = port_;
    question.keyType = key.keyType;
    question.fingerprint = key.fingerprint;
    question.knownUnderOtherType = key.situation == HostKeyCase::OtherType;
    question.knownHostsFile = knownHosts_;
    switch (feedback_->TrustHostKey(question)) {
      // Only a one-time trust is added to the run-wide set; Remember is handed back as
      // TrustAndRemember alone.
      case HostKeyTrust::Remember: return HostKeyVerdict::TrustAndRemember;
      case HostKeyTrust::Once:
        TrustedForThisRun().Add(key.host, key.fingerprint);
        return HostKeyVerdict::TrustOnce;
      case HostKeyTrust::Refuse: break;
    }
    return HostKeyVerdict::Refuse;
  }

 private:
  std::optional<std::string> One(const std::string& instruction, const std::string& prompt) {
    LogonQuestion question{name_, "", instruction, {{prompt, false}}, {}};
    // Any answer count other than exactly one, zero for instance, counts as no answer.
    if (!feedback_ || !feedback_->AnswerLogon(question) || question.answers.size() != 1) return std::nullopt;
    return question.answers.front();
  }

  SessionFeedback* feedback_;
  std::string name_;
  std::string host_;
  int port_;
  std::string knownHosts_;
};

}  // namespace

SshTarget SshTargetOf(const CProfile& profile) {
  SshTarget target;
  target.host = profile.host;
  // A profile on kSshPort sends 0, so the port is left to the SSH config, as the header describes.
  target.port = profile.port == kSshPort ? 0 : profile.port;
  target.user = profile.login;
  if (!profile.password.empty()) target.password = profile.password;
  target.timeoutMs = static_cast<int>(ConfiguredReplyTimeout());
  return target;
}

void RunSftpConnectSequence(const CProfile& profile, Event& quitEvent, SessionConnection& slot,
                            SessionFeedback& feedback, const std::function<void(RemoteConnection&)>& afterLogon) {
  const SshTarget target = SshTargetOf(profile);
  // When the target names no known-hosts file, the host-key question shows the default one.
  const std::string knownHosts = target.knownHosts.empty() ? std::string("~/.ssh/known_hosts") : target.knownHosts;
  const char* name = profile.name.c_str();
  // Captures by reference; everything captured lives in this function, which outlasts
  // RunConnectAttempts and so every call of the attempt.
  auto attempt = [&](SessionConnection& slot) -> AttemptOutcome {
    auto prompter = std::make_unique<FeedbackPrompter>(feedback, profile, knownHosts);
    // The reference is taken before the unique_ptr moves into the connection. The slot owns the
    // connection, which owns the prompter, so both references stay valid while the slot holds it.
    FeedbackPrompter& asking = *prompter;
    auto made = std::make_unique<SftpConnection>(&quitEvent, std::move(prompter));
    SftpConnection& connection = *made;
    // The new connection goes into the slot before Connect, so it is already the session's
    // connection while the log-on runs.
    slot.Replace(std::move(made));
    feedback.SetStatusText("Logging On");
    const Result connected = connection.Connect(target);
    // Detached on success and on failure alike, once the log-on questions are over.
    asking.Detach();
    if (!connected) {
      // LogonRefused is logged as a log-on error; any other failure kind is logged as a connection
      // error.
      TheLogQueue().Post(std::string(connected.kind == Result::Kind::LogonRefused ? "Error logging on to: "
                                                                                   : "Error connecting to: ") +
                         name + "\r\n");
      return {AttemptOutcome::End::Failed, connected.kind, "the connection failed"};
    }
    TheLogQueue().Post(std::string("Connected to: ") + name + " (SFTP, home folder " + connection.HomeFolder() +
                       ")\r\n");
    return {AttemptOutcome::End::LoggedOn};
  };
  RunConnectAttempts(profile, quitEvent, slot, feedback, attempt, afterLogon);
}

void RunSiteConnectSequence(const CProfile& profile, Event& quitEvent, SessionConnection& slot,
                            SessionFeedback& feedback, const std::function<void(RemoteConnection&)>& afterLogon) {
  if (profile.IsSftp())
    RunSftpConnectSequence(profile, quitEvent, slot, feedback, afterLogon);
  else
    RunConnectSequence(profile, quitEvent, slot, feedback, afterLogon);
}

}  // namespace tarn
