#pragma once

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QVariantMap>
#include <memory>

namespace qor::client {

// The window's QML engine and root scene. The scene starts compiling on the engine's loader thread
// as soon as this exists, so the start-up sequence creates it before reading the stored session and
// both go on at once; the window is built once the root has its holders.
class RootScene {
 public:
  RootScene();
  ~RootScene();
  RootScene(const RootScene&) = delete;
  RootScene& operator=(const RootScene&) = delete;

  // Builds the window with these initial properties, first waiting for the compilation when it
  // has not ended; null when the scene could not be built (its errors are logged). The window lives
  // as long as this scene.
  QQuickWindow* build(const QVariantMap& properties);

 private:
  // A plain engine: the application engine's file selectors would look up every file of the scene
  // for platform variants, which it has none of.
  std::unique_ptr<QQmlEngine> _engine;
  // The compilation started ahead of the build.
  std::unique_ptr<QQmlComponent> _compilation;
  // Declared last: it goes before the engine that runs its bindings.
  std::unique_ptr<QQuickWindow> _window;
};

}  // namespace qor::client
