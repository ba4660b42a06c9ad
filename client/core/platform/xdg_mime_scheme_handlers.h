#pragma once

#include <chrono>

#include "core/platform/url_scheme_handlers.h"

namespace qor::client {

// Asks the freedesktop database for the default application of "x-scheme-handler/<scheme>"
// through xdg-mime, which knows each desktop's own configuration.
class XdgMimeSchemeHandlers : public UrlSchemeHandlers {
 public:
  // The program is looked up on PATH unless given with a path.
  explicit XdgMimeSchemeHandlers(QString program = QStringLiteral("xdg-mime"));

  bool hasHandler(const QString& scheme) override;

 private:
  QString _program;
};

}  // namespace qor::client
