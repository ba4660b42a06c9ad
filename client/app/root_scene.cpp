#include "app/root_scene.h"

#include <QLoggingCategory>

namespace qor::client {

namespace {

Q_LOGGING_CATEGORY(lcScene, "qor.app")

const QUrl kRootScene(QStringLiteral("qrc:/qt/qml/QOR/App/Main.qml"));

}  // namespace

RootScene::RootScene() : _engine(std::make_unique<QQmlEngine>()) {
  _engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
  _compilation = std::make_unique<QQmlComponent>(_engine.get(), kRootScene, QQmlComponent::Asynchronous);
}

RootScene::~RootScene() = default;

QQuickWindow* RootScene::build(const QVariantMap& properties) {
  // The same file again, synchronously: the engine's type cache hands over the compilation started
  // ahead, once it has ended.
  QQmlComponent scene(_engine.get(), kRootScene, QQmlComponent::PreferSynchronous);
  _compilation.reset();
  std::unique_ptr<QObject> root(scene.isReady() ? scene.createWithInitialProperties(properties) : nullptr);
  for (const QQmlError& error : scene.errors()) qCWarning(lcScene).noquote() << error.toString();
  if (auto* window = qobject_cast<QQuickWindow*>(root.get())) {
    root.release();
    _window.reset(window);
  }
  return _window.get();
}

}  // namespace qor::client
