#pragma once

#include <QString>
#include <memory>

namespace qor::client {

// Which URL schemes the desktop has an application for.
class UrlSchemeHandlers {
 public:
  virtual ~UrlSchemeHandlers() = default;
  // True when an application is registered as the default for links of this scheme ("tg").
  virtual bool hasHandler(const QString& scheme) = 0;
};

// This platform's handlers (each platform's implementation file, which the build picks, defines it).
std::shared_ptr<UrlSchemeHandlers> makeSystemUrlSchemeHandlers();

}  // namespace qor::client
