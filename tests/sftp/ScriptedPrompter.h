// An SshPrompter that answers from lists given by the test and records
// every question it was asked.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "sftp/SshPrompter.h"

namespace tarn::test {

class ScriptedPrompter : public SshPrompter {
 public:
  // Answers in order; when a list runs out the question is cancelled.
  std::deque<std::optional<std::string>> passwords, passphrases;
  std::deque<std::optional<std::vector<std::string>>> kbdIntAnswers;
  HostKeyVerdict verdict = HostKeyVerdict::Refuse;

  std::vector<std::string> passwordsAsked, passphrasesAsked;
  std::vector<KbdIntRound> kbdIntAsked;
  std::vector<HostKeyFacts> keysJudged;

  std::optional<std::string> Password(const std::string& userAtHost) override {
    passwordsAsked.push_back(userAtHost);
    return Next(passwords);
  }
  std::optional<std::string> Passphrase(const std::string& keyFile) override {
    passphrasesAsked.push_back(keyFile);
    return Next(passphrases);
  }
  std::optional<std::vector<std::string>> KeyboardInteractive(const KbdIntRound& round) override {
    kbdIntAsked.push_back(round);
    return Next(kbdIntAnswers);
  }
  HostKeyVerdict JudgeHostKey(const HostKeyFacts& key) override {
    keysJudged.push_back(key);
    return verdict;
  }

  bool AskedNothing() const {
    return passwordsAsked.empty() && passphrasesAsked.empty() && kbdIntAsked.empty() && keysJudged.empty();
  }

 private:
  template <typename T>
  static std::optional<T> Next(std::deque<std::optional<T>>& answers) {
    std::optional<T> answer;
    if (answers.empty()) return answer;
    answer.swap(answers.front());
    answers.pop_front();
    return answer;
  }
};

}  // namespace tarn::test
