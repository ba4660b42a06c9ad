#include <QCoroTask>
#include <QLocale>
#include <QtDebug>

#include "app/entry_sequence.h"
#include "app/theme/app_theme.h"
#include "core/desktop/application_type.h"
#include "core/desktop/desktop_launch.h"
#include "core/platform/jump_list_tasks.h"

int main(int argc, char* argv[]) {
  using qor::client::Application;
  Application application(argc, argv);
  Application::setOrganizationName(QStringLiteral("QOR"));
  Application::setApplicationName(QStringLiteral("qor_client"));
  // One supported locale: numbers and dates never follow the system's language.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  Application::setFont(qor::client::AppTheme::body());
  // The root ends the application itself, once the VPN is down.
  Application::setQuitOnLastWindowClosed(false);

  // A second start hands its request (a jump-list command, or to be shown) to the running client
  // and ends.
  auto channel = qor::client::DesktopLaunch::begin(Application::arguments());
  if (!channel) return 0;
  // Before the first window, which takes the app's identity on the taskbar.
  if (const auto published = qor::client::JumpListTasks::publish(Application::applicationFilePath()); !published) {
    qWarning().noquote() << published.error();
  }

  qor::client::EntrySequence entry(std::move(channel),
                                  qor::client::DesktopLaunch::startsHidden(Application::arguments()));
  QCoro::connect(entry.run(), &application, [](bool started) {
    if (!started) QCoreApplication::exit(1);
  });
  return Application::exec();
}
