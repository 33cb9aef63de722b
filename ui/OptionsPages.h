// The six pages of the Options sheet, in the sheet's order. Each control is
// named after the setting it edits, so tests find it by that name.
#pragma once

#include <vector>

#include "ui/OptionsSheet.h"

class QButtonGroup;
class QListWidget;
class QPushButton;

namespace tarn {

// General: e-mail address, log highlight, sound, window placement and the
// caption strips.
class CGenPage : public OptionsPage {
  Q_OBJECT
 public:
  explicit CGenPage(COptionsSheet& sheet);
  bool Save() override;

 protected:
  void Load() override;

 private:
  QLineEdit* email_;
  QCheckBox* logHiLight_;
  QCheckBox* sound_;
  QCheckBox* saveSizePos_;
  QCheckBox* descBar_;
};

// Paths: the download folder, the folder for temporary files and its
// clean-up, and the case of uploaded short names.
class CPathsPage : public OptionsPage {
  Q_OBJECT
 public:
  explicit CPathsPage(COptionsSheet& sheet);
  bool CheckBeforeSave() override;
  bool Save() override;

 protected:
  void Load() override;

 private:
  void Browse(QLineEdit* edit, const QString& title);
  void CleanUpClicked();
  void VerifyClicked();

  QLineEdit* downloadPath_;
  QLineEdit* tmpPath_;
  QCheckBox* cleanUp_;
  QCheckBox* verify_;
  QButtonGroup* convertCase_;
};

// Connection: start-up, password prompt, hidden dot files, keep-alive and
// the connection attempts.
class CConOptPage : public OptionsPage {
  Q_OBJECT
 public:
  explicit CConOptPage(COptionsSheet& sheet);
  bool Check() override;
  bool Save() override;

 protected:
  void Load() override;

 private:
  QCheckBox* startupConnect_;
  QCheckBox* passwordPrompt_;
  QCheckBox* hideDots_;
  QCheckBox* keepAlive_;
  QLineEdit* attempts_;
  QLineEdit* timeout_;
  QLineEdit* retryWait_;
  int attemptsValue_ = 1, timeoutValue_ = 90, retryWaitValue_ = 10;
};

// Transfers: description files, the Open warning, the progress and
// background thresholds, and how queued items run.
class CTransPage : public OptionsPage {
  Q_OBJECT
 public:
  explicit CTransPage(COptionsSheet& sheet);
  bool Check() override;
  bool Save() override;

 protected:
  void Load() override;

 private:
  void UpdateEnabled();

  QCheckBox* autoLoad_;
  std::vector<QWidget*> autoLoadRow_;  // label, box, "kilobytes"
  QLineEdit* autoLoadMax_;
  QCheckBox* openWarning_;
  std::vector<QWidget*> openWarnRow_;
  QLineEdit* openWarnThreshold_;
  QLineEdit* dialogThreshold_;
  QLineEdit* backgroundThreshold_;
  QButtonGroup* method_;
  QCheckBox* limit_;
  QLineEdit* maxTransfers_;
  QLabel* loginsLabel_;
  int autoLoadMaxValue_ = 50, openWarnValue_ = 50, dialogValue_ = 5, backgroundValue_ = 50,
      maxTransfersValue_ = 5;
};

// Firewall: passive mode, the firewall and how to log on through it.
class CFwPage : public OptionsPage {
  Q_OBJECT
 public:
  explicit CFwPage(COptionsSheet& sheet);
  bool Check() override;
  bool Save() override;

 protected:
  void Load() override;

 private:
  QCheckBox* pasv_;
  QCheckBox* useFirewall_;
  QLineEdit* host_;
  QLineEdit* port_;
  QButtonGroup* type_;
  QLineEdit* user_;
  QLineEdit* password_;
  int portValue_ = 21;
};

// File Types: the description-file names and the ASCII extensions.
class CTypesPage : public OptionsPage {
  Q_OBJECT
 public:
  explicit CTypesPage(COptionsSheet& sheet);
  bool Save() override;

 protected:
  void Load() override;
  // Enter in a name box adds the name instead of closing the sheet.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AddDescriptionFile();
  void AddExtension();
  void RemoveSelected(QListWidget* list);

  QListWidget* descFiles_;
  QLineEdit* descName_;
  QListWidget* asciiFiles_;
  QLineEdit* extension_;
};

}  // namespace tarn
