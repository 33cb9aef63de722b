/*
 * Answers the download questions with Qt dialogs parented to the widget given at construction.
 * ChoosePath opens a save dialog that starts at the entry's name inside the given folder.
 * AskResume turns a Yes/No/Cancel box into a Resume value. AskReplace fills two ReplaceFileInfo
 * records, the local one from stat and the remote one from the entry, and lets the Confirm File
 * Replace dialog decide. Skipped only posts a line to the log queue.
 */
#include "ui/DownloadQuestionsDialogs.h"

#include <sys/stat.h>

#include <QApplication>
#include <QFileDialog>
#include <QMimeDatabase>
#include <QStyle>

#include "engine/LogQueue.h"
#include "model/FTPItem.h"
#include "platform/OleDate.h"
#include "ui/ConfirmReplace.h"
#include "ui/MessageBoxes.h"

namespace tarn {
namespace {

// The icon is matched by extension alone, so the file need not exist: the type's own theme icon
// first, then its generic theme icon, then the style's plain file icon.
QIcon IconForName(const QString& name) {
  const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  const QIcon fallback = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
  QIcon icon = QIcon::fromTheme(type.iconName());
  if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName(), fallback);
  return icon;
}

// Text after the last '/', or the whole path when there is none: "/tmp/a.txt" gives "a.txt", and a
// path ending in "/" gives an empty name.
QString NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return QString::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::optional<std::string> DialogDownloadQuestions::ChoosePath(const RemoteEntry& entry, const std::string& folder) {
  QString start = QString::fromStdString(entry.Name());
  // A folder without a trailing slash gets one, so "/home/u" and "f.zip" give "/home/u/f.zip". An
  // empty folder leaves the bare entry name.
  if (!folder.empty()) start = QString::fromStdString(folder + (folder.back() == '/' ? "" : "/") + entry.Name());
  const QString chosen = QFileDialog::getSaveFileName(parent_, QStringLiteral("Download To"), start);
  // An empty result from the save dialog means the user cancelled, reported as nullopt.
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdString();
}

DownloadQuestions::Resume DialogDownloadQuestions::AskResume(const std::string& localPath) {
  const std::string text = FormatMessage(
      "Do you want to attempt to resume the transfer of %s?\r\n\r\n(If you choose no the existing file will be "
      "overwritten)",
      NameOf(localPath).toStdString());
  // Any result other than IDYES or IDNO counts as Cancel.
  switch (ShowMessageBox(parent_, text, MessageIcon::Question, MessageButtons::YesNoCancel)) {
    case IDYES: return Resume::Yes;
    case IDNO: return Resume::No;
    default: return Resume::Cancel;
  }
}

DownloadQuestions::Replace DialogDownloadQuestions::AskReplace(const std::string& localPath, const RemoteEntry& remote) {
  struct stat st {};
  ReplaceFileInfo existing;
  existing.name = NameOf(localPath);
  existing.icon = IconForName(existing.name);
  // If stat fails, the local record keeps only its name and icon; size and date stay at their
  // defaults.
  if (stat(localPath.c_str(), &st) == 0) {
    existing.size = static_cast<uint64_t>(st.st_size);
    existing.modified = QDateTime::fromSecsSinceEpoch(st.st_mtime);
  }
  ReplaceFileInfo incoming;
  incoming.name = QString::fromStdString(remote.Name());
  incoming.size = remote.Size();
  incoming.icon = IconForName(incoming.name);
  // A remote date without parts leaves the incoming date at its default.
  if (const auto parts = remote.Date().Parts())
    incoming.modified = QDateTime(QDate(parts->year, parts->month, parts->day),
                                  QTime(parts->hour, parts->minute, parts->second));
  CConfirmReplaceDlg dialog(existing, incoming, parent_);
  // The result of exec() is not read; the choice comes from Answer().
  dialog.exec();
  return dialog.Answer();
}

void DialogDownloadQuestions::Skipped(const RemoteEntry& entry, const std::string& why) {
  TheLogQueue().Post("Not downloaded: " + entry.Name() + ": " + why + "\r\n");
}

}  // namespace tarn
