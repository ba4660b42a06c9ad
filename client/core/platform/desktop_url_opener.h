#pragma once

#include "core/platform/url_opener.h"

namespace qor::client {

// Opens links with the desktop's handlers (needs a GUI application).
class DesktopUrlOpener : public UrlOpener {
 public:
  bool canOpen(const QUrl& url) override;
  bool open(const QUrl& url) override;
};

}  // namespace qor::client
