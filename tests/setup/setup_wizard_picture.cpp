// Saves one picture per page of the setup wizard, PREFIX-<page>.png, and one
// of the uninstall's wait window, for scripts/screenshot.sh: the real wizard
// installing a small distribution into a scratch home.
#include <unistd.h>

#include <QApplication>
#include <QProcess>

#include <string>
#include <utility>

#include "platform/Registry.h"
#include "setup/SetupWizard.h"
#include "setup/UninstallRun.h"
#include "tests/setup/SetupTestSupport.h"

using namespace tarn;

namespace {

bool Save(QWidget& window, const QString& prefix, const char* name) {
  for (int n = 0; n < 5; ++n) QApplication::processEvents();
  return window.grab().save(prefix + QStringLiteral("-%1.png").arg(QLatin1String(name)));
}

// Saves the wizard when the copy page gets its second progress report.
class PictureBeforeNextReport : public QObject {
 public:
  PictureBeforeNextReport(QWidget& window, QString path) : window_(window), path_(std::move(path)) {}
  bool saved = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == static_cast<QEvent::Type>(setup::WM_COPY_PROGRESS) && ++reports_ == 2)
      saved = window_.grab().save(path_);
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget& window_;
  QString path_;
  int reports_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  const QString prefix = QString::fromLocal8Bit(argv[1]);
  test::ScratchDesktop desktop;
  test::TempDir dist;
  test::MakeDistribution(dist.path().string() + "/");
  test::WizardRun run(desktop, dist.path().string() + "/", desktop.Home() + ".local/opt/Tarnwick");
  setup::SetupWizard& wizard = *run.wizard;
  wizard.move(40, 40);
  bool ok = Save(wizard, prefix, "welcome");
  wizard.next();
  ok = Save(wizard, prefix, "destination") && ok;
  // The copy page as a file's report shows it: taken when the next report
  // arrives, before the page handles it (the last one moves the wizard on).
  PictureBeforeNextReport copying(wizard, prefix + QStringLiteral("-copying.png"));
  wizard.Copy()->installEventFilter(&copying);
  wizard.next();
  while (wizard.currentId() == setup::SetupWizard::kCopy)
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  ok = copying.saved && Save(wizard, prefix, "finish") && ok;
  wizard.hide();

  // The uninstall waiting for a tarn that is still running.
  QProcess tarn;
  tarn.start(QStringLiteral("sleep"), {QStringLiteral("30")});
  if (!tarn.waitForStarted()) return 1;
  setup::UninstallRun uninstall(static_cast<pid_t>(tarn.processId()),
                                {desktop.Home() + ".local/opt/Tarnwick", desktop.CacheFolder(), desktop.Places()},
                                Registry::Instance(), run.boxes.Ask());
  uninstall.Start();
  uninstall.WaitWindow()->move(40, 40);
  ok = Save(*uninstall.WaitWindow(), prefix, "uninstall-wait") && ok;
  uninstall.WaitWindow()->close();
  tarn.kill();
  tarn.waitForFinished();
  return ok ? 0 : 1;
}
