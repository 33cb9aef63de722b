/*
 * Builds the program's small modal dialogs and gives callers typed results: an About box showing
 * the program version, a yes/no question about the missing Find helper, a Go To Folder picker, a
 * Quick Connect address box and a login prompt. Each constructor creates its widgets, lays them
 * out and wires its buttons to accept, reject or done. Callers run the dialog and afterwards read
 * its answer through the const accessors, which read the widgets' current state. The accessors
 * hold no copies of their own.
 */
#include "ui/Dialogs.h"

#include "settings/CommandLine.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <cstdio>

#ifndef TARN_VERSION_MAJOR
// Fallback version numbers, used only when the build does not define TARN_VERSION_MAJOR; all three
// are then defined together.
#define TARN_VERSION_MAJOR 0
#define TARN_VERSION_MINOR 1
#define TARN_VERSION_BUILD 1
#endif

namespace tarn {

FileVersion ProgramVersion() { return {TARN_VERSION_MAJOR, TARN_VERSION_MINOR, TARN_VERSION_BUILD}; }

// Pads the minor number to two digits and the build to three; for example {1, 5, 7} gives "Version
// 1.05 (Build 007)" and {2, 10, 123} gives "Version 2.10 (Build 123)".
std::string VersionLine(const FileVersion& v) {
  char version[32], build[32], line[96];
  std::snprintf(version, sizeof version, "%i.%02i", v.major, v.minor);
  std::snprintf(build, sizeof build, "%03i", v.build);
  std::snprintf(line, sizeof line, "Version %s (Build %s)", version, build);
  return line;
}

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About Tarnwick"));
  auto* icon = new QLabel;
  icon->setPixmap(QApplication::windowIcon().pixmap(48, 48));
  auto* name = new QLabel(QStringLiteral("<b>Tarnwick</b>"));
  auto* version = new QLabel(QString::fromStdString(VersionLine(ProgramVersion())));
  // The object name lets the version label be found with findChild.
  version->setObjectName(QStringLiteral("versionLine"));
  auto* texts = new QVBoxLayout;
  texts->addWidget(name);
  texts->addWidget(version);
  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addLayout(texts, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(buttons);
}

FpArchieNotFoundDialog::FpArchieNotFoundDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("fpArchie Not Found"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("The Find option requires that you have fpArchie installed")));
  // The address is shown read-only, so it can be selected and copied but not edited.
  auto* home = new QLineEdit(QString::fromLatin1(kFpArchieHomePage));
  home->setReadOnly(true);
  layout->addWidget(home);
  layout->addWidget(new QLabel(QStringLiteral("You can usually get fpArchie from Papa Winsock-L.")));
  layout->addWidget(new QLabel(QStringLiteral("Would you like to connect to Papa Winsock-L now?")));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No);
  // Yes ends the dialog with 1 and No with 2, while closing it by Escape or the window gives
  // QDialog's rejected code 0. Callers can therefore tell all three outcomes apart.
  connect(buttons->button(QDialogButtonBox::Yes), &QPushButton::clicked, this, [this] { done(1); });
  connect(buttons->button(QDialogButtonBox::No), &QPushButton::clicked, this, [this] { done(2); });
  layout->addWidget(buttons);
}

GoToDialog::GoToDialog(const std::vector<std::string>& choices, QWidget* parent)
    : QDialog(parent), box_(new QComboBox) {
  setWindowTitle(QStringLiteral("Go To Folder"));
  box_->setEditable(true);
  // Typed text is never added to the list; Path reads the edit text directly.
  box_->setInsertPolicy(QComboBox::NoInsert);
  box_->setMinimumWidth(320);
  for (const std::string& path : choices) box_->addItem(QString::fromStdString(path));
  // No choice is preselected and the edit text is cleared, so the box opens blank even when
  // choices are given.
  box_->setCurrentIndex(-1);
  box_->setEditText(QString());
  auto* label = new QLabel(QStringLiteral("&Folder:"));
  label->setBuddy(box_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(box_);
  layout->addWidget(buttons);
  box_->setFocus();
}

// Backslashes become forward slashes and nothing else changes; for example "pub\docs" becomes
// "pub/docs".
std::string GoToDialog::Path() const {
  std::string path = box_->currentText().toStdString();
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

QuickConnectDialog::QuickConnectDialog(const std::string& text, QWidget* parent)
    : QDialog(parent), edit_(new QLineEdit(QString::fromStdString(text))), download_(new QCheckBox(QStringLiteral("Download File"))) {
  setWindowTitle(QStringLiteral("Quick Connect"));
  edit_->setMinimumWidth(340);
  // The checkbox is enabled only while QuickConnectCanDownload accepts the typed text. The update
  // is connected to every edit and also called once at once, so the initial text sets the state
  // too.
  auto update = [this] { download_->setEnabled(QuickConnectCanDownload(edit_->text().toStdString())); };
  connect(edit_, &QLineEdit::textChanged, this, update);
  update();
  auto* label = new QLabel(QStringLiteral("Type the address or URL of the site to connect to:"));
  label->setBuddy(edit_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(edit_);
  layout->addWidget(download_);
  layout->addWidget(buttons);
  edit_->setFocus();
}

std::string QuickConnectDialog::Text() const { return edit_->text().toStdString(); }

// A tick left on while the box is disabled counts as false, so changing the text to one that
// cannot download cancels the download.
bool QuickConnectDialog::DownloadFile() const { return download_->isEnabled() && download_->isChecked(); }

LoginPrompt::LoginPrompt(const std::string& profileName, const std::string& login, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Enter Login Information"));
  login_ = new QLineEdit(QString::fromStdString(login));
  password_ = new QLineEdit;
  // Typed password characters are masked.
  password_->setEchoMode(QLineEdit::Password);
  dontPrompt_ = new QCheckBox(QStringLiteral("&Don't prompt for passwords"));
  auto* form = new QFormLayout;
  form->addRow(new QLabel(QString::fromStdString("Profile: " + profileName)));
  form->addRow(QStringLiteral("&Login:"), login_);
  form->addRow(new QLabel(QStringLiteral("Enter a password if one is required.")));
  form->addRow(QStringLiteral("&Password:"), password_);
  form->addRow(dontPrompt_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  // When a login is already filled in, the cursor starts in the password field instead.
  if (login.empty())
    login_->setFocus();
  else
    password_->setFocus();
}

// The login and password are returned as typed, with no trimming.
std::string LoginPrompt::Login() const { return login_->text().toStdString(); }
std::string LoginPrompt::Password() const { return password_->text().toStdString(); }
bool LoginPrompt::DontPrompt() const { return dontPrompt_->isChecked(); }

}  // namespace tarn
