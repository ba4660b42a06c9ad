/*
 * Opens Telegram links, preferring the desktop app. A web link whose host is in `_hosts` and whose
 * path is a single name is first rewritten to the tg scheme and opened only if the opener knows a
 * handler; otherwise the original link is opened.
 */
#include "core/platform/telegram_launcher.h"

#include <QUrlQuery>

namespace qor::client {

bool TelegramLauncher::launchTelegram(const QUrl& link) {
  if (link.scheme() != u"tg") {
    // If no app claims tg, or opening fails, the original link is tried below.
    if (const auto appLink = toTgScheme(link); appLink && _opener.canOpen(*appLink) && _tryLaunch(*appLink)) {
      return true;
    }
  }
  return _tryLaunch(link);
}

std::optional<QUrl> TelegramLauncher::toTgScheme(const QUrl& link) const {
  if (!_hosts.contains(link.host().toLower(), Qt::CaseInsensitive)) return std::nullopt;
  const QStringList segments = link.path().split(u'/', Qt::SkipEmptyParts);
  // Only a single name qualifies; "/" or "/c/123" gives nothing.
  if (segments.size() != 1) return std::nullopt;

  QUrlQuery query;
  query.addQueryItem(QStringLiteral("domain"), segments.front());
  for (const auto& item : QUrlQuery(link).queryItems(QUrl::FullyDecoded)) query.addQueryItem(item.first, item.second);
  QUrl appLink;
  appLink.setScheme(QStringLiteral("tg"));
  appLink.setHost(QStringLiteral("resolve"));
  appLink.setQuery(query);
  return appLink;
}

QUrl TelegramLauncher::botLinkWithStart(const QUrl& botLink, const QString& start) {
  QUrl link = botLink;
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("start"), start);
  // The whole query is replaced, so any parameters already on `botLink` are dropped.
  link.setQuery(query);
  return link;
}

bool TelegramLauncher::_tryLaunch(const QUrl& link) { return _opener.open(link); }

}  // namespace qor::client
