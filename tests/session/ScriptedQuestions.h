// Download questions answered by a test's script, with a record of what
// was asked and what was left out.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "session/DownloadPlan.h"

namespace tarn::test {

// Scripted answers, and a record of what was asked.
class ScriptedQuestions : public DownloadQuestions {
 public:
  std::optional<std::string> ChoosePath(const RemoteEntry& entry, const std::string& folder) override {
    asked.push_back("path " + entry.Name() + " in " + folder);
    if (paths.empty()) return std::nullopt;
    std::string path = paths.front();
    paths.erase(paths.begin());
    return path;
  }
  DownloadQuestions::Resume AskResume(const std::string& localPath) override {
    asked.push_back("resume " + std::filesystem::path(localPath).filename().string());
    return resume;
  }
  DownloadQuestions::Replace AskReplace(const std::string& localPath, const RemoteEntry&) override {
    asked.push_back("replace " + std::filesystem::path(localPath).filename().string());
    return replace;
  }
  void Skipped(const RemoteEntry& entry, const std::string&) override { skipped.push_back(entry.Name()); }

  std::vector<std::string> paths;
  DownloadQuestions::Resume resume = DownloadQuestions::Resume::Yes;
  DownloadQuestions::Replace replace = DownloadQuestions::Replace::Yes;
  std::vector<std::string> asked, skipped;
};

}  // namespace tarn::test
