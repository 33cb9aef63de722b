/*
 * Shows setup's texts in a QMessageBox and turns the pressed button into the ID values of the
 * platform's message box header.
 */
#include "setup/SetupMessageBox.h"

#include <QMessageBox>
#include <QPushButton>

#include "setup/SetupTexts.h"

namespace tarn::setup {

int ShowSetupMessage(QWidget* parent, const std::string& text, MessageIcon icon, MessageButtons buttons) {
  QMessageBox::Icon shown = QMessageBox::Information;
  switch (icon) {
    case MessageIcon::Stop: shown = QMessageBox::Critical; break;
    case MessageIcon::Question: shown = QMessageBox::Question; break;
    case MessageIcon::Exclamation: shown = QMessageBox::Warning; break;
    case MessageIcon::Information: shown = QMessageBox::Information; break;
  }
  QString lines = QString::fromStdString(text);
  // The texts break lines with "\r\n", while Qt needs only "\n".
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox box(shown, QString::fromLatin1(kSetupTitle), lines, QMessageBox::NoButton, parent);
  // Plain text, so a path holding "<" or "&" is shown as typed.
  box.setTextFormat(Qt::PlainText);
  // YesNo and YesNoCancel get Yes and No. Every other value gets Ok, plus Cancel for OkCancel.
  if (buttons == MessageButtons::YesNo || buttons == MessageButtons::YesNoCancel) {
    box.addButton(QMessageBox::Yes);
    box.addButton(QMessageBox::No);
    if (buttons == MessageButtons::YesNoCancel) box.addButton(QMessageBox::Cancel);
  } else {
    box.addButton(QMessageBox::Ok);
    if (buttons == MessageButtons::OkCancel) box.addButton(QMessageBox::Cancel);
  }
  switch (box.exec()) {
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Cancel: return IDCANCEL;
    // Ok, and any other result of exec, becomes IDOK.
    default: return IDOK;
  }
}

// The returned function keeps the parent pointer, so that widget must outlive every call to it.
AskFunction ScreenAsk(QWidget* parent) {
  return [parent](const std::string& text, MessageIcon icon, MessageButtons buttons) {
    return ShowSetupMessage(parent, text, icon, buttons);
  };
}

}  // namespace tarn::setup
