// Saves one picture per page of the setup wizard, PREFIX-<page>.png, and one
// of the uninstall's wait window, for scripts/screenshot.sh: the real wizard
// installing a small distribution into a scratch home.
#include <unistd.h>

#include <QApplication>
#include <QProcess>

#include <string>

#include "platform/Registry.h"
#include "setup/UninstallRun.h"
#include "tests/setup/SetupTestSupport.h"

using namespace tarn;

namespace {

bool Save(QWidget& window, const QString& prefix, const char* name) {
  for (int n = 0; n < 5; ++n) QApplication::processEvents();
  return window.grab().save(prefix + QStringLiteral("-%1.png").arg(QLatin1String(name)));
}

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
  wizard.next();
  // The copy page as the first file's report shows it.
  while (wizard.currentId() == setup::SetupWizard::kCopy && wizard.Copy()->SourceText()->text().isEmpty())
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  ok = wizard.grab().save(prefix + QStringLiteral("-copying.png")) && ok;
  while (wizard.currentId() == setup::SetupWizard::kCopy)
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  ok = Save(wizard, prefix, "finish") && ok;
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
