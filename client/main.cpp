#include <QApplication>
#include <QCoroTask>
#include <QLocale>

#include "app/entry_sequence.h"
#include "app/theme/app_theme.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("QOR"));
  QApplication::setApplicationName(QStringLiteral("qor_client"));
  // One supported locale: numbers and dates never follow the system's language.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication::setFont(qor::client::AppTheme::body());
  // The root ends the application itself, once the VPN is down.
  QApplication::setQuitOnLastWindowClosed(false);

  qor::client::EntrySequence entry;
  QCoro::connect(entry.run(), &application, [](bool started) {
    if (!started) QCoreApplication::exit(1);
  });
  return QApplication::exec();
}
