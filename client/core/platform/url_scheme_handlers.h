#pragma once

#include <QString>

namespace qor::client {

// Which URL schemes the desktop has an application for.
class UrlSchemeHandlers {
 public:
  virtual ~UrlSchemeHandlers() = default;
  // True when an application is registered as the default for links of this scheme ("tg").
  virtual bool hasHandler(const QString& scheme) = 0;
};

}  // namespace qor::client
