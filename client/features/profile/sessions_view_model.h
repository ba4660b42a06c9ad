#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

#include "core/platform/clock.h"
#include "features/profile/sessions_controller.h"

namespace qor::client {

// The profile page's device list.
class SessionsViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("created by the application")

  Q_PROPERTY(State state READ state NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  // Rows: {icon, title, subtitle}.
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

 public:
  enum class State { Loading, Error, Loaded };
  Q_ENUM(State)

  struct Services {
    // Created on first use.
    std::function<SessionsController&()> sessions;
    const Clock& clock;
  };

  explicit SessionsViewModel(Services services, QObject* parent = nullptr);

  State state() const;
  QString errorText() const;
  QVariantList rows() const;

  // The card is on screen: the list is read when it is first shown.
  Q_INVOKABLE void shown();
  Q_INVOKABLE void refresh();

 Q_SIGNALS:
  void changed();

 private:
  SessionsController& _controller();

  Services _services;
  SessionsController* _sessions = nullptr;
};

}  // namespace qor::client
