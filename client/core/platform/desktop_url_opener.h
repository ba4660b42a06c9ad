#pragma once

#include <memory>

#include "core/platform/url_opener.h"
#include "core/platform/url_scheme_handlers.h"

namespace qor::client {

// Opens links with the desktop's handlers (needs a GUI application).
class DesktopUrlOpener : public UrlOpener {
 public:
  explicit DesktopUrlOpener(std::shared_ptr<UrlSchemeHandlers> handlers);
  // With the system's handlers.
  DesktopUrlOpener();

  bool canOpen(const QUrl& url) override;
  bool open(const QUrl& url) override;

 private:
  std::shared_ptr<UrlSchemeHandlers> _handlers;
};

}  // namespace qor::client
