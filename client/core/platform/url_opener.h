#pragma once

#include <QUrl>

namespace qor::client {

// The system's URL opener.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual bool canOpen(const QUrl& url) = 0;
  // True when an external application took the link.
  virtual bool open(const QUrl& url) = 0;
};

}  // namespace qor::client
