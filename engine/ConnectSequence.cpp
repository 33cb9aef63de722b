/*
 * Runs a browse session's connection attempts until one logs on, the profile's retries run out,
 * the quit event fires or the connecting request is cancelled. RunConnectAttempts owns the loop:
 * pauses between attempts, log lines, status texts, sounds, and the result it notes in the slot.
 * RunConnectSequence supplies the FTP attempt as a lambda, which puts a new CFTPSocket in the slot
 * and then connects, directly or through a firewall, secures the control connection and logs on.
 * The slot is shared by both: it holds the current connection and its `connecting` flag. A
 * certificate fingerprint trusted during one attempt is kept for the later ones.
 */
#include "engine/ConnectSequence.h"

#include <algorithm>
#include <cstdio>

#include "settings/Settings.h"
#include "engine/LogQueue.h"
#include "platform/MessagePump.h"

namespace tarn {
namespace {

// Formats into a 1024-byte buffer, so snprintf cuts a longer line short instead of overflowing it.
template <typename... Args>
void Log(const char* format, Args... args) {
  char line[1024];
  std::snprintf(line, sizeof line, format, args...);
  TheLogQueue().Post(line);
}

// Waits up to `ms` while the thread keeps pumping; false when the quit
// event ended the wait.
bool PauseUnlessQuit(Event& quitEvent, int ms) {
  uint64_t start = TickCount();
  for (int left; (left = RemainingMs(start, ms)) > 0;) {
    // A PumpOnce result of 0 is taken as the quit event having fired, so the pause ends early.
    if (MessagePump::Current().PumpOnce(left, {&quitEvent}) == 0) return false;
  }
  // The event is checked once more after the full wait, so a quit set during the last pump still
  // stops the retries.
  return !quitEvent.IsSet();
}

}  // namespace

void RunConnectAttempts(const CProfile& profile, Event& quitEvent, SessionConnection& slot,
                        SessionFeedback& feedback, const ConnectAttempt& connect,
                        const std::function<void(RemoteConnection&)>& afterLogon) {
  // Sounds are on unless the setting says 0.
  const bool sound = GetProfileInt(kSettingsSection, "EnableSound", 1) != 0;
  const char* name = profile.name.c_str();
  // A negative delay from a damaged profile counts as none.
  const unsigned delay = static_cast<unsigned>(std::clamp(profile.retryDelay, 0, 86400));

  unsigned attempt = 0;
  // A Cancel of the request that connects ends the attempts too (a new
  // connection made for it starts cancelled, see SessionConnection).
  bool cancelled = false;
  // Why the last attempt failed, for whoever asked for the connection.
  Result why = Result::Failure(Result::Kind::Cancelled);
  // Chooses the reason kept for the caller. A set cancel event or a Cancelled failure gives
  // Cancelled. No connection or no recorded failure gives NotConnected with the attempt's
  // `otherwise`. LogonRefused is kept as it is. Any other failure keeps its code and text, and its
  // kind becomes NotConnected, or the attempt's kind when the failure is Refused. For example, a
  // log-on attempt whose connection recorded Refused with empty text ends as LogonRefused with
  // "the log-on failed".
  auto attemptFailed = [&](const AttemptOutcome& outcome) {
    RemoteConnection* connection = slot.Get();
    cancelled = connection && connection->CancelEvent().IsSet();
    Result failure = connection ? connection->Failure() : Result::Success();
    if (cancelled || failure.kind == Result::Kind::Cancelled)
      why = Result::Failure(Result::Kind::Cancelled);
    else if (failure.Ok())
      why = Result::Failure(Result::Kind::NotConnected, outcome.otherwise);
    else if (failure.kind == Result::Kind::LogonRefused)
      why = failure;
    else
      why = {failure.kind == Result::Kind::Refused ? outcome.kind : Result::Kind::NotConnected, failure.code,
             failure.text.empty() ? outcome.otherwise : failure.text};
    // Drops the failed connection, so the next attempt starts with a fresh one.
    slot.Reset();
    feedback.SetStatusText("");
  };
  for (;;) {
    ++attempt;
    // The count is raised before the check: with retries 3, attempts 1 to 3 run and the loop
    // breaks at 4. With retries 0 or less, no attempt runs and `why` stays Cancelled.
    if (static_cast<long long>(attempt) > profile.retries || quitEvent.IsSet() || cancelled) break;
    // The pause comes only before a retry, never before the first attempt.
    if (attempt > 1 && delay != 0) {
      Log("Pausing %u seconds before retrying...", delay);
      if (!PauseUnlessQuit(quitEvent, static_cast<int>(delay * 1000))) break;
    }
    if (attempt == 1)
      Log("Connecting to: %s\r\n", name);
    else
      Log("Connecting to: %s  (Attempt #%u)\r\n", name, attempt);

    feedback.SetStatusText("Connecting");
    slot.connecting = 1;
    // `connecting` is 1 while the attempt runs; the FTP attempt clears it itself once the
    // connection is made.
    const AttemptOutcome outcome = connect(slot);
    // Giving up skips the remaining attempts and the "Unable to connect" line.
    if (outcome.end == AttemptOutcome::End::GiveUp) {
      slot.NoteConnectFailure(Result::Failure(Result::Kind::NotConnected, outcome.otherwise));
      slot.Reset();
      feedback.SetStatusText("");
      slot.connecting = 0;
      if (sound) feedback.Beep(Sound::Asterisk);
      return;
    }
    if (outcome.end == AttemptOutcome::End::Failed) {
      attemptFailed(outcome);
      continue;
    }

    slot.connecting = 0;
    // Success clears any failure noted earlier in the slot.
    slot.NoteConnectFailure(Result::Success());
    if (sound) feedback.Beep(Sound::Default);
    if (afterLogon)
      afterLogon(*slot.Get());
    else
      feedback.SetStatusText("");
    return;
  }

  // `attempt` is one past the last attempt made, whether the loop broke at the check or during a
  // pause. So the line appears only after two or more attempts, and it gives their true count.
  if (attempt > 2) Log("Unable to connect to: %s  (%u Attempts)\r\n", name, attempt - 1);
  slot.NoteConnectFailure(why);
  slot.connecting = 0;
  if (sound) feedback.Beep(Sound::Asterisk);
}

void RunConnectSequence(const CProfile& profile, Event& quitEvent, SessionConnection& slot,
                        SessionFeedback& feedback, const std::function<void(RemoteConnection&)>& afterLogon) {
  const int firewallType = GetProfileInt(kSettingsSection, "FirewallType", 0);
  const bool firewall = profile.useFirewall != 0;
  const char* name = profile.name.c_str();
  // A copy, so the lambda can replace it with a fingerprint trusted in an earlier attempt.
  std::string trusted = profile.trustedCertificate;
  const auto encryption = static_cast<Encryption>(std::clamp(profile.encryption, 0, 3));
  using End = AttemptOutcome::End;

  auto attempt = [&](SessionConnection& slot) -> AttemptOutcome {
    // The slot takes ownership of the socket; the reference stays usable while the slot holds it.
    auto made = std::make_unique<CFTPSocket>(&quitEvent, profile.pasvMode || slot.FallsBackToPassive() ? 1 : 0);
    CFTPSocket& socket = *made;
    slot.Replace(std::move(made));
    if (!socket.Create()) {
      Log("Error creating socket\r\n");
      // A socket that cannot be created gives up at once instead of retrying.
      return {End::GiveUp, Result::Kind::NotConnected, "Error creating socket"};
    }
    socket.AsyncSelect(AsyncSocket::kConnect | AsyncSocket::kClose);
    socket.SetTlsOptions(TlsOptions{encryption, profile.host, trusted,
                                    [&feedback](const CertificateInfo& certificate, bool changed) {
                                      return feedback.TrustCertificate(certificate, changed);
                                    }});

    // With a firewall, the connection goes to the firewall's host and port from the settings (port
    // 21 unless set), not to the site.
    std::string host = firewall ? GetProfileString(kSettingsSection, "FirewallHost", "") : profile.host;
    int port = firewall ? GetProfileInt(kSettingsSection, "FirewallPort", 21) : profile.port;
    if (!socket.ConnectToServer(host, port)) {
      Log("Error connecting to: %s\r\n", name);
      return {End::Failed, Result::Kind::NotConnected, "the connection failed"};
    }
    // Cleared once the connection exists, before securing and log-on.
    slot.connecting = 0;
    Log("Connected to: %s\r\n", firewall ? "Firewall" : name);

    // Firewall type 1 asks the firewall to open the site; type 0 instead sends the site in the
    // login.
    if (firewall && firewallType == 1 && !socket.FirewallOpen(profile.host)) {
      Log("Error connecting to: %s\r\n", name);
      return {End::Failed, Result::Kind::NotConnected, "the firewall refused the site"};
    }

    const bool secured = socket.SecureControl().Ok();
    // Taken before the `secured` check, so a certificate the user trusted is reused by the next
    // attempt even when this one fails.
    if (!socket.NewlyTrustedFingerprint().empty()) trusted = socket.NewlyTrustedFingerprint();
    if (!secured) {
      Log("Error connecting to: %s\r\n", name);
      return {End::Failed, Result::Kind::NotConnected, "the connection could not be secured"};
    }

    feedback.SetStatusText("Logging On");
    std::string user = firewall && firewallType == 0 ? profile.login + "@" + profile.host : profile.login;
    if (!socket.Logon(user, profile.password)) {
      Log("Error logging on to: %s\r\n", name);
      // LogonRefused here lets attemptFailed turn a Refused failure into a refused log-on.
      return {End::Failed, Result::Kind::LogonRefused, "the log-on failed"};
    }
    // Runs only when the profile asks for it; its result does not affect the outcome.
    if (profile.features) (void)socket.NegotiateFeatures();
    return {End::LoggedOn};
  };
  RunConnectAttempts(profile, quitEvent, slot, feedback, attempt, afterLogon);
}

}  // namespace tarn
