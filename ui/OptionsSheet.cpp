/*
 * Builds the six Options pages as tabs and runs their shared life cycle: a page loads once when
 * first opened, user edits through NewCheck and NewEdit controls set its changed flag, and leaving
 * a tab runs that page's Check, snapping back when it fails. Apply walks the shown pages in three
 * passes (every Check, then every CheckBeforeSave, then Save for changed pages only) and stops at
 * the first refusal, which Refuse reports on the page at fault.
 */
#include "ui/OptionsSheet.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "model/ListingText.h"
#include "ui/MessageBoxes.h"
#include "ui/OptionsPages.h"

namespace tarn {

// Case is ignored, so "README" matches "readme"; an empty list never matches.
bool ListHoldsName(const std::vector<std::string>& list, const std::string& name) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& entry) { return EqualsIgnoringCase(entry, name); });
}

OptionsPage::OptionsPage(COptionsSheet& sheet, const QString& title) : sheet_(sheet), title_(title) {}

void OptionsPage::Open() {
  if (shown_) return;
  shown_ = true;
  Load();
  // Cleared after Load so nothing marked while filling the controls counts as a user edit.
  changed_ = false;
}

void OptionsPage::MarkChanged() { changed_ = true; }

QCheckBox* OptionsPage::NewCheck(const QString& text, const char* name) {
  auto* box = new QCheckBox(text, this);
  box->setObjectName(QString::fromLatin1(name));
  // clicked and textEdited come only from user action, not from setChecked or setText, so Load's
  // fills leave the page unchanged.
  connect(box, &QCheckBox::clicked, this, &OptionsPage::MarkChanged);
  return box;
}

QLineEdit* OptionsPage::NewEdit(const char* name, int digits) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(QString::fromLatin1(name));
  if (digits > 0) {
    edit->setMaxLength(digits);
    // Room for two more digits than allowed: 3 digits gives the width of "00000".
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QString(digits + 2, QLatin1Char('0'))));
  }
  connect(edit, &QLineEdit::textEdited, this, &OptionsPage::MarkChanged);
  return edit;
}

bool OptionsPage::ReadNumber(QLineEdit* edit, NumberField kind, long long low, long long high, int& value) {
  const std::string refusal = ReadNumberField(edit->text(), kind, low, high, value);
  if (refusal.empty()) return true;
  Refuse(edit, refusal, MessageIcon::Exclamation);
  return false;
}

void OptionsPage::Refuse(QLineEdit* edit, const std::string& text, MessageIcon icon) {
  sheet_.ShowPage(this);
  sheet_.Tell(text, icon);
  edit->setFocus(Qt::OtherFocusReason);
  edit->selectAll();
}

COptionsSheet::COptionsSheet(OptionsSheetHooks hooks, QWidget* parent)
    : QDialog(parent), hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("optionsSheet"));
  setWindowTitle(QStringLiteral("Options"));
  tabs_ = new QTabWidget(this);
  for (OptionsPage* page : std::initializer_list<OptionsPage*>{
           new CGenPage(*this), new CPathsPage(*this), new CConOptPage(*this), new CTransPage(*this),
           new CFwPage(*this), new CTypesPage(*this)})
    tabs_->addTab(page, page->Title());
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &COptionsSheet::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &COptionsSheet::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(buttons);
  // Page 0 is opened by hand, and the signal is connected only after the tabs exist, so adding the
  // tabs does not run PageChanged.
  Page(0)->Open();
  connect(tabs_, &QTabWidget::currentChanged, this, &COptionsSheet::PageChanged);
}

OptionsPage* COptionsSheet::Page(int index) const { return static_cast<OptionsPage*>(tabs_->widget(index)); }

void COptionsSheet::PageChanged(int index) {
  // A page is left only with values it accepts.
  if (index != current_ && !Page(current_)->Check()) {
    // Blocked so the snap-back does not re-enter PageChanged.
    QSignalBlocker block(tabs_);
    tabs_->setCurrentIndex(current_);
    return;
  }
  current_ = index;
  Page(index)->Open();
}

bool COptionsSheet::Apply() {
  // Every shown page passes Check and CheckBeforeSave before any Save runs, so a refusal anywhere
  // leaves all settings unwritten.
  for (int i = 0; i < kPageCount; ++i)
    if (Page(i)->Shown() && !Page(i)->Check()) return false;
  for (int i = 0; i < kPageCount; ++i)
    if (Page(i)->Shown() && !Page(i)->CheckBeforeSave()) return false;
  for (int i = 0; i < kPageCount; ++i)
    if (Page(i)->Shown() && Page(i)->Changed() && !Page(i)->Save()) return false;
  return true;
}

void COptionsSheet::accept() {
  if (Apply()) QDialog::accept();
}

void COptionsSheet::ShowPage(OptionsPage* page) {
  const int index = tabs_->indexOf(page);
  if (index < 0 || index == tabs_->currentIndex()) return;
  // Blocked so switching to the page at fault does not Check the page being left; current_ is kept
  // in step by hand.
  QSignalBlocker block(tabs_);
  tabs_->setCurrentIndex(index);
  current_ = index;
}

void COptionsSheet::Tell(const std::string& text, MessageIcon icon) const {
  if (hooks_.tell)
    hooks_.tell(text, icon);
  else
    ShowMessageBox(const_cast<COptionsSheet*>(this), text, icon, MessageButtons::Ok);
}

QString COptionsSheet::ChooseFolder(const QString& title, const QString& start) const {
  if (hooks_.chooseFolder) return hooks_.chooseFolder(title, start);
  return QFileDialog::getExistingDirectory(const_cast<COptionsSheet*>(this), title, start);
}

}  // namespace tarn
