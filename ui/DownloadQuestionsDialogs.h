// The questions of Download and Download To as the user sees them: a save
// dialog titled "Download To", the resume question, and Confirm File
// Replace with both files' icons, sizes and dates.
#pragma once

#include "session/DownloadPlan.h"

class QWidget;

namespace tarn {

class DialogDownloadQuestions : public DownloadQuestions {
 public:
  explicit DialogDownloadQuestions(QWidget* parent) : parent_(parent) {}

  std::optional<std::string> ChoosePath(const RemoteEntry& entry, const std::string& folder) override;
  Resume AskResume(const std::string& localPath) override;
  Replace AskReplace(const std::string& localPath, const RemoteEntry& remote) override;
  void Skipped(const RemoteEntry& entry, const std::string& why) override;

 private:
  QWidget* parent_;
};

}  // namespace tarn
