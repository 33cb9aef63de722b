// The General, Connection, Transfers and Firewall pages: check boxes and
// number fields over the "Settings" values.
#include "ui/OptionsPages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <limits>

#include "settings/Profile.h"
#include "settings/Settings.h"
#include "ui/OptionsLayout.h"

namespace tarn {
namespace {

// long long bounds let Integer fields accept any value that fits an int.
constexpr long long kIntMin = std::numeric_limits<int>::min();
constexpr long long kIntMax = std::numeric_limits<int>::max();

}  // namespace

// ---- General

CGenPage::CGenPage(COptionsSheet& sheet) : OptionsPage(sheet, QStringLiteral("General")) {
  email_ = NewEdit("Email");
  logHiLight_ = NewCheck(QStringLiteral("&Highlight last log entry"), "LogHiLight");
  sound_ = NewCheck(QStringLiteral("Enable &sound"), "EnableSound");
  saveSizePos_ = NewCheck(QStringLiteral("Save &window size and position between sessions"), "SaveSizePos");
  descBar_ = NewCheck(QStringLiteral("Include &description bar for right and left panes"), "DescBar");

  auto* layout = new QVBoxLayout(this);
  auto* address = new QHBoxLayout;
  address->addWidget(BuddyLabel(QStringLiteral("&Email Address:"), email_));
  address->addWidget(email_, 1);
  layout->addLayout(address);
  layout->addSpacing(8);
  // Save stores the boxes in this same list.
  for (QCheckBox* box : {logHiLight_, sound_, saveSizePos_, descBar_}) layout->addWidget(box);
  layout->addStretch(1);
}

void CGenPage::Load() {
  // The e-mail is read as a string and written back unchecked in Save.
  email_->setText(QString::fromStdString(GetProfileString(kSettingsSection, "Email", "")));
  LoadCheck(logHiLight_, "LogHiLight", 0);
  LoadCheck(sound_, "EnableSound", 1);
  LoadCheck(saveSizePos_, "SaveSizePos", 0);
  LoadCheck(descBar_, "DescBar", 1);
}

bool CGenPage::Save() {
  WriteProfileString(kSettingsSection, "Email", email_->text().toStdString().c_str());
  for (QCheckBox* box : {logHiLight_, sound_, saveSizePos_, descBar_}) SaveCheck(box);
  return true;
}

// ---- Connection

CConOptPage::CConOptPage(COptionsSheet& sheet) : OptionsPage(sheet, QStringLiteral("Connection")) {
  startupConnect_ = NewCheck(QStringLiteral("&Show connect dialog on startup"), "StartupConnect");
  passwordPrompt_ = NewCheck(QStringLiteral("&Prompt for password if no password specified"), "PasswordPrompt");
  hideDots_ = NewCheck(QStringLiteral("&Hide files and folders that start with a period"), "HideDots");
  keepAlive_ = NewCheck(QStringLiteral("Send &keepalive to prevent timeouts"), "KeepAlive");
  attempts_ = NewEdit("ConnectAttempts", 5);
  timeout_ = NewEdit("ConnectTimeout", 5);
  retryWait_ = NewEdit("RetryWait", 5);

  auto* layout = new QVBoxLayout(this);
  for (QCheckBox* box : {startupConnect_, passwordPrompt_, hideDots_, keepAlive_}) layout->addWidget(box);
  layout->addSpacing(8);
  auto* numbers = new QGridLayout;
  AddFieldRow(numbers, 0, BuddyLabel(QStringLiteral("&Number of connection attempts:"), attempts_), attempts_);
  AddFieldRow(numbers, 1, BuddyLabel(QStringLiteral("&Timeout attempt after"), timeout_), timeout_,
              new QLabel(QStringLiteral("seconds."), this));
  AddFieldRow(numbers, 2, BuddyLabel(QStringLiteral("&Wait"), retryWait_), retryWait_,
              new QLabel(QStringLiteral("seconds between each attempt."), this));
  layout->addLayout(numbers);
  layout->addStretch(1);
}

void CConOptPage::Load() {
  LoadCheck(startupConnect_, "StartupConnect", 1);
  LoadCheck(passwordPrompt_, "PasswordPrompt", 1);
  LoadCheck(hideDots_, "HideDots", 0);
  LoadCheck(keepAlive_, "KeepAlive", 1);
  // Each number is shown as text; Check reads it back into a value field for Save.
  LoadNumber(attempts_, "ConnectAttempts", 1);
  LoadNumber(timeout_, "ConnectTimeout", 90);
  LoadNumber(retryWait_, "RetryWait", 10);
}

bool CConOptPage::Check() {
  // Fields are read in order and the first refusal stops the rest. Save writes the value fields
  // Check filled, so it relies on Check having succeeded. The timeout is limited to 1 to 9999;
  // attempts and wait accept any int.
  if (!ReadNumber(attempts_, NumberField::Integer, kIntMin, kIntMax, attemptsValue_) ||
      !ReadNumber(timeout_, NumberField::Integer, 1, 9999, timeoutValue_) ||
      !ReadNumber(retryWait_, NumberField::Integer, kIntMin, kIntMax, retryWaitValue_))
    return false;
  if (attemptsValue_ <= 0) {
    // No attempt at all would never connect: one is the least, and the
    // correction is stored even when nothing else changed.
    attemptsValue_ = 1;
    // For example, "0" or "-3" becomes 1 and the field shows "1".
    attempts_->setText(QStringLiteral("1"));
    MarkChanged();
  }
  return true;
}

bool CConOptPage::Save() {
  for (QCheckBox* box : {startupConnect_, passwordPrompt_, hideDots_, keepAlive_}) SaveCheck(box);
  // These are the values Check accepted, not the field texts.
  WriteProfileInt(kSettingsSection, "ConnectAttempts", attemptsValue_);
  WriteProfileInt(kSettingsSection, "ConnectTimeout", timeoutValue_);
  WriteProfileInt(kSettingsSection, "RetryWait", retryWaitValue_);
  return true;
}

// ---- Transfers

CTransPage::CTransPage(COptionsSheet& sheet) : OptionsPage(sheet, QStringLiteral("Transfers")) {
  autoLoad_ = NewCheck(QStringLiteral("&Autoload File Descriptions.."), "AutoLoadDesc");
  autoLoadMax_ = NewEdit("AutoLoadMax", 7);
  openWarning_ = NewCheck(QStringLiteral("&Warn on Open or QuickView.."), "OpenWarning");
  openWarnThreshold_ = NewEdit("OpenWarnThreshold", 7);
  dialogThreshold_ = NewEdit("TransDlgThreshold", 7);
  backgroundThreshold_ = NewEdit("BGTransThreshold", 7);
  limit_ = NewCheck(QStringLiteral("Limit to &maximum of"), "LimitTransfers");
  maxTransfers_ = NewEdit("MaxTransfers", 3);
  loginsLabel_ = new QLabel(QStringLiteral("logins"), this);

  auto* layout = new QVBoxLayout(this);
  auto* sizes = new QGridLayout;
  // The indent sets these rows under their check boxes.
  auto indented = [this](const QString& text, QWidget* buddy) {
    QLabel* label = BuddyLabel(text, buddy);
    label->setIndent(16);
    return label;
  };
  sizes->addWidget(autoLoad_, 0, 0, 1, 3);
  // Each row's label, field and unit are kept together so UpdateEnabled can switch them as one.
  autoLoadRow_ = {indented(QStringLiteral("..If &index file is smaller than"), autoLoadMax_), autoLoadMax_,
                  new QLabel(QStringLiteral("kilobytes"), this)};
  // Element 0 is the label made by indented, so the cast gives it back as a QLabel.
  AddFieldRow(sizes, 1, static_cast<QLabel*>(autoLoadRow_[0]), autoLoadMax_, autoLoadRow_[2]);
  sizes->addWidget(openWarning_, 2, 0, 1, 3);
  openWarnRow_ = {indented(QStringLiteral("..If item is &larger than"), openWarnThreshold_), openWarnThreshold_,
                  new QLabel(QStringLiteral("kilobytes"), this)};
  AddFieldRow(sizes, 3, static_cast<QLabel*>(openWarnRow_[0]), openWarnThreshold_, openWarnRow_[2]);
  sizes->setRowMinimumHeight(4, 8);
  AddFieldRow(sizes, 5, BuddyLabel(QStringLiteral("Show &dialog for items larger than"), dialogThreshold_),
              dialogThreshold_, new QLabel(QStringLiteral("kilobytes"), this));
  AddFieldRow(sizes, 6,
              BuddyLabel(QStringLiteral("&Background transfer items larger than"), backgroundThreshold_),
              backgroundThreshold_, new QLabel(QStringLiteral("kilobytes"), this));
  layout->addLayout(sizes);

  auto* queued = new QGroupBox(QStringLiteral("Transfer Queued Items"), this);
  method_ = new QButtonGroup(this);
  auto* sequential = new QRadioButton(QStringLiteral("&Sequentially"), queued);
  auto* simultaneous = new QRadioButton(QStringLiteral("S&imultaneously"), queued);
  sequential->setObjectName(QStringLiteral("Sequentially"));
  simultaneous->setObjectName(QStringLiteral("Simultaneously"));
  method_->addButton(sequential, 0);
  method_->addButton(simultaneous, 1);
  auto* queuedLayout = new QGridLayout(queued);
  queuedLayout->addWidget(sequential, 0, 0);
  queuedLayout->addWidget(simultaneous, 1, 0);
  auto* limitRow = new QHBoxLayout;
  limitRow->addWidget(limit_);
  limitRow->addWidget(maxTransfers_);
  limitRow->addWidget(loginsLabel_);
  limitRow->addStretch(1);
  queuedLayout->addLayout(limitRow, 1, 1);
  queuedLayout->setColumnStretch(1, 1);
  layout->addWidget(queued);
  layout->addStretch(1);

  for (QAbstractButton* button : {static_cast<QAbstractButton*>(autoLoad_), static_cast<QAbstractButton*>(openWarning_),
                                  static_cast<QAbstractButton*>(limit_)})
    connect(button, &QAbstractButton::clicked, this, &CTransPage::UpdateEnabled);
  // Choosing a transfer method changes whether the limit row is usable.
  connect(method_, &QButtonGroup::idClicked, this, [this] {
    MarkChanged();
    UpdateEnabled();
  });
}

void CTransPage::Load() {
  LoadCheck(autoLoad_, "AutoLoadDesc", 1);
  LoadNumber(autoLoadMax_, "AutoLoadMax", 50);
  LoadCheck(openWarning_, "OpenWarning", 1);
  LoadNumber(openWarnThreshold_, "OpenWarnThreshold", 50);
  LoadNumber(dialogThreshold_, "TransDlgThreshold", 5);
  LoadNumber(backgroundThreshold_, "BGTransThreshold", 50);
  LoadRadio(method_, "TransferMethod", 0);
  LoadCheck(limit_, "LimitTransfers", 1);
  // A stored value below 2 is shown as 2; a missing one shows 5.
  maxTransfers_->setText(QString::number(std::max(2, GetProfileInt(kSettingsSection, "MaxTransfers", 5))));
  UpdateEnabled();
}

void CTransPage::UpdateEnabled() {
  for (QWidget* w : autoLoadRow_) w->setEnabled(autoLoad_->isChecked());
  for (QWidget* w : openWarnRow_) w->setEnabled(openWarning_->isChecked());
  // With no method checked, checkedId() is -1 and counts as sequential, which disables the limit
  // row.
  const bool simultaneous = method_->checkedId() == 1;
  limit_->setEnabled(simultaneous);
  // The count and its unit are usable only when both the method and the limit box allow them.
  maxTransfers_->setEnabled(simultaneous && limit_->isChecked());
  loginsLabel_->setEnabled(simultaneous && limit_->isChecked());
}

bool CTransPage::Check() {
  // The four size thresholds take digits only, from 0 up to int's maximum. The transfer count
  // accepts any int here and is raised to at least 2 when saved.
  return ReadNumber(autoLoadMax_, NumberField::Unsigned, 0, kIntMax, autoLoadMaxValue_) &&
         ReadNumber(openWarnThreshold_, NumberField::Unsigned, 0, kIntMax, openWarnValue_) &&
         ReadNumber(dialogThreshold_, NumberField::Unsigned, 0, kIntMax, dialogValue_) &&
         ReadNumber(backgroundThreshold_, NumberField::Unsigned, 0, kIntMax, backgroundValue_) &&
         ReadNumber(maxTransfers_, NumberField::Integer, kIntMin, kIntMax, maxTransfersValue_);
}

bool CTransPage::Save() {
  SaveCheck(autoLoad_);
  WriteProfileInt(kSettingsSection, "AutoLoadMax", autoLoadMaxValue_);
  SaveCheck(openWarning_);
  WriteProfileInt(kSettingsSection, "OpenWarnThreshold", openWarnValue_);
  WriteProfileInt(kSettingsSection, "TransDlgThreshold", dialogValue_);
  WriteProfileInt(kSettingsSection, "BGTransThreshold", backgroundValue_);
  // checkedId() is -1 with nothing checked, stored as 0 (sequential).
  WriteProfileInt(kSettingsSection, "TransferMethod", std::max(0, method_->checkedId()));
  SaveCheck(limit_);
  // For example, a typed "1" or "-4" is stored as 2.
  WriteProfileInt(kSettingsSection, "MaxTransfers", std::max(2, maxTransfersValue_));
  return true;
}

// ---- Firewall

CFwPage::CFwPage(COptionsSheet& sheet) : OptionsPage(sheet, QStringLiteral("Firewall")) {
  pasv_ = NewCheck(QStringLiteral("Use &PASV Mode"), "PasvMode");
  useFirewall_ = NewCheck(QStringLiteral("Use &Firewall"), "UseFirewall");
  host_ = NewEdit("FirewallHost");
  port_ = NewEdit("FirewallPort", 5);
  user_ = NewEdit("FirewallUser");
  password_ = NewEdit("FirewallPassword");
  password_->setEchoMode(QLineEdit::Password);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pasv_);
  layout->addWidget(useFirewall_);
  auto* fields = new QFormLayout;
  fields->addRow(BuddyLabel(QStringLiteral("&Host:"), host_), host_);
  fields->addRow(BuddyLabel(QStringLiteral("Por&t:"), port_), port_);
  layout->addLayout(fields);

  auto* kind = new QGroupBox(QStringLiteral("Firewall Type"), this);
  type_ = new QButtonGroup(this);
  auto* kindLayout = new QVBoxLayout(kind);
  int id = 0;
  // The button ids 0 and 1 are the values stored under "FirewallType".
  for (const QString& text : {QStringLiteral("&USER user@hostname"), QStringLiteral("&OPEN hostname")}) {
    auto* button = new QRadioButton(text, kind);
    button->setObjectName(QStringLiteral("FirewallType%1").arg(id));
    type_->addButton(button, id++);
    kindLayout->addWidget(button);
  }
  connect(type_, &QButtonGroup::idClicked, this, &OptionsPage::MarkChanged);
  layout->addWidget(kind);

  // No connection sends a firewall user or password: the boxes only show.
  auto* login = new QFormLayout;
  QLabel* userLabel = BuddyLabel(QStringLiteral("User &ID:"), user_);
  QLabel* passwordLabel = BuddyLabel(QStringLiteral("Pass&word:"), password_);
  login->addRow(userLabel, user_);
  login->addRow(passwordLabel, password_);
  // Disabled at construction; nothing on this page enables them again.
  for (QWidget* w : std::initializer_list<QWidget*>{userLabel, passwordLabel, user_, password_}) w->setEnabled(false);
  layout->addLayout(login);
  layout->addStretch(1);
}

void CFwPage::Load() {
  LoadCheck(pasv_, "PasvMode", kDefaultPasvMode);
  LoadCheck(useFirewall_, "UseFirewall", 0);
  LoadNumber(port_, "FirewallPort", 21);
  LoadRadio(type_, "FirewallType", 0);
  // The host and user are shown from the stored values; Save writes the host but neither the user
  // nor the password.
  host_->setText(QString::fromStdString(GetProfileString(kSettingsSection, "FirewallHost", "")));
  user_->setText(QString::fromStdString(GetProfileString(kSettingsSection, "FirewallUser", "")));
}

// The port takes digits only, from 1 to 65535; Save writes the value read here.
bool CFwPage::Check() { return ReadNumber(port_, NumberField::Unsigned, 1, 65535, portValue_); }

bool CFwPage::Save() {
  SaveCheck(pasv_);
  SaveCheck(useFirewall_);
  WriteProfileInt(kSettingsSection, "FirewallPort", portValue_);
  // With no type checked, checkedId() is -1 and 0 (USER) is stored.
  WriteProfileInt(kSettingsSection, "FirewallType", std::max(0, type_->checkedId()));
  WriteProfileString(kSettingsSection, "FirewallHost", host_->text().toStdString().c_str());
  return true;
}

}  // namespace tarn
