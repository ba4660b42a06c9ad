#include "core/platform/desktop_url_opener.h"

#include <QDesktopServices>

namespace qor::client {

// The desktop gives no way to ask for a handler before trying; opening reports it instead.
bool DesktopUrlOpener::canOpen(const QUrl& url) { return url.isValid(); }

bool DesktopUrlOpener::open(const QUrl& url) { return QDesktopServices::openUrl(url); }

}  // namespace qor::client
