/*
 * Builds the four-page install wizard and the helpers around it. ProgramEnvironment gathers what a
 * real run needs into a SetupEnvironment. The wizard owns that environment and each page holds it
 * by reference, together with the shared SetupState. The destination page checks or creates the
 * chosen folder and writes state.destination. The copy page reads it when first shown, copies on a
 * worker thread and receives progress as events posted to the GUI thread, and the finish page then
 * registers and integrates the installed folder. ShowClosingMessages runs after the wizard closes
 * and reads the same state.
 */
#include "setup/SetupWizard.h"

#include <sys/stat.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdlib>

#include "settings/Settings.h"
#include "platform/Registry.h"
#include "setup/Distribution.h"
#include "setup/FolderPath.h"
#include "setup/Registration.h"
#include "setup/Removal.h"
#include "setup/SetupTexts.h"

namespace tarn::setup {
namespace {

// Makes a word-wrapped label owned by parent; the text is read as Latin-1, which suits the fixed
// page texts passed here.
QLabel* WrappedText(const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  label->setWordWrap(true);
  return label;
}

// The picture on the left of every page: the product's name on a band of
// colour, drawn here so no image format plugin is needed.
QPixmap WizardPicture() {
  // A new QPixmap's contents are undefined, so the gradient fill must cover the whole rect before
  // the name is drawn over it.
  QPixmap picture(132, 300);
  QPainter painter(&picture);
  QLinearGradient band(0, 0, 0, picture.height());
  band.setColorAt(0, QColor(0x1d, 0x4e, 0x6b));
  band.setColorAt(1, QColor(0x3a, 0x8f, 0xb7));
  painter.fillRect(picture.rect(), band);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPointSize(15);
  font.setBold(true);
  painter.setFont(font);
  // The name is centred horizontally and sits on the bottom edge of a rect shortened by 24 pixels,
  // so it keeps 24 pixels of band below it.
  painter.drawText(picture.rect().adjusted(0, 0, 0, -24), Qt::AlignHCenter | Qt::AlignBottom,
                   QStringLiteral("Tarnwick"));
  return picture;
}

// Proposes the destination: a stored AppPath only if it is absolute and holds a regular file named
// setup; otherwise the system folder for root, or a folder under $HOME, falling back to /tmp when
// HOME is unset or relative.
std::string DefaultDestination() {
  // The main program stores its folder at every start, also when it runs
  // from a package (/usr/bin) or a build tree: only a folder that setup
  // installed (its setup is there) is proposed again.
  std::string stored = GetProfileString(kSettingsSection, "AppPath", "");
  struct stat installed {};
  if (!stored.empty() && stored[0] == '/' &&
      stat((WithTrailingSlash(stored) + "setup").c_str(), &installed) == 0 && S_ISREG(installed.st_mode))
    return WithoutTrailingSlash(stored);
  if (geteuid() == 0) return "/opt/Tarnwick";
  const char* home = std::getenv("HOME");
  // Example: HOME=/home/u gives /home/u/.local/opt/Tarnwick; with HOME unset it gives
  // /tmp/.local/opt/Tarnwick.
  return WithTrailingSlash(home && home[0] == '/' ? home : "/tmp") + ".local/opt/Tarnwick";
}

}  // namespace

SetupEnvironment ProgramEnvironment(const std::string& programFolder) {
  SetupEnvironment environment;
  // Normalised so sourceFolder keeps the SetupEnvironment rule of ending in '/', whether or not
  // the caller passed one.
  environment.sourceFolder = WithTrailingSlash(programFolder);
  environment.defaultDestination = DefaultDestination();
  environment.places = CurrentDesktopPlaces();
  environment.registry = &Registry::Instance();
  environment.ask = ScreenAsk(nullptr);
  // QFileDialog returns an empty string when the user cancels, which Browse treats as no choice.
  environment.chooseFolder = [](QWidget* parent, const QString& start) {
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("Choose Directory"), start);
  };
  environment.openReadme = [](const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
  };
  return environment;
}

WelcomePage::WelcomePage(QWidget* parent) : QWizardPage(parent) {
  setTitle(QStringLiteral("Welcome"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(WrappedText(
      "This program installs Tarnwick, an FTP client for the desktop, on your computer.\n\n"
      "Click Next to continue, or Cancel to leave Setup.",
      this));
  layout->addStretch();
}

// The line edit starts at the default destination, but validatePage reads whatever text it holds
// when Next is pressed.
DestPage::DestPage(SetupEnvironment& environment, SetupState& state, QWidget* parent)
    : QWizardPage(parent), environment_(environment), state_(state) {
  setTitle(QStringLiteral("Choose Destination Directory"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(WrappedText(
      "Setup will install Tarnwick in the following directory.\n\n"
      "To install in another directory, type its name or click Browse and choose one.",
      this));
  auto* row = new QHBoxLayout;
  folder_ = new QLineEdit(QString::fromStdString(environment_.defaultDestination), this);
  folder_->setObjectName(QStringLiteral("destination"));
  auto* browse = new QPushButton(QStringLiteral("B&rowse"), this);
  browse->setObjectName(QStringLiteral("browse"));
  connect(browse, &QPushButton::clicked, this, &DestPage::Browse);
  row->addWidget(folder_, 1);
  row->addWidget(browse);
  layout->addLayout(row);
  layout->addStretch();
}

// Does nothing without a picker or on a cancelled choice; otherwise the product folder is appended
// to the chosen parent, so /srv and /srv/ both become /srv/Tarnwick.
void DestPage::Browse() {
  if (!environment_.chooseFolder) return;
  const QString chosen = environment_.chooseFolder(this, folder_->text());
  if (chosen.isEmpty()) return;
  folder_->setText(QString::fromStdString(WithTrailingSlash(WithoutTrailingSlash(chosen.toStdString())) + "Tarnwick"));
}

// Runs on Next; returning false keeps the user on this page. The text is trimmed and stripped of
// its trailing slash first, so ' /opt/x/ ' is checked as /opt/x. A missing folder needs a Yes and
// a successful CreateFolderPath; an existing folder with foreign files needs a Yes. Only then is
// the destination stored.
bool DestPage::validatePage() {
  const std::string folder = WithoutTrailingSlash(folder_->text().trimmed().toStdString());
  if (!FolderExists(folder)) {
    if (environment_.ask(Format(kCreateFolderQuestion, folder), MessageIcon::Question, MessageButtons::YesNo) !=
        IDYES)
      return false;
    if (!CreateFolderPath(folder)) {
      environment_.ask(Format(kCreateFolderFailed, folder), MessageIcon::Stop, MessageButtons::Ok);
      return false;
    }
  } else if (HoldsForeignFiles(folder) &&
             environment_.ask(Format(kFolderNotEmptyQuestion, folder), MessageIcon::Exclamation,
                              MessageButtons::YesNo) != IDYES) {
    return false;
  }
  // Stored with a trailing '/' because later steps append file names directly, such as folder +
  // "readme.txt" on the finish page.
  state_.destination = WithTrailingSlash(folder);
  return true;
}

// The labels are plain text so that file names containing markup show literally. The bar runs from
// 0 to 1000, so its value is a fraction in thousandths.
CopyPage::CopyPage(SetupEnvironment& environment, SetupState& state, QWidget* parent)
    : QWizardPage(parent), environment_(environment), state_(state) {
  setTitle(QStringLiteral("Installing Files"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(WrappedText("Setup is copying the files of Tarnwick.", this));
  auto* grid = new QGridLayout;
  source_ = new QLabel(this);
  destination_ = new QLabel(this);
  for (QLabel* label : {source_, destination_}) {
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(200);
  }
  grid->addWidget(new QLabel(QStringLiteral("Copying:"), this), 0, 0);
  grid->addWidget(source_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("To:"), this), 1, 0);
  grid->addWidget(destination_, 1, 1);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  progress_ = new QProgressBar(this);
  progress_->setRange(0, 1000);
  progress_->setValue(0);
  layout->addWidget(progress_);
  layout->addStretch();
}

// Sets the stop flag the copy thread receives, then joins it, so the thread has ended before the
// page it posts events to is destroyed.
CopyPage::~CopyPage() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

// QWizard calls initializePage each time the page is entered. started_ keeps a later entry from
// starting a second copy, and from assigning to a still-joinable thread_, which would call
// std::terminate.
void CopyPage::initializePage() {
  if (started_) return;
  started_ = true;
  // Source and destination are captured by value, so the thread keeps its own copies instead of
  // reading the shared environment and state.
  const std::string source = environment_.sourceFolder;
  const std::string destination = state_.destination;
  thread_ = std::thread([this, source, destination] {
    CopyFiles(
        source, destination,
        [this](const CopyProgress& progress) { QCoreApplication::postEvent(this, new CopyProgressEvent(progress)); },
        stop_);
  });
}

// Other event types go to the base class. A report updates the labels and the bar. An error shows
// a stop box and leaves the page where it is. A report that is done and successful sets succeeded_
// and advances, because this page has no Next button.
bool CopyPage::event(QEvent* event) {
  if (event->type() != static_cast<QEvent::Type>(WM_COPY_PROGRESS)) return QWizardPage::event(event);
  // A wizard already cancelled takes no more reports.
  if (!wizard() || !wizard()->isVisible()) return true;
  const CopyProgress& progress = static_cast<CopyProgressEvent*>(event)->progress;
  source_->setText(QString::fromStdString(progress.source));
  destination_->setText(QString::fromStdString(progress.destination));
  // Sizes above what an int holds are shown in thousandths.
  progress_->setValue(progress.total ? static_cast<int>(progress.position * 1000 / progress.total) : 0);
  if (!progress.error.empty()) {
    // The copy has stopped; the user leaves with Cancel.
    environment_.ask(progress.error, MessageIcon::Stop, MessageButtons::Ok);
  } else if (progress.done && progress.success) {
    succeeded_ = true;
    if (wizard()) wizard()->next();
  }
  return true;
}

// All four options start checked; their states are read only when Finish is pressed.
FinishPage::FinishPage(SetupEnvironment& environment, SetupState& state, QWidget* parent)
    : QWizardPage(parent), environment_(environment), state_(state) {
  setTitle(QStringLiteral("Finishing Setup"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(WrappedText("Tarnwick has been copied to your computer. Choose what Setup does to finish.", this));
  readme = new QCheckBox(QStringLiteral("Display Readme File"), this);
  associate = new QCheckBox(QStringLiteral("Associate FTP URLs with Tarnwick"), this);
  desktopShortcut = new QCheckBox(QStringLiteral("Create Shortcut on Desktop"), this);
  menuEntry = new QCheckBox(QStringLiteral("Create Shortcut in Start Menu/Programs"), this);
  for (QCheckBox* box : {readme, associate, desktopShortcut, menuEntry}) {
    box->setChecked(true);
    layout->addWidget(box);
  }
  layout->addStretch();
}

// Runs on Finish and always returns true, so the wizard closes as accepted. Registration comes
// first, then the application entry, desktop shortcut, ftp association and readme, each only when
// its box is checked.
bool FinishPage::validatePage() {
  const std::string& folder = state_.destination;
  Register(*environment_.registry, folder, associate->isChecked());
  // The entry also names Tarnwick as a handler of ftp addresses; without
  // the menu shortcut it is written hidden when the association needs it.
  if (menuEntry->isChecked() || associate->isChecked())
    InstallApplicationEntry(environment_.places, folder, !menuEntry->isChecked());
  if (desktopShortcut->isChecked()) CreateDesktopShortcut(environment_.places, folder);
  if (associate->isChecked()) AssociateFtpUrls(environment_.places);
  if (readme->isChecked() && environment_.openReadme) environment_.openReadme(folder + "readme.txt");
  return true;
}

// environment_ and state_ are members that the pages hold by reference, so they are initialised
// before any page is built.
SetupWizard::SetupWizard(SetupEnvironment environment, QWidget* parent)
    : QWizard(parent), environment_(std::move(environment)) {
  setWindowTitle(QString::fromLatin1(kSetupTitle));
  setWizardStyle(QWizard::ClassicStyle);
  setOption(QWizard::NoBackButtonOnStartPage, true);
  setOption(QWizard::HaveHelpButton, false);
  setPixmap(QWizard::WatermarkPixmap, WizardPicture());
  setMinimumWidth(600);
  setPage(kWelcome, new WelcomePage(this));
  setPage(kDest, dest_ = new DestPage(environment_, state_, this));
  setPage(kCopy, copy_ = new CopyPage(environment_, state_, this));
  setPage(kFinish, finish_ = new FinishPage(environment_, state_, this));
  setStartId(kWelcome);
  // After this connection, every page change rebuilds the button row for the new page.
  connect(this, &QWizard::currentIdChanged, this, &SetupWizard::ShowButtonsOf);
  // Sets the start page's buttons at once rather than waiting for the first page change.
  ShowButtonsOf(kWelcome);
}

// Welcome lacks Back, the copy page shows only Cancel, and every row starts with a stretch and
// ends with Cancel, so the buttons are right-aligned.
void SetupWizard::ShowButtonsOf(int id) {
  QList<QWizard::WizardButton> layout = {QWizard::Stretch};
  switch (id) {
    case kWelcome: layout << QWizard::NextButton; break;
    case kDest: layout << QWizard::BackButton << QWizard::NextButton; break;
    case kCopy: break;  // the page moves on by itself
    case kFinish: layout << QWizard::FinishButton; break;
    default: break;
  }
  layout << QWizard::CancelButton;
  setButtonLayout(layout);
}

// Shows exactly one closing box, except on the restart path. Not finished gives a warning, and
// finished without restartNeeded gives the completion note. Otherwise a restart question follows:
// No gives a restart-later note, and Yes runs systemctl reboot.
void ShowClosingMessages(const AskFunction& ask, bool finished, const SetupState& state) {
  if (!finished) {
    ask(kNotCompleted, MessageIcon::Exclamation, MessageButtons::Ok);
  } else if (!state.restartNeeded) {
    ask(kCompleted, MessageIcon::Information, MessageButtons::Ok);
  } else if (ask(kRestartQuestion, MessageIcon::Question, MessageButtons::YesNo) != IDYES) {
    ask(kCompletedRestartLater, MessageIcon::Information, MessageButtons::Ok);
  } else {
    RunProgram("systemctl", {"reboot"}, 30000);
  }
}

}  // namespace tarn::setup
