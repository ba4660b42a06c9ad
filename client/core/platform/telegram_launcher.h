#pragma once

#include <QStringList>
#include <QUrl>
#include <optional>

#include "core/platform/url_opener.h"

namespace qor::client {

// Opens Telegram links in the Telegram application when it is there, else as web links.
class TelegramLauncher {
 public:
  TelegramLauncher(UrlOpener& opener, QStringList telegramLinkHosts)
      : _opener(opener), _hosts(std::move(telegramLinkHosts)) {}

  // True when something was opened; never fails otherwise.
  bool launchTelegram(const QUrl& link);

  // The bot's web link with the single query parameter "start".
  static QUrl botLinkWithStart(const QUrl& botLink, const QString& start);

  // The tg://resolve form of a one-segment web link on a Telegram host; none otherwise.
  std::optional<QUrl> toTgScheme(const QUrl& link) const;

 private:
  bool _tryLaunch(const QUrl& link);

  UrlOpener& _opener;
  QStringList _hosts;
};

}  // namespace qor::client
