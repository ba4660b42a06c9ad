/*
 * Reads the updater's hand-off JSON into a Breadcrumb. parse lets nlohmann::json read the text
 * while a callback records top-level keys to catch repeats, then requires each of five names to be
 * present with a string value. load reads a whole file, hands its text to parse, and prefixes any
 * failure with the step that failed.
 */
#include "breadcrumb.h"

#include <array>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace qor::updater {
namespace {

// The order here matches the member order of the Breadcrumb built at the end, which takes the
// values by index.
constexpr std::array<std::string_view, 5> kFields = {"staging_dir", "install_dir", "ui_exe", "service_name", "version"};

std::string backticked(std::string_view field) { return "`" + std::string(field) + "`"; }

}  // namespace

Result<Breadcrumb> Breadcrumb::parse(std::string_view text) {
  // The reader keeps the last of repeated members; repeated top-level names are found on the way.
  std::set<std::string> seen;
  std::optional<std::string> duplicate;
  // Parser callback: depth 1 is the top-level object, so only its own keys are recorded and nested
  // objects may repeat names freely; returning true keeps every value.
  const auto watch_keys = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& value) {
    if (depth == 1 && event == nlohmann::json::parse_event_t::key) {
      auto name = value.get<std::string>();
      if (!seen.insert(name).second && !duplicate) duplicate = std::move(name);
    }
    return true;
  };
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text.begin(), text.end(), watch_keys);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  if (!document.is_object()) return fail("invalid type: " + std::string(document.type_name()) + ", expected an object");
  // Only the first repeated name is reported, e.g. staging_dir given twice fails even though the
  // parser kept the second value.
  if (duplicate) return fail("duplicate field " + backticked(*duplicate));

  std::array<std::string, kFields.size()> values;
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    const auto member = document.find(kFields[i]);
    if (member == document.end()) return fail("missing field " + backticked(kFields[i]));
    if (!member->is_string()) {
      return fail("invalid type: " + std::string(member->type_name()) + ", expected a string for field " +
                  backticked(kFields[i]));
    }
    values[i] = member->get<std::string>();
  }
  // values[i] follows kFields: index 0 is staging_dir, 1 install_dir, 2 ui_exe, 3 service_name, 4
  // version.
  return Breadcrumb{.staging_dir = values[0],
                    .install_dir = values[1],
                    .ui_exe = values[2],
                    .service_name = values[3],
                    .version = values[4]};
}

Result<Breadcrumb> Breadcrumb::load(const std::filesystem::path& file) {
  // Binary mode passes the bytes to the parser unchanged; both open and read failures take their
  // text from errno.
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(Error::from_errno(errno).context("read breadcrumb"));
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file does not set bad(); its empty text then fails in parse instead.
  if (in.bad()) return fail(Error::from_errno(errno).context("read breadcrumb"));
  auto parsed = parse(text.str());
  if (!parsed) return fail(std::move(parsed.error()).context("parse breadcrumb"));
  return parsed;
}

}  // namespace qor::updater
