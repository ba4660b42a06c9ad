/*
 * Sets up one offscreen Qt application for the whole test program, with a message handler that
 * collects QML and JavaScript warnings into a shared list before passing each message on. Each
 * test clears that list in SetUp and builds the root and its UiDriver in openWindow. TearDown
 * closes the window before taking the list, so warnings raised while closing also fail the test.
 */
#include "ui_fixture.h"

#include <QDir>
#include <QMutex>
#include <QStringList>

#include "app/theme/app_theme.h"
#include "async_test.h"
#include "core/desktop/application_type.h"
#include "core/state/sleep_for.h"

namespace qor::client::testing {

namespace {

QMutex warningsLock;
QStringList qmlWarnings;
QtMessageHandler previousHandler = nullptr;

// Debug and info messages are ignored. A message counts when its category is qml, js or starts
// with qt.qml, when it comes from a .qml file, or when its text names a .qml location.
bool isQmlWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtDebugMsg || type == QtInfoMsg) return false;
  const QByteArray category(context.category ? context.category : "");
  return category == "qml" || category == "js" || category.startsWith("qt.qml") ||
         QByteArray(context.file ? context.file : "").endsWith(".qml") || message.contains(u".qml:");
}

void recordQmlWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (isQmlWarning(type, context, message)) {
    QMutexLocker lock(&warningsLock);
    qmlWarnings.push_back(message);
  }
  if (previousHandler) previousHandler(type, context, message);
}

QStringList takeQmlWarnings() {
  QMutexLocker lock(&warningsLock);
  return std::exchange(qmlWarnings, {});
}

}  // namespace

void ensureGuiApplication() {
  // Once any application exists this does nothing, so the handler is installed only once.
  if (QCoreApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  previousHandler = qInstallMessageHandler(recordQmlWarnings);
  // These are static because the application keeps referring to argc and argv for its whole life.
  static int argc = 1;
  static char name[] = "qor_client_ui_tests";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt Quick's own clean-up at exit expects the application to outlive it.
  new Application(argc, argv);
  Application::setFont(AppTheme::body());
}

void UiFixture::SetUp() {
  ensureGuiApplication();
  // Drops warnings left by earlier tests, which share the same application.
  takeQmlWarnings();
  // The root alone ends the application here (counted in exitRequests); the tray's quit closes the
  // window, which is the root's cue.
  desktopOverrides.exitApplication = [] {};
  startBackend(seed());
}

nlohmann::json UiFixture::seed() const {
  return {{"keys", nlohmann::json::array({{{"code", kCode.toStdString()}, {"plan", "monthly"}}})}};
}

void UiFixture::TearDown() {
  closeWindow();
  const QStringList warnings = takeQmlWarnings();
  EXPECT_TRUE(warnings.isEmpty()) << "QML warnings:\n" << warnings.join(u'\n').toStdString();
}

QCoro::Task<bool> UiFixture::openWindow() {
  closeWindow();
  root = std::make_unique<QorClientApp>(*app, QorClientApp::Options{.exitApplication = [this] { ++exitRequests; }});
  if (!root->start()) co_return false;
  ui = std::make_unique<UiDriver>(*root->window());
  if (!root->firstFrameShown()) {
    // Held through a QPointer so the condition ends the wait, rather than touching a destroyed
    // root, should the root go meanwhile.
    QPointer<QorClientApp> watched = root.get();
    if (!co_await waitUntil([&] { return !watched || watched->firstFrameShown(); })) co_return false;
  }
  co_return true;
}

void UiFixture::closeWindow() {
  // The driver is dropped before the root it was built over.
  ui.reset();
  root.reset();
}

QCoro::Task<void> UiFixture::resize(QSize size) {
  QQuickWindow& window = ui->window();
  window.setMinimumSize(QSize(0, 0));
  window.resize(size);
  co_await waitUntil([&] { return window.width() == size.width() && window.height() == size.height(); });
  // A short pause after the size matches gives the layout time to follow it.
  co_await sleepFor(std::chrono::milliseconds(30));
}

QString UiFixture::screenshot(const QString& step) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const QString folder = QDir(QStringLiteral(QOR_SCREENSHOT_DIR)).filePath(QString::fromUtf8(test->test_suite_name()));
  const QString path = ui->saveScreenshot(folder, QString::fromUtf8(test->name()) + u'-' + step);
  EXPECT_FALSE(path.isEmpty()) << "could not save the screenshot " << step.toStdString();
  return path;
}

}  // namespace qor::client::testing
