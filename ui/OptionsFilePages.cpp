// The Paths and File Types pages: folders on the local disk and the two
// file-name lists.
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

#include "settings/Settings.h"
#include "settings/Startup.h"
#include "settings/TempFolder.h"
#include "folders/FTPDir.h"
#include "transfer/AsciiFiles.h"
#include "ui/OptionsLayout.h"
#include "ui/OptionsPages.h"

namespace tarn {
namespace {

// Shared by every path refusal on the Paths page.
constexpr const char* kInvalidPath = "Invalid path specified.";
// Shown when the user unchecks the verify box.
constexpr const char* kVerifyWarning =
    "Be ABSOLUTELY sure that the path specified for temporary files is correct before disabling this "
    "option!\r\n\r\nALL FILES in the specified directory will be DELETED without warning the next time "
    "the program is started!";

// A download folder left empty means none; any other must exist.
bool IsUsableDownloadFolder(const std::string& path) {
  std::error_code error;
  // The error_code overload makes an unreadable or missing path count as not a folder instead of
  // throwing.
  return path.empty() || std::filesystem::is_directory(path, error);
}

// The entries' texts in the list's display order.
std::vector<std::string> ListEntries(const QListWidget* list) {
  std::vector<std::string> entries;
  for (int i = 0; i < list->count(); ++i) entries.push_back(list->item(i)->text().toStdString());
  return entries;
}

void FillList(QListWidget* list, const std::vector<std::string>& entries) {
  // Clearing first makes a reload replace the list rather than append to it.
  list->clear();
  for (const std::string& entry : entries) list->addItem(QString::fromStdString(entry));
}

}  // namespace

// ---- Paths

CPathsPage::CPathsPage(COptionsSheet& sheet) : OptionsPage(sheet, QStringLiteral("Paths")) {
  downloadPath_ = NewEdit("DownloadPath");
  tmpPath_ = NewEdit("TmpPath");
  cleanUp_ = NewCheck(QStringLiteral("&Clean up temporary directory on shutdown"), "CleanUpTemp");
  verify_ = NewCheck(QStringLiteral("&Verify before deleting temporary files"), "VerifyTempDelete");
  auto* browseDownload = new QPushButton(QStringLiteral("&Browse"), this);
  auto* browseTemp = new QPushButton(QStringLiteral("B&rowse"), this);
  browseDownload->setObjectName(QStringLiteral("DownloadPathBrowse"));
  browseTemp->setObjectName(QStringLiteral("TmpPathBrowse"));

  auto* layout = new QVBoxLayout(this);
  auto* folders = new QGridLayout;
  folders->addWidget(BuddyLabel(QStringLiteral("&Default Download Folder:"), downloadPath_), 0, 0, 1, 2);
  folders->addWidget(downloadPath_, 1, 0);
  folders->addWidget(browseDownload, 1, 1);
  folders->addWidget(BuddyLabel(QStringLiteral("Folder for &Temporary Files"), tmpPath_), 2, 0, 1, 2);
  folders->addWidget(tmpPath_, 3, 0);
  folders->addWidget(browseTemp, 3, 1);
  layout->addLayout(folders);
  layout->addWidget(cleanUp_);
  auto* verifyRow = new QHBoxLayout;
  // The left margin sets the verify box under the clean-up box it depends on.
  verifyRow->setContentsMargins(24, 0, 0, 0);
  verifyRow->addWidget(verify_);
  layout->addLayout(verifyRow);

  auto* names = new QGroupBox(QStringLiteral("When uploading short filenames:"), this);
  convertCase_ = new QButtonGroup(this);
  auto* namesLayout = new QVBoxLayout(names);
  // The button ids 0, 1 and 2 are the values stored under "ConvertCase".
  int id = 0;
  for (const QString& text : {QStringLiteral("Convert filename to &lowercase"),
                              QStringLiteral("Convert filename to &Proper case"),
                              QStringLiteral("Upload filename as is")}) {
    auto* button = new QRadioButton(text, names);
    button->setObjectName(QStringLiteral("ConvertCase%1").arg(id));
    convertCase_->addButton(button, id++);
    namesLayout->addWidget(button);
  }
  layout->addWidget(names);
  layout->addStretch(1);

  // Radio clicks mark the page changed through this connection.
  connect(convertCase_, &QButtonGroup::idClicked, this, &OptionsPage::MarkChanged);
  connect(browseDownload, &QPushButton::clicked, this,
          [this] { Browse(downloadPath_, QStringLiteral("Default Download Folder")); });
  connect(browseTemp, &QPushButton::clicked, this,
          [this] { Browse(tmpPath_, QStringLiteral("Folder for Temporary Files")); });
  // Only user clicks reach these slots; setChecked in Load emits no clicked signal.
  connect(cleanUp_, &QCheckBox::clicked, this, &CPathsPage::CleanUpClicked);
  connect(verify_, &QCheckBox::clicked, this, &CPathsPage::VerifyClicked);
}

void CPathsPage::Load() {
  downloadPath_->setText(QString::fromStdString(GetProfileString(kSettingsSection, "DownloadPath", "")));
  // Start-up writes back the folder it settled on, so this is the one in use.
  tmpPath_->setText(QString::fromStdString(GetProfileString(kSettingsSection, "TmpPath", TheTempFolder().c_str())));
  // A missing value shows checked here, though shutdown then cleans nothing.
  LoadCheck(cleanUp_, "CleanUpTemp", 1);
  LoadCheck(verify_, "VerifyTempDelete", 1);
  // The default 2 checks "Upload filename as is"; a stored value outside 0 to 2 leaves no button
  // checked.
  LoadRadio(convertCase_, "ConvertCase", 2);
  // Load sets the boxes without a click, so the verify box's enabled state is synced here.
  verify_->setEnabled(cleanUp_->isChecked());
}

void CPathsPage::Browse(QLineEdit* edit, const QString& title) {
  // An empty result means the chooser was cancelled; the field and the changed state stay as they
  // were.
  const QString chosen = sheet_.ChooseFolder(title, edit->text());
  if (chosen.isEmpty()) return;
  edit->setText(chosen);
  MarkChanged();
}

void CPathsPage::CleanUpClicked() { verify_->setEnabled(cleanUp_->isChecked()); }

void CPathsPage::VerifyClicked() {
  // The warning comes only on unchecking; checking the box again shows nothing.
  if (!verify_->isChecked()) sheet_.Tell(kVerifyWarning, MessageIcon::Exclamation);
}

bool CPathsPage::CheckBeforeSave() {
  // An unchanged page skips validation, so folders that vanished since loading are not checked
  // again.
  if (!Changed()) return true;
  if (!IsUsableDownloadFolder(downloadPath_->text().toStdString())) {
    Refuse(downloadPath_, kInvalidPath, MessageIcon::Stop);
    return false;
  }
  // An empty text would name the root; the files need a folder of their own.
  if (!CanUseTempFolder(tmpPath_->text().toStdString())) {
    Refuse(tmpPath_, kInvalidPath, MessageIcon::Stop);
    return false;
  }
  return true;
}

bool CPathsPage::Save() {
  // The temporary folder is switched first; if that fails, nothing from this page is written.
  if (!UseTempFolder(tmpPath_->text().toStdString(), TheTempLock())) {
    Refuse(tmpPath_, kInvalidPath, MessageIcon::Stop);
    return false;
  }
  WriteProfileString(kSettingsSection, "DownloadPath", downloadPath_->text().toStdString().c_str());
  SaveCheck(cleanUp_);
  SaveCheck(verify_);
  // checkedId() is -1 when no button is checked, which stores 0 (lowercase).
  WriteProfileInt(kSettingsSection, "ConvertCase", std::max(0, convertCase_->checkedId()));
  return true;
}

// ---- File Types

CTypesPage::CTypesPage(COptionsSheet& sheet) : OptionsPage(sheet, QStringLiteral("File Types")) {
  descFiles_ = new QListWidget(this);
  descFiles_->setObjectName(QStringLiteral("DescriptionFiles"));
  descName_ = NewEdit("DescriptionFileName");
  asciiFiles_ = new QListWidget(this);
  asciiFiles_->setObjectName(QStringLiteral("AsciiFiles"));
  extension_ = NewEdit("AsciiExtension");
  // Longer names are not kept by the registry lists.
  descName_->setMaxLength(static_cast<int>(AsciiFiles::kMaxNameLength));
  extension_->setMaxLength(static_cast<int>(AsciiFiles::kMaxNameLength) - 1);

  auto* layout = new QVBoxLayout(this);
  // Builds one titled list with its edit and Add and Remove buttons. The list spans three grid
  // rows beside them, and add is the slot for both the Add button and the Return key.
  auto addList = [this, layout](const QString& title, QListWidget* list, QLineEdit* edit, const char* name,
                                auto add) {
    layout->addWidget(new QLabel(title, this));
    auto* grid = new QGridLayout;
    auto* addButton = new QPushButton(QStringLiteral("&Add"), this);
    auto* removeButton = new QPushButton(QStringLiteral("&Remove"), this);
    addButton->setObjectName(QStringLiteral("%1Add").arg(QLatin1String(name)));
    removeButton->setObjectName(QStringLiteral("%1Remove").arg(QLatin1String(name)));
    grid->addWidget(list, 0, 0, 3, 1);
    grid->addWidget(edit, 0, 1);
    grid->addWidget(addButton, 1, 1);
    grid->addWidget(removeButton, 2, 1, Qt::AlignTop);
    grid->setColumnStretch(0, 1);
    layout->addLayout(grid);
    connect(addButton, &QPushButton::clicked, this, add);
    // The page filters the edit's keys so that Return adds the typed entry (see eventFilter).
    edit->installEventFilter(this);
    connect(removeButton, &QPushButton::clicked, this, [this, list] { RemoveSelected(list); });
  };
  addList(QStringLiteral("Use these filenames as description files:"), descFiles_, descName_, "DescriptionFiles",
          [this] { AddDescriptionFile(); });
  addList(QStringLiteral("Always use ASCII mode for files with these extensions:"), asciiFiles_, extension_,
          "AsciiFiles", [this] { AddExtension(); });
  // The typed text's edits alone do not change the lists.
  disconnect(descName_, &QLineEdit::textEdited, this, &OptionsPage::MarkChanged);
  disconnect(extension_, &QLineEdit::textEdited, this, &OptionsPage::MarkChanged);
}

void CTypesPage::Load() {
  // Both lists are filled from the values in use, not read from the edits.
  FillList(descFiles_, TheDescriptionFileNames());
  FillList(asciiFiles_, AsciiFiles::Instance().Extensions());
}

bool CTypesPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (watched == descName_) AddDescriptionFile();
      if (watched == extension_) AddExtension();
      // Return is consumed even when nothing was added (empty or duplicate text), so the key press
      // goes no further.
      if (watched == descName_ || watched == extension_) return true;
    }
  }
  return OptionsPage::eventFilter(watched, event);
}

void CTypesPage::AddDescriptionFile() {
  const std::string name = descName_->text().toStdString();
  // Empty text and a name the list already holds, as ListHoldsName judges, are ignored, and the
  // typed text stays in the edit.
  if (name.empty() || ListHoldsName(ListEntries(descFiles_), name)) return;
  descFiles_->addItem(QString::fromStdString(name));
  descName_->clear();
  MarkChanged();
}

void CTypesPage::AddExtension() {
  const std::string typed = extension_->text().toStdString();
  if (typed.empty()) return;
  // Normalizing before the duplicate check makes two spellings with the same normal form count
  // once.
  const std::string extension = AsciiFiles::Normalize(typed);
  if (ListHoldsName(ListEntries(asciiFiles_), extension)) return;
  asciiFiles_->addItem(QString::fromStdString(extension));
  extension_->clear();
  MarkChanged();
}

void CTypesPage::RemoveSelected(QListWidget* list) {
  const int row = list->currentRow();
  // A current row can remain after its item is deselected; only a selected current item is
  // removed.
  if (row < 0 || !list->currentItem()->isSelected()) return;
  // takeItem hands the item to the caller, so it is deleted here.
  delete list->takeItem(row);
  MarkChanged();
}

bool CTypesPage::Save() {
  std::vector<std::string> names = ListEntries(descFiles_);
  // The names are written to the settings first, then become the names in use.
  SaveDescriptionFileNames(names);
  SetTheDescriptionFileNames(std::move(names));
  std::vector<std::string> extensions;
  // Every entry is normalized again before it replaces the extensions in use and is saved.
  for (const std::string& entry : ListEntries(asciiFiles_)) extensions.push_back(AsciiFiles::Normalize(entry));
  AsciiFiles::Instance().SetExtensions(std::move(extensions));
  AsciiFiles::Instance().Save();
  return true;
}

}  // namespace tarn
