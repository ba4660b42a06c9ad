#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

#include "core/navigation/navigator.h"
#include "core/state/observable.h"
#include "core/storage/persisted_session.h"
#include "core/updates/update_offer.h"
#include "features/shell/navigation_items.h"

namespace qor::client {

// The window's frame: the navigation items by session and their selection by location, the
// sidebar's update button, the version footer and the exit button.
class ShellViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("created by the application")

  // Each item: {label, path, icon, selected (by the sidebar's rule)}.
  Q_PROPERTY(QVariantList items READ items NOTIFY changed)
  Q_PROPERTY(int bottomBarIndex READ bottomBarIndex NOTIFY changed)
  Q_PROPERTY(QString versionText READ versionText CONSTANT)
  Q_PROPERTY(bool updateVisible READ updateVisible NOTIFY changed)
  Q_PROPERTY(bool updateBusy READ updateBusy NOTIFY changed)
  Q_PROPERTY(QString updateLabel READ updateLabel NOTIFY changed)

 public:
  struct Services {
    Navigator& navigator;
    Observable<std::optional<PersistedSession>>& sessionSnapshot;
    Observable<UpdateOffer>& updateOffer;
    // Starts installing the offered release.
    std::function<void()> startUpdate;
    // Ends the application (without signing out).
    std::function<void()> quit;
  };

  explicit ShellViewModel(Services services, QObject* parent = nullptr);

  QVariantList items() const;
  int bottomBarIndex() const;
  QString versionText() const;
  bool updateVisible() const { return _services.updateOffer.value().version.has_value(); }
  bool updateBusy() const { return _services.updateOffer.value().installing; }
  QString updateLabel() const;

  Q_INVOKABLE void open(const QString& path);
  Q_INVOKABLE void startUpdate();
  Q_INVOKABLE void quit();

 Q_SIGNALS:
  void changed();

 private:
  std::vector<NavigationItem> _items() const;

  Services _services;
};

}  // namespace qor::client
