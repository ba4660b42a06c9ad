#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qor::client {

// Where the window's layout switches from the wide form (sidebar) to the compact one (bottom bar).
class Breakpoints : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  static constexpr double kCompactBelow = 600;

  explicit Breakpoints(QObject* parent = nullptr) : QObject(parent) {}

  Q_INVOKABLE static bool isCompact(double width) { return width < kCompactBelow; }
};

}  // namespace qor::client
