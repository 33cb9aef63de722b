/*
 * Builds and runs the dialog for a log-on's questions: an optional bold name, an optional
 * instruction, and one labelled field per prompt, in the prompts' order. AskLogonQuestionNow runs
 * it and copies Answers into the question only when the user accepts.
 */
#include "ui/LogonQuestionDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tarn {
namespace {

// A server's text shown as text, never as markup.
QLabel* PlainLabel(const std::string& text) {
  auto* label = new QLabel(QString::fromStdString(text));
  label->setTextFormat(Qt::PlainText);
  // Wrapping keeps a long instruction or prompt from widening the dialog.
  label->setWordWrap(true);
  return label;
}

}  // namespace

LogonQuestionDialog::LogonQuestionDialog(const LogonQuestion& question, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("logonQuestion"));
  setWindowTitle(QString::fromStdString("Log On to " + question.site));
  auto* layout = new QVBoxLayout(this);
  if (!question.name.empty()) {
    QLabel* name = PlainLabel(question.name);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    layout->addWidget(name);
  }
  if (!question.instruction.empty()) layout->addWidget(PlainLabel(question.instruction));
  auto* form = new QFormLayout;
  for (const LogonPrompt& prompt : question.prompts) {
    auto* field = new QLineEdit;
    // A prompt whose answer may not be shown gets a password field, which hides what is typed.
    field->setEchoMode(prompt.echo ? QLineEdit::Normal : QLineEdit::Password);
    QLabel* text = PlainLabel(prompt.text);
    // The buddy lets a mnemonic in the prompt's text move the focus to its field.
    text->setBuddy(field);
    form->addRow(text, field);
    // fields_ keeps the prompts' order, which Answers relies on.
    fields_.push_back(field);
  }
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  setMinimumWidth(360);
  // With no prompts, no field takes the focus.
  if (!fields_.empty()) fields_.front()->setFocus();
}

std::vector<std::string> LogonQuestionDialog::Answers() const {
  std::vector<std::string> answers;
  for (const QLineEdit* field : fields_) answers.push_back(field->text().toStdString());
  return answers;
}

intptr_t AskLogonQuestionNow(QWidget* parent, LogonQuestion& question) {
  LogonQuestionDialog dialog(question, parent);
  // Window-modal blocks only the parent's window, not the whole program.
  if (parent) dialog.setWindowModality(Qt::WindowModal);
  // A cancelled dialog returns 0 and leaves question.answers as they were.
  if (dialog.exec() != QDialog::Accepted) return 0;
  question.answers = dialog.Answers();
  return 1;
}

}  // namespace tarn
