/*
 * Shows the program's message boxes with Qt and turns the pressed button into IDOK, IDYES, IDNO or
 * IDCANCEL. Both ShowMessageBox overloads go through Show, which builds the box, sets its buttons
 * and any custom labels, and runs it modally. When a request carries a dismiss event, a socket
 * notifier on the event's descriptor closes the box once the event is set. In that case the caller
 * gets the request's whenDismissed value instead of a button code. FormatMessage fills one "%s"
 * placeholder.
 */
#include "ui/MessageBoxes.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QString>

#include <memory>
#include <vector>

#include "settings/Settings.h"
#include "platform/Event.h"

namespace tarn {

namespace {

// An icon value outside the four cases falls through to a box with no icon.
QMessageBox::Icon IconOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Stop: return QMessageBox::Critical;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::Exclamation: return QMessageBox::Warning;
    case MessageIcon::Information: return QMessageBox::Information;
  }
  return QMessageBox::NoIcon;
}

// Only "\r\n" pairs become "\n"; a lone "\r" is left in the text.
QString PlainLines(const std::string& text) {
  QString s = QString::fromStdString(text);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

int Show(QWidget* parent, const std::string& text, MessageIcon icon, MessageButtons buttons,
         const std::shared_ptr<Event>& dismiss, int whenDismissed, const std::vector<std::string>& labels = {}) {
  // An event that is already set returns at once, so no box is created or shown.
  if (dismiss && dismiss->IsSet()) return whenDismissed;
  QMessageBox box(IconOf(icon), QString::fromLatin1(kAppName), PlainLines(text),
                  QMessageBox::NoButton, parent);
  // Plain text, so characters that look like markup in a message are shown as typed.
  box.setTextFormat(Qt::PlainText);
  // A question blocks the window it is about, not the program's others.
  if (parent) box.setWindowModality(Qt::WindowModal);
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
  // Custom labels go to the buttons present, in the order Ok, Yes, No, Cancel. For example,
  // YesNoCancel with labels {"Save", "Discard"} renames Yes and No, and Cancel keeps its own text;
  // extra labels are ignored.
  const QMessageBox::StandardButton order[] = {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::No,
                                                QMessageBox::Cancel};
  size_t label = 0;
  for (QMessageBox::StandardButton which : order) {
    QAbstractButton* button = box.button(which);
    if (button && label < labels.size()) button->setText(QString::fromStdString(labels[label++]));
  }
  // The event's descriptor is readable while it is set.
  bool dismissed = false;
  // The notifier and the lambda below refer to locals of this frame, so they must not outlive this
  // call.
  std::unique_ptr<QSocketNotifier> watch;
  if (dismiss) {
    watch = std::make_unique<QSocketNotifier>(dismiss->Fd(), QSocketNotifier::Read);
    QObject::connect(watch.get(), &QSocketNotifier::activated, &box, [&] {
      // Disabling the notifier stops repeated activations while the event stays readable; done()
      // ends the exec() below.
      watch->setEnabled(false);
      dismissed = true;
      box.done(QMessageBox::NoButton);
    });
  }
  const int pressed = box.exec();
  // A dismissal wins over whatever code exec() returned.
  if (dismissed) return whenDismissed;
  switch (pressed) {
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

}  // namespace

int ShowMessageBox(QWidget* parent, const std::string& text, MessageIcon icon, MessageButtons buttons) {
  // With no dismiss event the whenDismissed argument is never returned.
  return Show(parent, text, icon, buttons, nullptr, IDCANCEL);
}

int ShowMessageBox(QWidget* parent, const MessageBoxRequest& request) {
  // The copy's shared_ptr keeps the dismiss event, and so the descriptor being watched, alive
  // until the box closes.
  MessageBoxRequest copy = request;
  return Show(parent, copy.text, copy.icon, copy.buttons, copy.dismiss, copy.whenDismissed, copy.labels);
}

// Only the first "%s" is replaced, and the search runs once, so a "%s" inside s stays literal; a
// format without one comes back unchanged.
std::string FormatMessage(const char* format, const std::string& s) {
  std::string out = format;
  auto at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, s);
  return out;
}

}  // namespace tarn
