/*
 * Joins the origin's path to the request path, dropping one trailing slash, so "/api/" plus "/me"
 * gives "/api/me". The query is set only when it has items.
 */
#include "core/api/request_url.h"

#include <QUrlQuery>

namespace qor::client {

QUrl requestUrl(const QUrl& origin, const HttpRequest& request) {
  QUrl url = origin;
  QString basePath = url.path();
  if (basePath.endsWith(u'/')) basePath.chop(1);
  url.setPath(basePath + request.path);
  if (!request.query.isEmpty()) {
    QUrlQuery query;
    query.setQueryItems(request.query);
    url.setQuery(query);
  }
  return url;
}

}  // namespace qor::client
