// A connection profile: an FTP site and everything needed to log on to it.
// Profiles live in the registry, one key per profile under
// Software\Tarnwick\Profiles; a profile stores a value only where it differs
// from the matching global setting, so it follows later changes of them.
#pragma once

#include <string>
#include <vector>

namespace tarn {

struct CHostRec;

// Data connections are passive unless the "PasvMode" setting says
// otherwise: an active one needs the server to connect back to us, which
// fails behind NAT.
inline constexpr int kDefaultPasvMode = 1;
// The "PasvMode" setting (kDefaultPasvMode when it is not stored): the
// passive choice of every site that stores none of its own.
int PasvModeSetting();

// The protocol a site speaks: FTP (plain or over TLS, as "Encryption"
// says) or SFTP over SSH. A profile stored without the value is FTP.
inline constexpr int kProtocolFtp = 0;
inline constexpr int kProtocolSftp = 1;
// The port of SSH when an sftp:// address or profile names none.
inline constexpr int kSshPort = 22;

class CProfile {
 public:
  // The defaults for a new profile of this name, from the current settings
  // (passive mode as the "PasvMode" setting says).
  explicit CProfile(std::string name = {});
  // A site of an imported CuteFTP list. A login that is empty or
  // "anonymous" (in any case) makes an anonymous profile whose password is
  // the "Email" setting; retries, delay, passive mode and firewall use come
  // from the settings.
  explicit CProfile(const CHostRec& site);
  CProfile(const CProfile&) = default;
  CProfile& operator=(const CProfile&) = default;

  // Loads the profile named `name`; false, with nothing changed, when it is
  // not stored.
  bool Read();
  // Stores the profile under `name`; false when a value could not be stored.
  bool Write() const;
  // On entry `name` holds a host name. Finds the first stored profile whose
  // "Host" equals it exactly, takes that profile's name and reads it.
  bool FindByHost();

  static std::string ScramblePassword(const std::string& password);
  static std::string UnscramblePassword(const std::string& scrambled);

  std::string fileToFetch;
  std::string description;
  std::string downloadPath;
  int cacheData = 0;
  int pasvMode = kDefaultPasvMode;
  int anonymous = 1;
  int useFirewall = 0;
  int port = 21;
  std::string name;
  std::string host;
  std::string login;
  std::string password;
  std::string initialPath;
  int retries = 1;
  int retryDelay = 10;
  // 1: after log-on ask the server what it offers (FEAT) and use it: names
  // in UTF-8, folders listed with MLSD. 0, and for every profile stored
  // without the value: the basic commands only.
  int features = 0;
  // How the connection is protected: 0 plain (also for every profile
  // stored without the value), 1 TLS when the server offers it, 2 TLS
  // required, 3 implicit TLS.
  int encryption = 0;
  // kProtocolFtp or kProtocolSftp ("Protocol"; SFTP ignores "Encryption"
  // and the passive and firewall settings).
  int protocol = kProtocolFtp;
  bool IsSftp() const { return protocol == kProtocolSftp; }
  // The SHA-256 fingerprint of a server certificate the user trusted
  // although it did not pass the check ("" when none).
  std::string trustedCertificate;
};

// Whether `text` has the form of a stored certificate fingerprint: the 32
// bytes of a SHA-256 digest as hex pairs joined by ":".
bool IsFingerprint(const std::string& text);

// Stores `fingerprint` as the trusted certificate of the stored profile
// `name`, and nothing else, when that profile is the site `host`; false
// when there is no such stored profile.
bool StoreTrustedCertificate(const std::string& name, const std::string& host, const std::string& fingerprint);

// Whether a typed name can be a profile's key: not empty once trimmed, no
// "\\" or "/" (key separators) and no control characters.
bool IsUsableProfileName(const std::string& name);

// The names of the stored profiles, in creation order.
std::vector<std::string> ProfileNames();
// Deletes a stored profile; false when it could not be deleted.
bool DeleteProfile(const std::string& name);
// Replaces every clear-text "Password" value by its scrambled "Type" once,
// then sets "Secure" to 1.
void ConvertClearTextPasswords();
// Stores a profile for the sample set: an empty login becomes "anonymous";
// the password is stored only for a non-anonymous login.
bool WriteSampleProfile(const std::string& name, const std::string& host, std::string login,
                        const std::string& password, const std::string& initialPath,
                        const std::string& description);
// The fifteen sample profiles offered when there is none at all.
void CreateSampleProfiles();

}  // namespace tarn
