// A scripted tour of the desktop app for machines without a display: the real QML rendered
// offscreen, driven like a user (sign in with a code, connect, a tunnel that stops passing traffic
// and its recovery, disconnect, open the profile and the settings), with a picture of each step.
// Talks to the backend and the agent it is given; the dead tunnel is the backend's health address
// made to fail through its loopback-only admin interface.
#include <QCommandLineParser>
#include <QCoroTask>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTextStream>
#include <functional>
#include <memory>
#include <vector>

#include "app/providers/provider_container.h"
#include "app/qor_client_app.h"
#include "app/theme/app_theme.h"
#include "core/desktop/application_type.h"
#include "core/storage/memory_preferences_store.h"
#include "core/storage/memory_secure_store.h"
#include "ui_driver.h"

namespace {

using namespace std::chrono_literals;
using qor::client::testing::UiDriver;

struct TourOptions {
  QUrl origin;
  QString caFile;
  QString code;
  QString screens;
};

class Tour {
  struct Step {
    std::function<void()> act;
    QString expect;
    std::chrono::milliseconds timeout;
    // What must have gone as well (the sheet over the page), if anything.
    QString gone;
    // The name of the step's picture; none for steps in between.
    QString picture;
    // A page that loads more after it shows: the picture waits until its "settled" is true.
    bool waitSettled = false;
    // The text `expect` must show, if any.
    QString text{};
  };

 public:
  Tour(qor::client::QorClientApp& root, const TourOptions& options)
      : _ui(*root.window()), _screens(options.screens), _origin(options.origin) {
    _tls = QSslConfiguration::defaultConfiguration();
    if (!options.caFile.isEmpty()) _tls.setCaCertificates(QSslCertificate::fromPath(options.caFile));
  }

  // Each step: what the user does, then what must show before the picture is taken.
  QCoro::Task<bool> run(QString code) {
    QDir(_screens).removeRecursively();
    const auto click = [this](const char* name) { return [this, name] { _ui.click(QLatin1String(name)); }; };
    const std::vector<Step> steps = {
        {{}, QStringLiteral("accessRequired.enterKey"), 15s, {}, QStringLiteral("home-signed-out")},
        {click("accessRequired.enterKey"), QStringLiteral("codeField"), 15s, {}, {}},
        {[this, code] {
           _ui.click(QStringLiteral("codeField"));
           _ui.type(code.mid(4));
         },
         QStringLiteral("codeField"), 15s, {}, QStringLiteral("enter-key")},
        {click("enterKey.activate"), QStringLiteral("active.connect"), 60s, QStringLiteral("codeField"),
         QStringLiteral("signed-in")},
        {click("active.connect"), QStringLiteral("active.disconnect"), 60s, {}, QStringLiteral("connected")},
        // The tunnel stops passing traffic: three failed checks, then recovery behind the kill switch.
        {[this] { _healthFault(true); }, QStringLiteral("hero.title"), 60s, {}, QStringLiteral("no-traffic"), false,
         QStringLiteral("Нет трафика")},
        {{}, QStringLiteral("hero.title"), 60s, {}, QStringLiteral("recovering"), false,
         QStringLiteral("Восстанавливаем соединение…")},
        {[this] { _healthFault(false); }, QStringLiteral("hero.title"), 60s, {}, QStringLiteral("recovered"), false,
         QStringLiteral("Подключено")},
        {click("active.disconnect"), QStringLiteral("active.connect"), 60s, {}, QStringLiteral("disconnected")},
        {click("sidebar.item./profile"), QStringLiteral("profileView"), 15s, {}, QStringLiteral("profile"), true},
        {click("sidebar.item./settings"), QStringLiteral("settingsView"), 15s, {}, QStringLiteral("settings")},
    };
    for (const Step& step : steps) {
      if (step.act) step.act();
      // Awaited into a local: GCC 12 mishandles a co_await inside a negated condition here.
      bool shown = co_await _ui.waitForShown(step.expect, step.timeout);
      if (shown && !step.text.isEmpty()) shown = co_await _ui.waitForText(step.expect, step.text, step.timeout);
      bool cleared = true;
      if (shown && !step.gone.isEmpty()) cleared = co_await _ui.waitForHidden(step.gone, step.timeout);
      bool settled = true;
      if (shown && step.waitSettled) {
        const QVariant yes(true);
        settled = co_await _ui.waitForProperty(step.expect, "settled", yes, step.timeout);
      }
      if (!shown || !cleared || !settled) {
        _shoot(QStringLiteral("failed"));
        QTextStream(stderr) << "tour: "
                            << (!shown     ? step.expect + QStringLiteral(" did not show up ") + step.text
                                : !cleared ? step.gone + QStringLiteral(" did not go away")
                                           : step.expect + QStringLiteral(" did not finish loading"))
                            << '\n';
        co_return false;
      }
      if (!step.picture.isEmpty()) _shoot(step.picture);
    }
    co_return true;
  }

 private:
  // Makes the backend's health address fail until lifted, as a tunnel that passes nothing would.
  void _healthFault(bool on) {
    QNetworkRequest request(_origin.resolved(QUrl(QStringLiteral("/__admin/faults"))));
    request.setSslConfiguration(_tls);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QJsonObject fault{{QStringLiteral("path"), QStringLiteral("/health")}};
    if (on) {
      fault.insert(QStringLiteral("persistent"), true);
      fault.insert(QStringLiteral("status"), 503);
    }
    const QByteArray body = QJsonDocument(fault).toJson(QJsonDocument::Compact);
    QNetworkReply* reply = on ? _network.post(request, body)
                              : _network.sendCustomRequest(request, QByteArrayLiteral("DELETE"), body);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply] {
      if (reply->error() != QNetworkReply::NoError) {
        QTextStream(stderr) << "tour: the backend's fault interface answered " << reply->errorString() << '\n';
      }
      reply->deleteLater();
    });
  }

  void _shoot(const QString& step) {
    const QString name = QStringLiteral("%1-%2").arg(++_steps, 2, 10, QLatin1Char('0')).arg(step);
    const QString path = _ui.saveScreenshot(_screens, name);
    QTextStream(stdout) << (path.isEmpty() ? QStringLiteral("tour: could not save ") + name : path) << Qt::endl;
  }

  UiDriver _ui;
  QString _screens;
  QUrl _origin;
  QSslConfiguration _tls;
  QNetworkAccessManager _network;
  int _steps = 0;
};

std::optional<TourOptions> parse(const QCoreApplication& application) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Offscreen tour of the QOR desktop app"));
  parser.addHelpOption();
  const QCommandLineOption origin(QStringLiteral("origin"), QStringLiteral("Backend origin."), QStringLiteral("url"));
  const QCommandLineOption caFile(QStringLiteral("ca-file"), QStringLiteral("Backend CA file."), QStringLiteral("file"));
  const QCommandLineOption code(QStringLiteral("code"), QStringLiteral("Access code to sign in with."),
                                QStringLiteral("code"));
  const QCommandLineOption screens(QStringLiteral("screens"), QStringLiteral("Folder for the pictures."),
                                   QStringLiteral("folder"));
  parser.addOptions({origin, caFile, code, screens});
  parser.process(application);
  for (const auto& required : {origin, code, screens}) {
    if (!parser.isSet(required)) {
      QTextStream(stderr) << "tour: --" << required.names().first() << " is required\n";
      return std::nullopt;
    }
  }
  return TourOptions{QUrl(parser.value(origin)), parser.value(caFile), parser.value(code), parser.value(screens)};
}

}  // namespace

int main(int argc, char* argv[]) {
  using qor::client::Application;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  Application application(argc, argv);
  Application::setFont(qor::client::AppTheme::body());
  const auto options = parse(application);
  if (!options) return 2;

  qor::client::ProviderOverrides overrides;
  overrides.settings = qor::client::ClientSettings::fromBuild();
  overrides.settings->backendOrigin = options->origin;
  overrides.settings->backendCaFile = options->caFile;
  // The tour keeps its session in memory: it never touches the user's keyring or settings.
  overrides.secureStore = std::make_shared<qor::client::MemorySecureStore>();
  overrides.preferencesStore = std::make_shared<qor::client::MemoryPreferencesStore>();
  // Health checks and recovery at a pace a tour can show: seconds instead of minutes.
  using namespace std::chrono_literals;
  qor::client::VpnTiming timing;
  timing.health.idleInterval = 2s;
  timing.health.failedRecheck = 1s;
  overrides.vpn.vpnTiming = timing;
  auto providers = std::make_unique<qor::client::ProviderContainer>(std::move(overrides));
  auto root = std::make_unique<qor::client::QorClientApp>(
      *providers, qor::client::QorClientApp::Options{.exitApplication = [] {}});
  if (!root->start()) return 1;

  Tour tour(*root, *options);
  int status = 1;
  QCoro::connect(tour.run(options->code), &application, [&](bool passed) {
    status = passed ? 0 : 1;
    Application::quit();
  });
  Application::exec();
  root.reset();
  providers.reset();
  return status;
}
