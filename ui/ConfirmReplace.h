// Confirm File Replace: a file of the same name is already in the local
// folder. Shows both files (icon, size, date) and answers Yes, Yes to All,
// No or Cancel.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QIcon>

#include <cstdint>

#include "session/DownloadPlan.h"

class QLabel;

namespace tarn {

struct ReplaceFileInfo {
  QString name;
  uint64_t size = 0;
  QDateTime modified;
  QIcon icon;
};

// "%0.2fKB\nmodified on %s": whole kilobytes (rounded down) with two
// decimals, and the date in the long form of the user's locale.
QString ReplaceFileText(const ReplaceFileInfo& file);

class CConfirmReplaceDlg : public QDialog {
  Q_OBJECT

 public:
  CConfirmReplaceDlg(const ReplaceFileInfo& existing, const ReplaceFileInfo& remote, QWidget* parent = nullptr);

  DownloadQuestions::Replace Answer() const { return answer_; }
  QLabel* Message() const { return message_; }
  QLabel* ExistingText() const { return existingText_; }
  QLabel* RemoteText() const { return remoteText_; }

 private:
  void Answer(DownloadQuestions::Replace answer);

  QLabel* message_;
  QLabel* existingText_;
  QLabel* remoteText_;
  DownloadQuestions::Replace answer_ = DownloadQuestions::Replace::Cancel;
};

}  // namespace tarn
