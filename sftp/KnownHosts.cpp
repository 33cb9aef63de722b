/*
 * Checks an SSH server's host key with libssh after the key exchange. CheckHostKey reads the key,
 * derives the known_hosts name and SHA-256 fingerprint, logs them, and acts on libssh's
 * known-hosts verdict. A match succeeds, and a changed key is refused with a message naming the
 * known_hosts line that ChangedKeyLine finds. An unknown host, or one recorded only under other
 * key types, goes to the prompter. Every refusal is a NotConnected failure.
 */
#include "sftp/KnownHosts.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>

#include "engine/LogQueue.h"
#include "sftp/SshLink.h"

namespace tarn {

namespace {

// known_hosts is the user's file; a runaway one is still read only so far.
constexpr int kMaxLines = 1000000;

// The host as known_hosts records it: lower case, "[host]:port" off port 22.
std::string KnownHostsName(ssh_session session) {
  // Example: host Example.org on port 2222 becomes [example.org]:2222; port 0 is treated like 22.
  std::string host = SshOption(session, SSH_OPTIONS_HOST);
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  unsigned int port = 22;
  ssh_options_get_port(session, &port);
  if (port == 0 || port == 22) return host;
  return "[" + host + "]:" + std::to_string(port);
}

// The hash and the text are freed with libssh's own functions, and any failure yields "SHA256:?"
// instead of an empty fingerprint.
std::string Fingerprint(ssh_key key) {
  unsigned char* hash = nullptr;
  size_t length = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK) return "SHA256:?";
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
  ssh_clean_pubkey_hash(&hash);
  std::string fingerprint = text ? text : "SHA256:?";
  ssh_string_free_char(text);
  return fingerprint;
}

Result Refusal(std::string text) { return Result::Failure(Result::Kind::NotConnected, std::move(text)); }

Result ChangedKey(ssh_session session, const HostKeyFacts& facts, ssh_key key) {
  const std::string file = SshOption(session, SSH_OPTIONS_KNOWNHOSTS);
  const int line = ChangedKeyLine(file, facts.host, key);
  // When no line matches, line is 0 and only the file is named.
  std::string where = line > 0 ? file + " line " + std::to_string(line) : file;
  return Refusal("The host key of " + facts.host + " has changed: it is now " + facts.keyType + " " +
                 facts.fingerprint +
                 ". Someone may be intercepting the connection (a possible attack), so it was not made. "
                 "If the server's key was replaced on purpose, remove the old key from " +
                 where + " and connect again.");
}

// A missing prompter counts as a refusal. TrustAndRemember writes the key to known_hosts, and a
// failed write is logged while the connection still succeeds; other accepting verdicts write
// nothing.
Result Ask(ssh_session session, SshPrompter* prompter, const HostKeyFacts& facts) {
  const HostKeyVerdict verdict = prompter ? prompter->JudgeHostKey(facts) : HostKeyVerdict::Refuse;
  if (verdict == HostKeyVerdict::Refuse)
    return Refusal("The host key of " + facts.host + " (" + facts.keyType + " " + facts.fingerprint +
                   ") was not accepted");
  if (verdict == HostKeyVerdict::TrustAndRemember && ssh_session_update_known_hosts(session) != SSH_OK) {
    // The key is trusted for this connection all the same; only the record failed.
    const std::string file = SshOption(session, SSH_OPTIONS_KNOWNHOSTS);
    TheLogQueue().PostFailure("The host key could not be recorded in " + file + ": " + ssh_get_error(session) +
                              "\r\n");
  }
  return Result::Success();
}

}  // namespace

// Reads at most kMaxLines lines and skips lines libssh cannot parse for this host. Only a key of
// the same type with different bytes counts, so records of other key types never match. An
// unreadable file gives 0.
int ChangedKeyLine(const std::string& knownHostsFile, const std::string& host, ssh_key key) {
  std::ifstream file(knownHostsFile);
  std::string text;
  for (int number = 1; number <= kMaxLines && std::getline(file, text); ++number) {
    ssh_knownhosts_entry* entry = nullptr;
    if (ssh_known_hosts_parse_line(host.c_str(), text.c_str(), &entry) != SSH_OK || !entry) continue;
    const bool changed = entry->publickey && ssh_key_type(entry->publickey) == ssh_key_type(key) &&
                         ssh_key_cmp(entry->publickey, key, SSH_KEY_CMP_PUBLIC) != 0;
    ssh_knownhosts_entry_free(entry);
    if (changed) return number;
  }
  return 0;
}

Result CheckHostKey(ssh_session session, SshPrompter* prompter) {
  ssh_key raw = nullptr;
  if (ssh_get_server_publickey(session, &raw) != SSH_OK || !raw)
    return Refusal(std::string("The server's host key could not be read: ") + ssh_get_error(session));
  // SshKeyPtr owns the key from here, so it is released on every return below.
  SshKeyPtr key(raw);
  HostKeyFacts facts;
  facts.host = KnownHostsName(session);
  const char* type = ssh_key_type_to_char(ssh_key_type(key.get()));
  facts.keyType = type ? type : "unknown";
  facts.fingerprint = Fingerprint(key.get());
  TheLogQueue().Post("Host key: " + facts.keyType + " " + facts.fingerprint + "\r\n");

  // A CHANGED verdict is refused without asking the user. ERROR breaks out of the switch, and so
  // does any value not listed, reaching the final refusal.
  switch (ssh_session_is_known_server(session)) {
    case SSH_KNOWN_HOSTS_OK:
      return Result::Success();
    case SSH_KNOWN_HOSTS_CHANGED:
      return ChangedKey(session, facts, key.get());
    case SSH_KNOWN_HOSTS_OTHER:
      TheLogQueue().Post("known_hosts records " + facts.host + " only under other key types than the " +
                         facts.keyType + " key the server offered\r\n");
      facts.situation = HostKeyCase::OtherType;
      return Ask(session, prompter, facts);
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
      facts.situation = HostKeyCase::Unknown;
      return Ask(session, prompter, facts);
    case SSH_KNOWN_HOSTS_ERROR:
      break;
  }
  return Refusal(std::string("The host key could not be checked: ") + ssh_get_error(session));
}

}  // namespace tarn
