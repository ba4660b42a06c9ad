#pragma once

#include <QtQml/qqmlregistration.h>

#include "core/navigation/navigator.h"
#include "core/state/observable.h"
#include "core/storage/persisted_session.h"

namespace qor::client {

// A page of the application and where it is shown.
struct Route {
  QString path;
  QString name;
  // Inside the shell's frame (beside the navigation) or over the whole window.
  bool framed;
};

// The application's router: the current location, the route table and the redirect that keeps
// signed-out users off the profile page. Every change of the session snapshot re-evaluates the
// redirect for the current location.
class AppRouter : public Navigator {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("created by the application")

  Q_PROPERTY(QString location READ location NOTIFY locationChanged)
  Q_PROPERTY(QString routeName READ routeName NOTIFY locationChanged)
  Q_PROPERTY(bool framed READ framed NOTIFY locationChanged)

 public:
  using SessionSnapshot = Observable<std::optional<PersistedSession>>;

  static constexpr QStringView kInitialLocation = u"/";

  explicit AppRouter(SessionSnapshot& session, QObject* parent = nullptr);

  // Where a navigation to `location` ends: "/" for a location no route has and for the profile
  // without a session; the location itself otherwise.
  static QString resolve(const QString& location, bool hasSession);

  QString location() const override { return _location; }
  QString routeName() const { return _route().name; }
  bool framed() const { return _route().framed; }

  Q_INVOKABLE void go(const QString& location) override;

 private:
  const Route& _route() const;
  void _refresh();

  SessionSnapshot& _session;
  QString _location;
};

}  // namespace qor::client
