#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "core/navigation/navigator.h"

namespace qor::client {

// The full-window guides: they only lead back to the home page.
class OnboardingViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("created by the application")

 public:
  explicit OnboardingViewModel(Navigator& navigator, QObject* parent = nullptr)
      : QObject(parent), _navigator(navigator) {}

  Q_INVOKABLE void back() { _navigator.go(QStringLiteral("/")); }

 private:
  Navigator& _navigator;
};

}  // namespace qor::client
