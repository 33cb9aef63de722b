// The Connect dialog, which is also the profile editor: the sorted list of
// saved sites and every field of the selected one. Changes the user makes
// mark it modified; a modified profile is saved before another is shown,
// on Save, Add, Shortcut and Connect. Connect ends the dialog with the name
// of the profile to connect to.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

#include "settings/Profile.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;

namespace tarn {

class CConnectDlg : public QDialog {
  Q_OBJECT

 public:
  // A question with Yes and No; true for Yes. Tests answer it themselves.
  using Ask = std::function<bool(const std::string& text)>;
  // A message with OK only (an error or a result).
  using Tell = std::function<void(const std::string& text, bool error)>;

  explicit CConnectDlg(QWidget* parent = nullptr, Ask ask = {}, Tell tell = {});

  // Fills the list (offering the samples when there are no profiles),
  // selects by "LastProfile" and loads the selection. Called by exec() and
  // by tests that drive the dialog without showing it.
  void Open();
  // The profile name Connect ended with (empty after Cancel).
  const std::string& Chosen() const { return chosen_; }
  bool Modified() const { return modified_; }

  // The buttons' actions.
  bool Save();
  void Add();
  void Remove();
  void MakeShortcut();
  void Connect();

  QListWidget* List() const { return list_; }
  QLineEdit* NameEdit() const { return name_; }
  QLineEdit* HostEdit() const { return host_; }
  QLineEdit* PortEdit() const { return port_; }
  QLineEdit* LoginEdit() const { return login_; }
  QLineEdit* PasswordEdit() const { return password_; }
  QLineEdit* InitialPathEdit() const { return initialPath_; }
  QLineEdit* AttemptsEdit() const { return attempts_; }
  QLineEdit* RetryDelayEdit() const { return retryDelay_; }
  QLineEdit* DownloadPathEdit() const { return downloadPath_; }
  QCheckBox* AnonymousBox() const { return anonymous_; }
  QCheckBox* PasvBox() const { return pasv_; }
  QCheckBox* FirewallBox() const { return firewall_; }
  QCheckBox* CacheBox() const { return cache_; }
  QCheckBox* FeaturesBox() const { return features_; }
  // The profile's "Encryption", one entry per value 0 to 3.
  // The Protocol box: the four FTP encryption modes, then SFTP.
  static constexpr int kImplicitTlsMode = 3;
  static constexpr int kSftpMode = 4;
  QComboBox* EncryptionBox() const { return encryption_; }

  int exec() override;

 private:
  void Fill();
  void SelectByPrefix(const QString& prefix);
  void Load(const std::string& name);
  void ShowProfile(const CProfile& profile);
  void ResetForNew();
  // Reads the fields into a profile; false (after telling why) when a
  // number or the name cannot be taken.
  bool ReadFields(CProfile& profile);
  void SelectionChanged(QListWidgetItem* current, QListWidgetItem* previous);
  void AnonymousToggled(bool on);
  // The FTP-only choices are offered only for an FTP site.
  void ShowProtocol(bool sftp);
  void Browse();
  void Changed();

  Ask ask_;
  Tell tell_;
  QListWidget* list_;
  QLineEdit* name_;
  QLineEdit* host_;
  QLineEdit* port_;
  QCheckBox* pasv_;
  QCheckBox* firewall_;
  QLineEdit* login_;
  QCheckBox* anonymous_;
  QLineEdit* password_;
  QLineEdit* initialPath_;
  QLineEdit* attempts_;
  QLineEdit* retryDelay_;
  QLineEdit* downloadPath_;
  QPlainTextEdit* description_;
  QCheckBox* cache_;
  QCheckBox* features_;
  QComboBox* encryption_;
  bool modified_ = false;
  bool loading_ = false;  // the dialog's own changes do not mark it modified
  std::string chosen_;
};

}  // namespace tarn
