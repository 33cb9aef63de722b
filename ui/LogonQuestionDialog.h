// The window of a log-on's questions (a password, a key's passphrase, a
// server's keyboard-interactive prompts): the server's name and
// instruction as plain text, and one field per prompt, hidden unless the
// server says its answer may be shown.
#pragma once

#include <QDialog>

#include <vector>

#include "platform/LogonQuestion.h"

class QLineEdit;

namespace tarn {

class LogonQuestionDialog : public QDialog {
  Q_OBJECT
 public:
  LogonQuestionDialog(const LogonQuestion& question, QWidget* parent = nullptr);
  // One answer per prompt, in order.
  std::vector<std::string> Answers() const;
  const std::vector<QLineEdit*>& Fields() const { return fields_; }

 private:
  std::vector<QLineEdit*> fields_;
};

// Shows the question and fills its answers: 1 when answered, 0 when not.
intptr_t AskLogonQuestionNow(QWidget* parent, LogonQuestion& question);

}  // namespace tarn
