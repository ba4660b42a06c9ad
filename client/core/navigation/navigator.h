#pragma once

#include <QObject>
#include <QString>

namespace qor::client {

// Moves the window between pages by location ("/", "/profile", ...). The application's router
// implements it; screens only ask to go somewhere and read where they are.
class Navigator : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual QString location() const = 0;
  virtual void go(const QString& location) = 0;

 Q_SIGNALS:
  void locationChanged();
};

}  // namespace qor::client
