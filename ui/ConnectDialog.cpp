/*
 * Runs the Connect dialog as the editor of the saved profiles: the list names them and the fields
 * show the current one. User edits call Changed, which marks the dialog modified unless loading_
 * is set. Every method that fills the list or fields itself sets loading_ with std::exchange and
 * restores the previous value, so nested calls keep it set. A modified profile is read from the
 * fields and written before another is loaded, and on Save, Add, Shortcut and Connect. Questions
 * and messages go through ask_ and tell_, which default to message boxes.
 */
#include "ui/ConnectDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "settings/DesktopShortcut.h"
#include "settings/Settings.h"
#include "settings/UserFolders.h"
#include "ui/MessageBoxes.h"
#include "ui/NumberField.h"

namespace tarn {
namespace {

// Shown when ReadNumberField rejects the port, attempts or retry delay field.
constexpr const char* kPositiveInteger = "Please enter a positive integer.";
constexpr const char* kBadName = "A profile name cannot be empty or hold \\, / or control characters.";

// QString::fromStdString reads the bytes as UTF-8.
QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

CConnectDlg::CConnectDlg(QWidget* parent, Ask ask, Tell tell)
    : QDialog(parent),
      ask_(std::move(ask)),
      tell_(std::move(tell)),
      list_(new QListWidget),
      name_(new QLineEdit),
      host_(new QLineEdit),
      port_(new QLineEdit),
      pasv_(new QCheckBox(QStringLiteral("Use PASV &Mode"))),
      firewall_(new QCheckBox(QStringLiteral("Use &Firewall"))),
      login_(new QLineEdit),
      anonymous_(new QCheckBox(QStringLiteral("Anonymo&us"))),
      password_(new QLineEdit),
      initialPath_(new QLineEdit),
      attempts_(new QLineEdit),
      retryDelay_(new QLineEdit),
      downloadPath_(new QLineEdit),
      description_(new QPlainTextEdit),
      cache_(new QCheckBox(QStringLiteral("Cache data between &sessions"))),
      features_(new QCheckBox(QStringLiteral("As&k the server what it offers (UTF-8 names, MLSD listings)"))),
      encryption_(new QComboBox) {
  setObjectName(QStringLiteral("connectDialog"));
  setWindowTitle(QStringLiteral("Connect"));
  // Modal to the main window only: the Options sheet, a window of its own,
  // stays usable beside it (the first start opens both).
  if (parent) setWindowModality(Qt::WindowModal);
  // Without caller-supplied functions, questions and messages go to message boxes parented to the
  // dialog.
  if (!ask_)
    ask_ = [this](const std::string& text) {
      return ShowMessageBox(this, text, MessageIcon::Question, MessageButtons::YesNo) == IDYES;
    };
  if (!tell_)
    tell_ = [this](const std::string& text, bool error) {
      ShowMessageBox(this, text, error ? MessageIcon::Stop : MessageIcon::Information, MessageButtons::Ok);
    };

  list_->setSortingEnabled(true);
  list_->setMinimumWidth(170);
  description_->setTabChangesFocus(true);
  description_->setFixedHeight(60);
  for (QLineEdit* number : {port_, attempts_, retryDelay_}) number->setMaximumWidth(70);

  auto* form = new QGridLayout;
  int row = 0;
  // Puts a label in column 0, made the field's buddy so its mnemonic focuses the field. Column 1
  // gets the field alone, or the field stretched beside a second widget. Then the row counter
  // moves on.
  auto addRow = [&](const char* label, QWidget* field, QWidget* beside = nullptr) {
    auto* text = new QLabel(QString::fromLatin1(label));
    text->setBuddy(field);
    form->addWidget(text, row, 0);
    if (beside) {
      auto* pair = new QHBoxLayout;
      pair->addWidget(field, 1);
      pair->addWidget(beside);
      form->addLayout(pair, row, 1);
    } else {
      form->addWidget(field, row, 1);
    }
    ++row;
  };
  encryption_->setObjectName(QStringLiteral("Encryption"));
  // The combo index is the mode: 0 to 3 are stored as the profile's encryption value, and 4
  // (kSftpMode) selects the SFTP protocol, so this order must match those constants.
  for (const char* mode : {"None: plain FTP, the password travels in clear", "TLS when the server offers it",
                           "Require TLS (explicit, AUTH TLS)", "Implicit TLS (FTPS, port 990)",
                           "SFTP: over SSH (port 22)"})
    encryption_->addItem(QString::fromLatin1(mode));
  auto* browse = new QPushButton(QStringLiteral("&Browse"));
  // A focused Browse button then does not take Enter away from the default Connect button.
  browse->setAutoDefault(false);
  addRow("Profile &Name:", name_);
  addRow("&Host Address:", host_);
  addRow("Pro&tocol:", encryption_);
  auto* portRow = new QHBoxLayout;
  portRow->addWidget(port_);
  portRow->addWidget(pasv_);
  portRow->addWidget(firewall_);
  portRow->addStretch();
  auto* portLabel = new QLabel(QStringLiteral("P&ort:"));
  portLabel->setBuddy(port_);
  // The Port and Attempts rows hold several widgets, so they are built by hand; the row++ after
  // use advances the row as addRow does.
  form->addWidget(portLabel, row, 0);
  form->addLayout(portRow, row++, 1);
  addRow("&Login:", login_, anonymous_);
  addRow("&Password:", password_);
  addRow("&Initial Path:", initialPath_);
  auto* retryRow = new QHBoxLayout;
  retryRow->addWidget(attempts_);
  auto* delayLabel = new QLabel(QStringLiteral("Retry Dela&y:"));
  delayLabel->setBuddy(retryDelay_);
  retryRow->addWidget(delayLabel);
  retryRow->addWidget(retryDelay_);
  retryRow->addStretch();
  auto* attemptsLabel = new QLabel(QStringLiteral("Att&empts:"));
  attemptsLabel->setBuddy(attempts_);
  form->addWidget(attemptsLabel, row, 0);
  form->addLayout(retryRow, row++, 1);
  addRow("Do&wnload Path:", downloadPath_, browse);
  addRow("&Description:", description_);
  // The two option boxes sit in the field column without a label.
  form->addWidget(cache_, row++, 1);
  form->addWidget(features_, row++, 1);

  auto* add = new QPushButton(QStringLiteral("&Add"));
  auto* save = new QPushButton(QStringLiteral("Sa&ve"));
  auto* shortcut = new QPushButton(QStringLiteral("Shor&tcut"));
  auto* remove = new QPushButton(QStringLiteral("&Remove"));
  auto* profileButtons = new QHBoxLayout;
  for (QPushButton* b : {add, save, shortcut, remove}) {
    // The profile buttons likewise never become the Enter target when focused.
    b->setAutoDefault(false);
    profileButtons->addWidget(b);
  }
  profileButtons->addStretch();
  auto* buttons = new QDialogButtonBox;
  QPushButton* connectButton = buttons->addButton(QStringLiteral("&Connect"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QDialogButtonBox::Cancel);
  connectButton->setDefault(true);

  auto* right = new QVBoxLayout;
  right->addLayout(form);
  right->addLayout(profileButtons);
  auto* columns = new QHBoxLayout;
  columns->addWidget(list_);
  columns->addLayout(right, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns);
  layout->addWidget(buttons);

  // textEdited fires only for the user's typing, not for setText, so ShowProfile filling these
  // fields does not mark the profile modified.
  for (QLineEdit* edit : {name_, host_, port_, login_, password_, initialPath_, attempts_, retryDelay_, downloadPath_})
    connect(edit, &QLineEdit::textEdited, this, &CConnectDlg::Changed);
  // textChanged also fires for setPlainText, so the description needs the loading_ check that the
  // line edits do not.
  connect(description_, &QPlainTextEdit::textChanged, this, [this] {
    if (!loading_) Changed();
  });
  // clicked fires only for the user, not for setChecked.
  for (QCheckBox* box : {pasv_, firewall_, cache_, features_}) connect(box, &QCheckBox::clicked, this, &CConnectDlg::Changed);
  // activated is emitted for the user's choice only, not for setCurrentIndex in ShowProfile.
  connect(encryption_, &QComboBox::activated, this, [this](int mode) {
    // Implicit TLS and SSH have ports of their own; the usual one comes
    // back with the other modes, unless the user typed another.
    const QString usual = mode == kImplicitTlsMode ? QStringLiteral("990")
                          : mode == kSftpMode      ? QStringLiteral("22")
                                                   : QStringLiteral("21");
    const QString port = port_->text();
    // Only one of the three standard ports is replaced. Port 21 with Implicit TLS chosen becomes
    // 990, while a typed 2121 stays as it is.
    if (port == QStringLiteral("21") || port == QStringLiteral("990") || port == QStringLiteral("22"))
      port_->setText(usual);
    if (mode == kSftpMode && anonymous_->isChecked()) {
      // The anonymous log-on and its e-mail password mean nothing to SSH.
      anonymous_->setChecked(false);
      login_->clear();
      password_->clear();
      password_->setEchoMode(QLineEdit::Password);
    }
    // The FTP-only boxes are switched before Changed marks the edit.
    ShowProtocol(mode == kSftpMode);
    Changed();
  });
  connect(anonymous_, &QCheckBox::clicked, this, [this](bool on) {
    AnonymousToggled(on);
    Changed();
  });
  // Typing a login or password is no longer the anonymous log-on.
  connect(login_, &QLineEdit::textEdited, this, [this] { anonymous_->setChecked(false); });
  // Editing either field unchecks Anonymous without clearing the other field; the textEdited
  // connections above already mark the profile modified.
  connect(password_, &QLineEdit::textEdited, this, [this] {
    anonymous_->setChecked(false);
    password_->setEchoMode(QLineEdit::Password);
  });
  connect(list_, &QListWidget::currentItemChanged, this, &CConnectDlg::SelectionChanged);
  // Connect takes the name from the name field, not from the clicked item.
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { Connect(); });
  connect(browse, &QPushButton::clicked, this, &CConnectDlg::Browse);
  connect(add, &QPushButton::clicked, this, &CConnectDlg::Add);
  // Save's result is not used here; a failure has already been told or left the fields as they
  // are.
  connect(save, &QPushButton::clicked, this, [this] { Save(); });
  connect(shortcut, &QPushButton::clicked, this, &CConnectDlg::MakeShortcut);
  connect(remove, &QPushButton::clicked, this, &CConnectDlg::Remove);
  // Connect calls accept itself, and only after any needed save succeeds.
  connect(buttons, &QDialogButtonBox::accepted, this, &CConnectDlg::Connect);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// The boxes keep their checked state while disabled, and ReadFields still reads them.
void CConnectDlg::ShowProtocol(bool sftp) {
  // What only FTP knows is not offered for an SSH site.
  for (QCheckBox* box : {pasv_, firewall_, anonymous_, features_}) box->setEnabled(!sftp);
}

int CConnectDlg::exec() {
  // The list is filled again on every run, so profiles changed elsewhere show up.
  Open();
  return QDialog::exec();
}

void CConnectDlg::Open() {
  Fill();
  // Sample profiles are offered only when the filled list is empty; after they are created the
  // list is filled again.
  if (list_->count() == 0 &&
      ask_("There are no connection profiles to choose from.\r\n\r\nWould you like some sample profiles to be "
           "created?")) {
    CreateSampleProfiles();
    Fill();
  }
  // With no stored name, the first profile is selected: either the empty prefix matches item 0, or
  // the fallback picks it.
  SelectByPrefix(Text(GetProfileString(kSettingsSection, "LastProfile", "")));
  // The dialog opens unmodified even when no profile could be read.
  modified_ = false;
  list_->setFocus();
}

void CConnectDlg::Fill() {
  const bool wasLoading = std::exchange(loading_, true);
  list_->clear();
  for (const std::string& name : ProfileNames()) list_->addItem(Text(name));
  // The list is sorted, so SelectByPrefix's first match is the first in that order.
  list_->sortItems();
  loading_ = wasLoading;
}

void CConnectDlg::SelectByPrefix(const QString& prefix) {
  QListWidgetItem* pick = nullptr;
  // Picks the first item whose name starts with the prefix, ignoring case. If none matches, the
  // first item is used; an empty list leaves everything as it is.
  for (int i = 0; i < list_->count() && !pick; ++i)
    if (list_->item(i)->text().startsWith(prefix, Qt::CaseInsensitive)) pick = list_->item(i);
  if (!pick && list_->count() > 0) pick = list_->item(0);
  if (!pick) return;
  // Setting the item under loading_ keeps SelectionChanged from saving edits or loading; Load
  // below does the loading once.
  const bool wasLoading = std::exchange(loading_, true);
  list_->setCurrentItem(pick);
  loading_ = wasLoading;
  Load(pick->text().toStdString());
}

void CConnectDlg::Load(const std::string& name) {
  CProfile profile(name);
  // When the profile cannot be read, the fields keep what they showed and modified_ is left
  // unchanged.
  if (!profile.Read()) return;
  ShowProfile(profile);
  modified_ = false;
}

void CConnectDlg::ShowProfile(const CProfile& profile) {
  const bool wasLoading = std::exchange(loading_, true);
  name_->setText(Text(profile.name));
  host_->setText(Text(profile.host));
  port_->setText(QString::number(profile.port));
  pasv_->setChecked(profile.pasvMode != 0);
  firewall_->setChecked(profile.useFirewall != 0);
  login_->setText(Text(profile.login));
  anonymous_->setChecked(profile.anonymous != 0);
  password_->setText(Text(profile.password));
  // The password of an anonymous log-on is an e-mail address: shown.
  password_->setEchoMode(profile.anonymous ? QLineEdit::Normal : QLineEdit::Password);
  initialPath_->setText(Text(profile.initialPath));
  attempts_->setText(QString::number(profile.retries));
  retryDelay_->setText(QString::number(profile.retryDelay));
  downloadPath_->setText(Text(profile.downloadPath));
  description_->setPlainText(Text(profile.description));
  cache_->setChecked(profile.cacheData != 0);
  features_->setChecked(profile.features != 0);
  // A stored encryption outside 0 to 3 is clamped: 7 shows as 3 and -1 as 0. An SFTP profile shows
  // mode 4 whatever its encryption value.
  encryption_->setCurrentIndex(profile.IsSftp() ? kSftpMode : std::clamp(profile.encryption, 0, 3));
  ShowProtocol(profile.IsSftp());
  loading_ = wasLoading;
}

void CConnectDlg::ResetForNew() {
  CProfile fresh;
  fresh.login = "anonymous";
  fresh.password = GetProfileString(kSettingsSection, "Email", "");
  fresh.anonymous = 1;
  fresh.port = 21;
  fresh.cacheData = 0;
  // A site made here asks the server what it offers; one stored without
  // the value keeps the basic dialogue until the box is checked.
  fresh.features = 1;
  // And protects the log-on with TLS wherever the server offers it.
  fresh.encryption = 1;
  // Retry counts, download path and PASV mode start from the program-wide settings; the login
  // password starts from the stored e-mail address.
  fresh.retries = GetProfileInt(kSettingsSection, "ConnectAttempts", 1);
  fresh.retryDelay = GetProfileInt(kSettingsSection, "RetryWait", 10);
  fresh.downloadPath = GetProfileString(kSettingsSection, "DownloadPath", "");
  fresh.pasvMode = PasvModeSetting();
  // Use Firewall keeps its state.
  fresh.useFirewall = firewall_->isChecked() ? 1 : 0;
  ShowProfile(fresh);
  modified_ = false;
}

bool CConnectDlg::ReadFields(CProfile& profile) {
  int port = 0, attempts = 0, delay = 0;
  // The three numbers are checked in order. The first one that fails is told, focused and
  // selected, and the function returns before any profile field is written, so the profile is left
  // untouched.
  for (auto [value, edit] : {std::pair{&port, port_}, std::pair{&attempts, attempts_}, std::pair{&delay, retryDelay_}}) {
    // An empty result from ReadNumberField means the value was accepted into the int.
    if (ReadNumberField(edit->text(), NumberField::Unsigned, 0, INT32_MAX, *value).empty()) continue;
    tell_(kPositiveInteger, true);
    edit->setFocus();
    edit->selectAll();
    return false;
  }
  profile.name = name_->text().toStdString();
  profile.host = host_->text().toStdString();
  profile.port = port;
  profile.pasvMode = pasv_->isChecked() ? 1 : 0;
  profile.useFirewall = firewall_->isChecked() ? 1 : 0;
  profile.login = login_->text().toStdString();
  profile.anonymous = anonymous_->isChecked() ? 1 : 0;
  profile.password = password_->text().toStdString();
  profile.initialPath = initialPath_->text().toStdString();
  profile.retries = attempts;
  profile.retryDelay = delay;
  profile.downloadPath = downloadPath_->text().toStdString();
  profile.description = description_->toPlainText().toStdString();
  profile.cacheData = cache_->isChecked() ? 1 : 0;
  profile.features = features_->isChecked() ? 1 : 0;
  const int mode = encryption_->currentIndex();
  profile.protocol = mode == kSftpMode ? kProtocolSftp : kProtocolFtp;
  // For SFTP the stored encryption value is left as it was read, so it is still there if the site
  // is switched back to FTP.
  if (mode == kSftpMode) {
    // An SSH site has no anonymous log-on: the login is the account's.
    profile.anonymous = 0;
  } else {
    profile.encryption = mode;
  }
  return true;
}

bool CConnectDlg::Save() {
  const std::string name = name_->text().toStdString();
  // An empty name fails without a message.
  if (name.empty()) return false;
  if (!IsUsableProfileName(name)) {
    tell_(kBadName, true);
    name_->setFocus();
    return false;
  }
  // An unmodified profile is not written, but it is still selected and reloaded below.
  if (modified_) {
    CProfile profile(name);
    // What the dialog does not show (a trusted certificate) stays stored.
    profile.Read();
    // A new name has nothing to read, so the fields supply every shown value. A bad number ends
    // the save before anything is written.
    if (!ReadFields(profile)) return false;
    if (!profile.Write()) return false;
    modified_ = false;
    // Fill lists a newly named profile before it is selected.
    Fill();
  }
  // Selecting reloads the written profile from storage and clears modified_.
  SelectByPrefix(Text(name));
  return true;
}

void CConnectDlg::Add() {
  // If Save fails, the fields are still reset below and the unsaved edits are not kept.
  if (modified_ && Save()) Fill();
  const bool wasLoading = std::exchange(loading_, true);
  // Done under loading_ so the cleared selection triggers no load.
  list_->setCurrentItem(nullptr);
  list_->clearSelection();
  loading_ = wasLoading;
  ResetForNew();
  // ResetForNew keeps the e-mail login and settings, but the name and host start blank.
  name_->setText(QString());
  host_->setText(QString());
  name_->setFocus();
}

void CConnectDlg::Remove() {
  QListWidgetItem* item = list_->currentItem();
  if (!item) return;
  const std::string name = item->text().toStdString();
  if (!ask_("Remove profile: " + name + "?")) return;
  // If the delete fails, the list and fields stay as they were.
  if (!DeleteProfile(name)) return;
  // Cleared first so that Add does not write the removed profile's fields back under its name.
  modified_ = false;
  Fill();
  Add();
}

void CConnectDlg::MakeShortcut() {
  CProfile profile(name_->text().toStdString());
  // Reading the fields first lets a bad number stop the shortcut before any save. An empty name
  // returns silently.
  if (!ReadFields(profile) || profile.name.empty()) return;
  if (modified_ && !Save()) return;
  if (SaveDesktopShortcut(DesktopFolder(), ProfileShortcut(RunningProgram(), profile.name)))
    tell_(FormatMessage("A shortcut to '%s' has been created on the desktop.", profile.name), false);
  else
    tell_("Unable to create shortcut", true);
}

void CConnectDlg::Connect() {
  const std::string name = name_->text().toStdString();
  // A failed save keeps the dialog open. An empty name still accepts, leaving Chosen() empty.
  if (modified_ && !name.empty() && !Save()) return;
  // Open selects by this name the next time.
  if (!name.empty()) WriteProfileString(kSettingsSection, "LastProfile", name.c_str());
  chosen_ = name;
  accept();
}

void CConnectDlg::SelectionChanged(QListWidgetItem* current, QListWidgetItem*) {
  // Selections made by Fill, SelectByPrefix or Add arrive while loading_ is set and are ignored.
  if (loading_ || !current) return;
  const std::string chosen = current->text().toStdString();
  // The fields still show the previous profile at this point, so its name and values are read
  // before the newly chosen one is loaded.
  if (modified_) {
    // The edits are kept before the other profile is shown.
    const std::string editing = name_->text().toStdString();
    // If the name is empty or unusable, or the read or write fails, nothing is saved and Load
    // below replaces the edits.
    if (!editing.empty() && IsUsableProfileName(editing)) {
      CProfile profile(editing);
      profile.Read();
      if (ReadFields(profile) && profile.Write()) modified_ = false;
    }
    // Fill clears and rebuilds the items, so the chosen one is found again by its exact text and
    // made current silently.
    Fill();
    const bool wasLoading = std::exchange(loading_, true);
    const QList<QListWidgetItem*> again = list_->findItems(Text(chosen), Qt::MatchExactly);
    if (!again.isEmpty()) list_->setCurrentItem(again.first());
    loading_ = wasLoading;
  }
  Load(chosen);
}

void CConnectDlg::AnonymousToggled(bool on) {
  if (on) {
    login_->setText(QStringLiteral("anonymous"));
    // The anonymous password is the stored e-mail address, shown rather than masked.
    password_->setText(Text(GetProfileString(kSettingsSection, "Email", "")));
    password_->setEchoMode(QLineEdit::Normal);
  } else {
    login_->clear();
    password_->clear();
    password_->setEchoMode(QLineEdit::Password);
  }
}

void CConnectDlg::Browse() {
  // The folder dialog starts at the current path; cancelling returns an empty string, which
  // changes nothing.
  const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Default Download Folder"),
                                                           downloadPath_->text(), QFileDialog::ShowDirsOnly);
  if (folder.isEmpty()) return;
  downloadPath_->setText(folder);
  Changed();
}

void CConnectDlg::Changed() {
  // While loading_ is set, this is the dialog's own change and not the user's.
  if (!loading_) modified_ = true;
}

}  // namespace tarn
