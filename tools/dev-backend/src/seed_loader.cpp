/*
 * Reads a seed file into the stores at start-up. The file is parsed as one JSON object, and then
 * four steps run in a fixed order: users, keys, releases, profile. Each step appends readable
 * lines to a shared report. The first failing step stops the load and its error is wrapped with
 * the file path, while items added by earlier steps stay in the stores. A missing or null list
 * counts as empty, so a seed may hold any subset of the sections.
 */
#include "seed_loader.h"

#include <fstream>
#include <iterator>

#include "key_draft.h"
#include "telegram_user_draft.h"

namespace qor::dev_backend {

namespace {

// The array under `name`, or an empty one when the seed leaves it out.
Result<Json> array_member(const Json& seed, const char* name) {
  const auto it = seed.find(name);
  // A null member counts as a missing one, so {"keys": null} loads no keys.
  if (it == seed.end() || it->is_null()) return Json::array();
  if (!it->is_array()) return fail("\"" + std::string(name) + "\" must be an array");
  return *it;
}

// Labels an item for error context: ("keys", 2) gives "keys[2]".
std::string item_context(const char* list, std::size_t index) {
  return std::string(list) + "[" + std::to_string(index) + "]";
}

}  // namespace

SeedLoader::SeedLoader(AccountDirectory& directory, ReleasePublisher& publisher, ProfileBundle& bundle,
                       Provisioning& provisioning)
    : directory_(directory), publisher_(publisher), bundle_(bundle), provisioning_(provisioning) {}

Result<std::vector<std::string>> SeedLoader::load(const std::filesystem::path& file) {
  const std::string context = "seed " + file.string();
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return fail(Error("cannot open the file").context(context));
  const std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  auto seed = parse_object(text);
  if (!seed) return fail(std::move(seed.error()).context(context));

  std::vector<std::string> report;
  // Users first, so keys bought by them find their accounts complete.
  for (const auto step : {&SeedLoader::load_users, &SeedLoader::load_keys, &SeedLoader::load_releases,
                          &SeedLoader::load_profile}) {
    // An error carries the seed's context on top of the step's own item context, for example the
    // seed path and then keys[2].
    if (auto loaded = (this->*step)(*seed, report); !loaded) return fail(std::move(loaded.error()).context(context));
  }
  return report;
}

Status SeedLoader::load_users(const Json& seed, std::vector<std::string>& report) {
  auto users = array_member(seed, "telegram_users");
  if (!users) return fail(std::move(users.error()));
  for (std::size_t i = 0; i < users->size(); ++i) {
    auto user = parse_telegram_user(users->at(i));
    if (!user) return fail(std::move(user.error()).context(item_context("telegram_users", i)));
    directory_.add_telegram_user(*user);
    std::string line = "seeded telegram user " + user->id;
    // A user with id 42, username alice and refuse_without_key set reports "seeded telegram user
    // 42 @alice (refused without a key)".
    if (!user->username.empty()) line += " @" + user->username;
    if (user->refuse_without_key) line += " (refused without a key)";
    report.push_back(std::move(line));
  }
  return {};
}

Status SeedLoader::load_keys(const Json& seed, std::vector<std::string>& report) {
  auto keys = array_member(seed, "keys");
  if (!keys) return fail(std::move(keys.error()));
  // One now serves every key, so all keys are parsed, stored and reported against the same
  // instant.
  const auto now = Clock::now();
  for (std::size_t i = 0; i < keys->size(); ++i) {
    auto draft = parse_key_draft(keys->at(i), now);
    if (!draft) return fail(std::move(draft.error()).context(item_context("keys", i)));
    // A draft that parsed can still be refused by the directory, and both kinds of failure carry
    // the same keys[i] context.
    auto key = directory_.add_key(*draft, now);
    if (!key) return fail(std::move(key.error()).context(item_context("keys", i)));
    std::string line = "seeded key " + key->code + " id=" + key->id + " plan=" + key->plan +
                       " status=" + key->effective_status(now) + " valid_until=" + iso8601(key->valid_until);
    if (key->bound_device_id) line += " bound_device=" + *key->bound_device_id;
    if (key->purchased_by_telegram_id) line += " telegram=" + *key->purchased_by_telegram_id;
    report.push_back(std::move(line));
  }
  return {};
}

Status SeedLoader::load_releases(const Json& seed, std::vector<std::string>& report) {
  auto releases = array_member(seed, "releases");
  if (!releases) return fail(std::move(releases.error()));
  for (std::size_t i = 0; i < releases->size(); ++i) {
    auto manifest = publisher_.publish(releases->at(i));
    if (!manifest) return fail(std::move(manifest.error()).context(item_context("releases", i)));
    const auto version = manifest->find("version");
    const bool named = version != manifest->end() && version->is_string();
    // A manifest without a string version is still published; only its report line differs.
    report.push_back("seeded release " + (named ? version->get<std::string>() : std::string("without a version")));
  }
  return {};
}

Status SeedLoader::load_profile(const Json& seed, std::vector<std::string>& report) {
  const auto it = seed.find("profile");
  // An absent or null profile is no error and changes nothing.
  if (it == seed.end() || it->is_null()) return {};
  if (!it->is_object()) return fail("\"profile\" must be an object");
  auto version = optional_text(*it, "bundle_version");
  auto delay = optional_integer(*it, "readiness_delay_seconds");
  if (!version) return fail(std::move(version.error()).context("profile"));
  if (!delay) return fail(std::move(delay.error()).context("profile"));
  // The report line shows whatever bump returns for the requested version.
  if (version->has_value()) report.push_back("seeded profile bundle " + bundle_.bump(*version));
  if (delay->has_value()) {
    // This check runs after the bundle version was bumped, so a negative delay fails the load but
    // leaves that bump in place.
    if (**delay < 0) return fail("profile: \"readiness_delay_seconds\" must not be negative");
    provisioning_.set_readiness_delay(std::chrono::seconds{**delay});
    report.push_back("seeded readiness delay " + std::to_string(**delay) + "s");
  }
  return {};
}

}  // namespace qor::dev_backend
