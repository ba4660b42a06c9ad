/*
 * Checks one Telegram user object from a seed. Every member is read before any error is reported.
 * username and first_name default to empty and refuse_without_key to false. The id, given as a
 * string or a number, must be present and non-empty.
 */
#include "telegram_user_draft.h"

namespace qor::dev_backend {

Result<TelegramUser> parse_telegram_user(const Json& object) {
  if (!object.is_object()) return fail("a Telegram user must be a JSON object");
  auto id = optional_id_text(object, "id");
  auto username = optional_text(object, "username");
  auto first_name = optional_text(object, "first_name");
  auto refuse = optional_bool(object, "refuse_without_key");
  if (!id) return fail(std::move(id.error()));
  if (!username) return fail(std::move(username.error()));
  if (!first_name) return fail(std::move(first_name.error()));
  if (!refuse) return fail(std::move(refuse.error()));
  if (!id->has_value() || (*id)->empty()) return fail("a Telegram user needs an \"id\"");
  return TelegramUser{**id, username->value_or(""), first_name->value_or(""), refuse->value_or(false)};
}

}  // namespace qor::dev_backend
