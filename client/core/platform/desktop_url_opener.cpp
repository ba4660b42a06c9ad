#include "core/platform/desktop_url_opener.h"

#include <QDesktopServices>

namespace qor::client {

DesktopUrlOpener::DesktopUrlOpener(std::shared_ptr<UrlSchemeHandlers> handlers) : _handlers(std::move(handlers)) {}

DesktopUrlOpener::DesktopUrlOpener() : DesktopUrlOpener(makeSystemUrlSchemeHandlers()) {}

// Opening reports success as soon as a URL opener starts, whether or not anything handles the
// link; so an application scheme is asked about first. The web has a browser for it.
bool DesktopUrlOpener::canOpen(const QUrl& url) {
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == u"https" || scheme == u"http") return true;
  return _handlers->hasHandler(scheme);
}

bool DesktopUrlOpener::open(const QUrl& url) { return QDesktopServices::openUrl(url); }

}  // namespace qor::client
