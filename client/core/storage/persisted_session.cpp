/*
 * A copy keeps every field of the session and swaps in only the token and the access key id.
 */
#include "core/storage/persisted_session.h"

namespace qor::client {

PersistedSession PersistedSession::copyWithTokens(QString newToken, QString newAccessKeyId) const {
  PersistedSession copy = *this;
  copy.token = std::move(newToken);
  copy.accessKeyId = std::move(newAccessKeyId);
  return copy;
}

}  // namespace qor::client
