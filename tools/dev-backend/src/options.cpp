/*
 * Turns the command-line arguments into an Options value and supplies the matching help text.
 * parse_options walks the arguments once. Each recognised flag sets a field, and each option that
 * takes a value pulls the next argument through a shared lambda that also advances the index.
 * Numbers go through whole_number, which demands that the whole text be digits within a range. The
 * first bad, missing or unknown argument ends parsing with a message, and when an option repeats,
 * the last one wins.
 */
#include "options.h"

#include <charconv>
#include <string_view>

namespace qor::dev_backend {

namespace {

// Parses all of `text` as a decimal integer in [min, max]; otherwise it fails with a message
// naming the option and the range, e.g. "--port needs a whole number from 0 to 65535, not
// \"70000\"".
Result<long long> whole_number(std::string_view option, std::string_view text, long long min, long long max) {
  long long value = 0;
  // from_chars takes no leading spaces or '+', reports a value beyond long long as an error, and
  // stops at the first non-digit. So "12x" leaves `end` short of the text's end and is rejected
  // below, and an empty text is rejected too.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < min || value > max) {
    return fail(std::string(option) + " needs a whole number from " + std::to_string(min) + " to " +
                std::to_string(max) + ", not \"" + std::string(text) + "\"");
  }
  return value;
}

}  // namespace

// Defaults come from Options' member initialisers. Only state_dir is filled from the argument
// here, before the loop, so a later --state-dir replaces it.
Result<Options> parse_options(std::span<const char* const> args, std::filesystem::path default_state_dir) {
  Options options;
  options.state_dir = std::move(default_state_dir);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view option = args[i];
    // Takes the argument after the option and moves `i` past it, so the loop does not read it
    // again as an option. For {"--port", "0"}, `i` goes from 0 to 1 here and the loop's ++i ends
    // it at 2. An option at the very end with nothing after it fails.
    const auto value = [&]() -> Result<std::string_view> {
      if (i + 1 >= args.size()) return fail(std::string(option) + " needs a value");
      return std::string_view(args[++i]);
    };
    // Reads a count of seconds from `min` up to one year (365 * 24 * 3600 = 31536000). The token
    // lifetime and heartbeat pass 1 so they cannot be zero; the readiness delay passes 0.
    const auto seconds = [&](std::chrono::seconds& target, long long min) -> Status {
      auto text = value();
      if (!text) return fail(std::move(text.error()));
      auto number = whole_number(option, *text, min, 365LL * 24 * 3600);
      if (!number) return fail(std::move(number.error()));
      target = std::chrono::seconds{*number};
      return {};
    };
    // `auto&` lets one helper fill both the plain state_dir path and the optional seed and
    // packages paths.
    const auto path = [&](auto& target) -> Status {
      auto text = value();
      if (!text) return fail(std::move(text.error()));
      target = std::filesystem::path(*text);
      return {};
    };

    // Starts out as success. Only the path and seconds branches overwrite it; the other branches
    // return their failures at once.
    Status parsed;
    // Help does not end the loop, so arguments after it are still parsed and can still fail.
    if (option == "--help" || option == "-h") {
      options.help = true;
    } else if (option == "--host") {
      auto text = value();
      if (!text) return fail(std::move(text.error()));
      // Copied into a std::string, since the view points into `args`.
      options.host = *text;
    } else if (option == "--port") {
      auto text = value();
      if (!text) return fail(std::move(text.error()));
      // 0 is accepted here; the help text gives it as the request for any free port.
      auto number = whole_number(option, *text, 0, 65535);
      if (!number) return fail(std::move(number.error()));
      options.port = static_cast<int>(*number);
    } else if (option == "--state-dir") {
      parsed = path(options.state_dir);
    } else if (option == "--seed") {
      parsed = path(options.seed);
    } else if (option == "--packages-dir") {
      parsed = path(options.packages_dir);
    } else if (option == "--http") {
      options.plain_http = true;
    } else if (option == "--no-admin") {
      options.admin = false;
    } else if (option == "--quiet") {
      options.quiet = true;
    } else if (option == "--access-token-ttl") {
      parsed = seconds(options.access_token_ttl, 1);
    } else if (option == "--readiness-delay") {
      parsed = seconds(options.readiness_delay, 0);
    } else if (option == "--sse-heartbeat") {
      parsed = seconds(options.sse_heartbeat, 1);
    } else if (option == "--download-rate") {
      auto text = value();
      if (!text) return fail(std::move(text.error()));
      // The upper bound is 1024 * 1024 * 1024 = 1073741824 KiB per second; 0 is allowed and means
      // no limit.
      auto number = whole_number(option, *text, 0, 1024LL * 1024 * 1024);
      if (!number) return fail(std::move(number.error()));
      options.download_rate_kib = *number;
    } else {
      return fail("unknown option \"" + std::string(option) + "\" (see --help)");
    }
    // Reached by every recognised option, but only a failed path or seconds value returns here.
    if (!parsed) return fail(std::move(parsed.error()));
  }
  return options;
}

// A constant string, not derived from parse_options, so a new option has to be added to both.
std::string usage_text() {
  return R"(usage: qor-dev-backend [options]

A local stand-in for the QOR backend service: every exchange of the client and the agent,
answered with real in-memory state, plus an admin API for tests and the demo.

The first line printed is "listening on <origin>"; with HTTPS the next is "ca-file <path>",
the certificate clients must trust. Then come the seeded keys and users, then one line per request.

options:
  --host HOST              address to listen on (default 127.0.0.1); also added to the certificate
  --port PORT              port to listen on (default 8443); 0 picks a free port and prints it
  --state-dir DIR          where the CA and the server certificate live (default
                           $XDG_STATE_HOME/qor-dev-backend or ~/.local/state/qor-dev-backend);
                           the CA is kept across starts, the server certificate is issued anew
  --seed FILE              JSON seed: keys, Telegram users, releases, profile settings (README.md)
  --http                   plain HTTP instead of HTTPS
  --no-admin               do not serve the admin API
  --access-token-ttl SECS  lifetime of access tokens (default 900); small values exercise refresh
  --readiness-delay SECS   how long a new enrolment takes to become ready (default 0)
  --sse-heartbeat SECS     heartbeat period of the update stream (default 15)
  --packages-dir DIR       folder whose files are served under /downloads/NAME
  --download-rate KIB      send package downloads at most this many KiB per second (default 0:
                           unlimited), so download progress can be watched
  --quiet                  no request log
  -h, --help               this text

admin API (loopback callers only; JSON bodies; prefix /__admin):
  GET    /__admin/state               keys, devices, sessions, bundle, releases, faults, clock skew
  POST   /__admin/keys                add a key {"code"?, "plan"?, "status"?, "valid_until"|"valid_days"?,
                                      "bound_device"?, "telegram_user_id"?, "link_kind"?, "activator"?}
                                      or several as {"keys": [...]}
  POST   /__admin/keys/update         {"id"|"code", "status"?, "valid_until"|"valid_days"?}
  POST   /__admin/telegram/users      {"id", "username"?, "first_name"?, "refuse_without_key"?}
  POST   /__admin/telegram/confirm    confirm a login as a Telegram user, as the bot would:
                                      {"token"|"short_code", "telegram_user_id", "username"?, "first_name"?}
  POST   /__admin/telegram/expire     {"token"|"short_code"}: the login expires now
  POST   /__admin/releases            publish a release to "latest" and the update stream:
                                      {"platform"? (windows), "manifest": {...}, "package_file"?,
                                      "split_lines"?}; a package file gets package_url, sha256, size
  POST   /__admin/profile/bump        {"version"?}: new profile bundle version, wakes long polls
  POST   /__admin/profile/readiness   {"delay_seconds"}: readiness delay of later enrolments
  POST   /__admin/faults              the next "count" (1) answers of "path" get "status" with
                                      "body" and "headers", and/or wait "delay_ms" first:
                                      {"path", "method"?, "count"?, "status"?, "body"?, "headers"?,
                                      "delay_ms"?}; "persistent": true instead of "count": every
                                      answer until lifted
  GET    /__admin/faults              pending faults
  DELETE /__admin/faults              drop all pending faults, or those of {"path"} only
  POST   /__admin/clock               {"skew_seconds"}: shift the Date header of every answer
  POST   /__admin/tokens/expire       every access token issued so far expires now
)";
}

}  // namespace qor::dev_backend
