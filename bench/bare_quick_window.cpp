// The yardstick of the desktop app's start-up: a bare Qt Quick window of the app's size with one
// text. Logs "first frame shown" when its first frame is on screen, like the app does.
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQuickView>

int main(int argc, char* argv[]) {
  QGuiApplication application(argc, argv);
  QQuickView view;
  view.setResizeMode(QQuickView::SizeRootObjectToView);
  QQmlComponent component(view.engine());
  component.setData("import QtQuick\nRectangle { color: \"#0A1424\"; Text { anchors.centerIn: parent; "
                    "text: \"QOR VPN\"; color: \"white\" } }",
                    QUrl());
  view.setContent(QUrl(), &component, component.create());
  view.resize(1080, 760);
  QObject::connect(
      &view, &QQuickWindow::frameSwapped, &view, [] { qInfo("first frame shown"); }, Qt::SingleShotConnection);
  view.show();
  return QGuiApplication::exec();
}
