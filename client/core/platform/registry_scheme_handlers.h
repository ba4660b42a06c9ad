#pragma once

#include "core/platform/url_scheme_handlers.h"

namespace qor::client {

// Windows' URL handlers: the user's choice for the scheme (UrlAssociations\<scheme>\UserChoice)
// naming a class with an open command, or the scheme's own class (a "URL Protocol" with an open
// command) in the merged classes root, which holds the user's and the machine's registrations.
class RegistrySchemeHandlers : public UrlSchemeHandlers {
 public:
  bool hasHandler(const QString& scheme) override;
};

}  // namespace qor::client
