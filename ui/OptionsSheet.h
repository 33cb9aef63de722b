// The Options sheet: six pages over the global settings and the two
// file-name lists. It is a window of its own that does not block the main
// window, so browsing and transfers go on while it is open.
//
// A page loads its settings the first time it is shown and keeps a changed
// flag that only the user's own edits set. OK checks every page that was
// shown and, when all pass, lets each shown page with its flag set write
// all of its values; Cancel writes nothing. A page that refuses a value
// keeps the sheet open on that page with the field focused.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "ui/NumberField.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QTabWidget;

namespace tarn {

// What the sheet asks of the desktop; tests answer it themselves.
struct OptionsSheetHooks {
  // A message with OK only.
  std::function<void(const std::string& text, MessageIcon icon)> tell;
  // The folder browser: the chosen folder, or an empty text on Cancel.
  std::function<QString(const QString& title, const QString& start)> chooseFolder;
};

// A list-box entry matches a typed text: the same text, ignoring case.
bool ListHoldsName(const std::vector<std::string>& list, const std::string& name);

class COptionsSheet;

class OptionsPage : public QWidget {
  Q_OBJECT

 public:
  OptionsPage(COptionsSheet& sheet, const QString& title);

  const QString& Title() const { return title_; }
  // Loads the page's settings the first time it is shown.
  void Open();
  bool Shown() const { return shown_; }
  bool Changed() const { return changed_; }
  // Reads the controls, when the page is left and at OK; false after
  // telling the user, with the focus on the field at fault.
  virtual bool Check() { return true; }
  // The checks made only at OK, after every page's Check.
  virtual bool CheckBeforeSave() { return true; }
  // Writes every value of the page. False keeps the sheet open.
  virtual bool Save() = 0;

 public slots:
  void MarkChanged();

 protected:
  virtual void Load() = 0;
  // Controls whose user edits mark the page changed.
  QCheckBox* NewCheck(const QString& text, const char* name);
  QLineEdit* NewEdit(const char* name, int digits = 0);
  // Reads a number field; on failure tells the user and focuses the field.
  bool ReadNumber(QLineEdit* edit, NumberField kind, long long low, long long high, int& value);
  // Tells the user why a field is refused and puts the focus there with its
  // text selected.
  void Refuse(QLineEdit* edit, const std::string& text, MessageIcon icon);

  COptionsSheet& sheet_;

 private:
  QString title_;
  bool shown_ = false;
  bool changed_ = false;
};

class COptionsSheet : public QDialog {
  Q_OBJECT

 public:
  explicit COptionsSheet(OptionsSheetHooks hooks = {}, QWidget* parent = nullptr);

  QTabWidget* Tabs() const { return tabs_; }
  OptionsPage* Page(int index) const;
  static constexpr int kPageCount = 6;

  // OK: false, with the sheet left open on the page at fault, when a shown
  // page refuses its values.
  bool Apply();
  void accept() override;

  // Brings a page to the front (a page at fault).
  void ShowPage(OptionsPage* page);
  void Tell(const std::string& text, MessageIcon icon) const;
  QString ChooseFolder(const QString& title, const QString& start) const;

 private:
  void PageChanged(int index);

  OptionsSheetHooks hooks_;
  QTabWidget* tabs_;
  int current_ = 0;
};

}  // namespace tarn
