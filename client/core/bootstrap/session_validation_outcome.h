/*
 * The outcomes of checking a restored session, as returned by SessionValidator::validate.
 */
#pragma once

namespace qor::client {

enum class SessionValidationOutcome { ok, noSession, unauthorized, gone, transient };

}  // namespace qor::client
