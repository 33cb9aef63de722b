#include "ui/MessageBoxes.h"

#include <QMessageBox>
#include <QString>

#include "app/Settings.h"

namespace tarn {

namespace {

QMessageBox::Icon IconOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Stop: return QMessageBox::Critical;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::Exclamation: return QMessageBox::Warning;
    case MessageIcon::Information: return QMessageBox::Information;
  }
  return QMessageBox::NoIcon;
}

QString PlainLines(const std::string& text) {
  QString s = QString::fromStdString(text);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

}  // namespace

int ShowMessageBox(QWidget* parent, const std::string& text, MessageIcon icon,
                   MessageButtons buttons) {
  QMessageBox box(IconOf(icon), QString::fromLatin1(kAppName), PlainLines(text),
                  QMessageBox::NoButton, parent);
  box.setTextFormat(Qt::PlainText);
  switch (buttons) {
    case MessageButtons::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case MessageButtons::OkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case MessageButtons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
    case MessageButtons::YesNoCancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
  }
  switch (box.exec()) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Cancel: return IDCANCEL;
    default:
      // Closed with the window's close button or Escape.
      return buttons == MessageButtons::YesNo ? IDNO
             : buttons == MessageButtons::Ok  ? IDOK
                                              : IDCANCEL;
  }
}

int ShowMessageBox(QWidget* parent, const MessageBoxRequest& request) {
  MessageBoxRequest copy = request;
  return ShowMessageBox(parent, copy.text, copy.icon, copy.buttons);
}

std::string FormatMessage(const char* format, const std::string& s) {
  std::string out = format;
  auto at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, s);
  return out;
}

}  // namespace tarn
