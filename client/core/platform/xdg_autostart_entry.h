#pragma once

#include <QString>

#include "core/platform/login_item.h"

namespace qor::client {

// The freedesktop autostart entry: "<config home>/autostart/<app id>.desktop", which the desktop
// session starts at login.
class XdgAutostartEntry : public LoginItem {
 public:
  // The app's id, the name of its launcher file.
  static constexpr QStringView kAppId = u"qor-client";

  // $XDG_CONFIG_HOME, else ~/.config.
  static QString defaultConfigHome();
  // `program` quoted and escaped for an Exec line: one argument, whatever its characters.
  static QString execArgument(const QString& program);

  explicit XdgAutostartEntry(QString configHome = defaultConfigHome());

  QString path() const;
  bool isEnabled() const override;
  std::expected<void, QString> enable(const QString& program) override;
  std::expected<void, QString> disable() override;

 private:
  QString _configHome;
};

}  // namespace qor::client
