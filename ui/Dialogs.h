// The small dialogs of the main window: About, "fpArchie Not Found" and the
// login prompt.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QCheckBox;

namespace tarn {

// The program file's version parts, as the build stamps them.
struct FileVersion {
  int major, minor, build;
};
FileVersion ProgramVersion();
// "Version %s (Build %s)": "%i.%02i" of major and minor, "%03i" of the build.
std::string VersionLine(const FileVersion& version);

class AboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit AboutBox(QWidget* parent = nullptr);
};

// fpArchie's home page and the Papa Winsock-L archive it is fetched from.
inline constexpr const char* kFpArchieHomePage = "http://papa.indstate.edu/winsock-l/";
inline constexpr const char* kPapaWinsockHost = "papa.indstate.edu";

// Asks whether to connect to Papa Winsock-L; Yes ends it with 1, No with 2.
class FpArchieNotFoundDialog : public QDialog {
  Q_OBJECT
 public:
  explicit FpArchieNotFoundDialog(QWidget* parent = nullptr);
};

// "Enter Login Information": the profile's name, login and password.
// Go To: a folder path typed, or chosen from the site's known folders.
class GoToDialog : public QDialog {
  Q_OBJECT

 public:
  GoToDialog(const std::vector<std::string>& choices, QWidget* parent = nullptr);
  // The text confirmed, with every "\\" made "/".
  std::string Path() const;
  QComboBox* Box() const { return box_; }

 private:
  QComboBox* box_;
};

// Quick Connect: an address or ftp:// URL typed, and whether the file it
// names is to be downloaded ("Download File", offered only for a URL that
// does not end in "/").
class QuickConnectDialog : public QDialog {
  Q_OBJECT

 public:
  QuickConnectDialog(const std::string& text, QWidget* parent = nullptr);
  std::string Text() const;
  bool DownloadFile() const;
  QLineEdit* Edit() const { return edit_; }
  QCheckBox* DownloadBox() const { return download_; }

 private:
  QLineEdit* edit_;
  QCheckBox* download_;
};

class LoginPrompt : public QDialog {
  Q_OBJECT
 public:
  LoginPrompt(const std::string& profileName, const std::string& login, QWidget* parent = nullptr);
  std::string Login() const;
  std::string Password() const;
  bool DontPrompt() const;

 private:
  QLineEdit* login_;
  QLineEdit* password_;
  QCheckBox* dontPrompt_;
};

}  // namespace tarn
