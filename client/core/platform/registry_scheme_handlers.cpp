#include "core/platform/registry_scheme_handlers.h"

#include "core/platform/registry_value.h"

namespace qor::client {

namespace {

// A class that opens something: its open verb has a command.
bool opens(const QString& className) {
  return readRegistryText(HKEY_CLASSES_ROOT, className + QStringLiteral("\\shell\\open\\command"), QString()).has_value();
}

}  // namespace

bool RegistrySchemeHandlers::hasHandler(const QString& scheme) {
  // A scheme is one word; anything else must not walk the registry elsewhere.
  if (scheme.isEmpty() || scheme.contains(u'\\') || scheme.contains(u'/')) return false;
  const auto chosen = readRegistryText(
      HKEY_CURRENT_USER,
      QStringLiteral("Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\%1\\UserChoice").arg(scheme),
      QStringLiteral("ProgId"));
  if (chosen && !chosen->contains(u'\\') && opens(*chosen)) return true;
  // The scheme's own class counts only when it declares itself a URL protocol.
  return registryValueExists(HKEY_CLASSES_ROOT, scheme, QStringLiteral("URL Protocol")) && opens(scheme);
}

std::shared_ptr<UrlSchemeHandlers> makeSystemUrlSchemeHandlers() { return std::make_shared<RegistrySchemeHandlers>(); }

}  // namespace qor::client
