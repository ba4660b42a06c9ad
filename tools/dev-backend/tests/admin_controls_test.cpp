// The admin API's controls, the Date header, the command line and the server's own lifecycle.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <thread>

#include "backend_process.h"
#include "time_text.h"

namespace qor::dev_backend::testing {
namespace {

using namespace std::chrono_literals;

// A release posted through /__admin/releases in the first test; with it,
// /client/updates/windows/latest answers 200, while tests that post none expect 404 from that
// path.
const Json kRelease{{"manifest", {{"version", "0.1.39"}, {"url", "https://downloads.example.com/qor/"}}}};

// Reads a Date header value; strptime must consume the whole text, so trailing characters or
// another layout give nullopt.
std::optional<TimePoint> parse_http_date(const std::string& text) {
  std::tm parts{};
  // Matches e.g. "Sun, 06 Nov 1994 08:49:37 GMT": weekday, day, month name, year, time. The
  // literal GMT is not parsed as a zone.
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
  if (end == nullptr || *end != '\0') return std::nullopt;
  // timegm reads the fields as UTC, as the GMT suffix says; mktime would apply the local zone and
  // shift the result.
  return Clock::from_time_t(timegm(&parts));
}

// A file that cannot be opened gives an empty string rather than throwing, so the comparisons
// below fail instead of aborting.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Over plain HTTP, which the same fixture exercises on the way.
TEST(AdminControls, FaultsFailTheNextAnswersOfAPathThenItRecovers) {
  // https = false makes the fixture pass --http, so the origin is plain http and the client gets
  // no CA.
  BackendProcess backend({.https = false});
  EXPECT_TRUE(backend.origin().starts_with("http://127.0.0.1:"));
  auto client = backend.client();
  ASSERT_EQ(client->Post("/__admin/releases", kRelease.dump(), "application/json")->status, 200);

  const Json fault{{"path", "/client/updates/windows/latest"},
                   {"count", 2},
                   {"status", 503},
                   {"body", {{"reason", "maintenance"}}},
                   {"headers", {{"Retry-After", "7"}}}};
  ASSERT_EQ(client->Post("/__admin/faults", fault.dump(), "application/json")->status, 200);
  // Each faulted answer carries the given status, the JSON body and the extra header.
  for (int answer = 0; answer < 2; ++answer) {
    const auto failed = client->Get("/client/updates/windows/latest");
    EXPECT_EQ(failed->status, 503);
    EXPECT_EQ(json_of(failed)["reason"], "maintenance");
    EXPECT_EQ(failed->get_header_value("Retry-After"), "7");
  }
  EXPECT_EQ(client->Get("/client/updates/windows/latest")->status, 200);

  // A text body goes out as it is; a fault for one method leaves the others alone.
  client->Post("/__admin/faults",
               Json{{"path", "/me/profile"}, {"method", "GET"}, {"status", 403}, {"body", "not json"}}.dump(),
               "application/json");
  // This fault has no count and is used up by one answer. The second GET reaches the real handler,
  // which asks for a token because no Authorization header is sent.
  const auto text_answer = client->Get("/me/profile");
  EXPECT_EQ(text_answer->status, 403);
  EXPECT_EQ(text_answer->body, "not json");
  EXPECT_EQ(json_of(client->Get("/me/profile"))["code"], "missing_token");

  // A delay alone holds the real answer back.
  client->Post("/__admin/faults", Json{{"path", "/client/updates/windows/latest"}, {"delay_ms", 600}}.dump(),
               "application/json");
  // steady_clock keeps wall-clock changes out of the measurement; 550ms leaves 50ms of slack under
  // the 600ms delay.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client->Get("/client/updates/windows/latest")->status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 550ms);

  // Paths under /__admin are refused as fault targets with 400, so the controls themselves cannot
  // be disabled this way.
  EXPECT_EQ(client->Post("/__admin/faults", Json{{"path", "/__admin/state"}, {"status", 500}}.dump(),
                         "application/json")
                ->status,
            400)
      << "the admin API cannot be faulted";
}

// What a client's tunnel health check meets: a small answer without a token, then a fault that
// holds until it is lifted, while the faults of other paths stay.
TEST(AdminControls, APersistentFaultOnTheHealthAddressHoldsUntilLifted) {
  // Default config: HTTPS, with the client trusting the server's own CA.
  BackendProcess backend({});
  auto client = backend.client();
  const auto healthy = client->Get("/health");
  ASSERT_EQ(healthy->status, 200);
  EXPECT_EQ(json_of(healthy)["status"], "ok");
  // The health answer is bounded to between 100 and 1000 bytes.
  EXPECT_GT(healthy->body.size(), 100u);
  EXPECT_LT(healthy->body.size(), 1000u);

  // persistent applies to every answer until it is deleted, as the five 503s below show; a second,
  // one-shot fault on another path is added alongside it.
  const Json dead{{"path", "/health"}, {"persistent", true}, {"status", 503}};
  ASSERT_EQ(client->Post("/__admin/faults", dead.dump(), "application/json")->status, 200);
  client->Post("/__admin/faults", Json{{"path", "/me/keys"}, {"status", 500}}.dump(), "application/json");
  for (int answer = 0; answer < 5; ++answer) EXPECT_EQ(client->Get("/health")->status, 503);
  // Items are listed in the order added, so index 0 is the health fault; a persistent item has no
  // "remaining" member.
  const Json pending = json_of(client->Get("/__admin/faults"))["items"];
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0]["persistent"], true);
  EXPECT_FALSE(pending[0].contains("remaining"));

  // DELETE with a path lifts only that path's fault.
  ASSERT_EQ(client->Delete("/__admin/faults", Json{{"path", "/health"}}.dump(), "application/json")->status, 200);
  EXPECT_EQ(client->Get("/health")->status, 200);
  EXPECT_EQ(json_of(client->Get("/__admin/faults"))["items"].size(), 1u) << "the other path's fault stays";

  // persistent together with count is contradictory and is rejected with 400.
  EXPECT_EQ(client->Post("/__admin/faults", Json{{"path", "/health"}, {"persistent", true}, {"count", 2}, {"status", 503}}
                                                .dump(),
                         "application/json")
                ->status,
            400);
}

// Three answers of different kinds, including an unknown path, must all carry a parseable Date.
TEST(AdminControls, EveryAnswerCarriesADateHeaderThatFollowsTheSkew) {
  BackendProcess backend({});
  auto client = backend.client();
  for (const char* path : {"/client/updates/windows/latest", "/no/such/path", "/me/keys"}) {
    const auto answer = client->Get(path);
    const auto date = parse_http_date(answer->get_header_value("Date"));
    ASSERT_TRUE(date) << path << ": " << answer->get_header_value("Date");
    // Five seconds covers the request time and the one-second resolution of the header.
    EXPECT_LT(std::chrono::abs(*date - Clock::now()), 5s) << path;
  }
  // skew_seconds shifts the server's clock, and so its Date header, by 300s from then on.
  ASSERT_EQ(client->Post("/__admin/clock", R"({"skew_seconds": 300})", "application/json")->status, 200);
  const auto skewed = parse_http_date(client->Get("/me/keys")->get_header_value("Date"));
  ASSERT_TRUE(skewed);
  EXPECT_LT(std::chrono::abs(*skewed - (Clock::now() + 300s)), 5s);
}

TEST(AdminControls, AddedKeysCanBeRedeemedAndUpdated) {
  BackendProcess backend({});
  auto client = backend.client();
  // One key with an explicit code and an empty object; the empty entry gets a generated code of
  // three groups of four from A-Z and 2-9.
  const auto added = client->Post(
      "/__admin/keys", R"({"keys": [{"code": "QOR-ADMN-ADMN-ADMN", "plan": "trial", "valid_days": 2}, {}]})",
      "application/json");
  const Json keys = json_of(added);
  ASSERT_EQ(added->status, 200);
  ASSERT_EQ(keys["items"].size(), 2U);
  EXPECT_EQ(keys["items"][0]["code"], "QOR-ADMN-ADMN-ADMN");
  EXPECT_TRUE(std::regex_match(keys["items"][1]["code"].get<std::string>(),
                               std::regex("QOR-[A-Z2-9]{4}-[A-Z2-9]{4}-[A-Z2-9]{4}")));
  // A code already present gives 409; a code not of the full form gives 400.
  EXPECT_EQ(client->Post("/__admin/keys", R"({"code": "QOR-ADMN-ADMN-ADMN"})", "application/json")->status, 409);
  EXPECT_EQ(client->Post("/__admin/keys", R"({"code": "QOR-1234"})", "application/json")->status, 400);

  const Json redeem{{"code", "QOR-ADMN-ADMN-ADMN"}, {"device_fingerprint", fingerprint('a')}, {"platform", "windows"}};
  const Json session = json_of(client->Post("/access-keys/redeem", redeem.dump(), "application/json"));
  // The session token comes from redeeming with fingerprint 'a', so the same fingerprint must be
  // sent with it.
  const auto headers = signed_in(session["session_token"], fingerprint('a'));
  EXPECT_EQ(json_of(client->Get("/me/access-key", headers))["access_key"]["plan"], "trial");

  // Revoking through /__admin/keys/update affects the live session: the same headers now get 410
  // with reason "revoked".
  client->Post("/__admin/keys/update", R"({"code": "QOR-ADMN-ADMN-ADMN", "status": "revoked"})", "application/json");
  const auto revoked = client->Get("/me/access-key", headers);
  EXPECT_EQ(revoked->status, 410);
  EXPECT_EQ(json_of(revoked)["reason"], "revoked");

  // Two keys, the generated one included, and the single session opened by the redeem.
  const Json state = json_of(client->Get("/__admin/state"));
  EXPECT_EQ(state["keys"].size(), 2U);
  EXPECT_EQ(state["live_sessions"], 1);
}

TEST(AdminControls, NoAdminFlagRemovesTheAdminApi) {
  // Config.args are appended last, so --no-admin reaches the binary and every admin path answers
  // 404.
  BackendProcess backend({.args = {"--no-admin"}});
  EXPECT_EQ(backend.client()->Get("/__admin/state")->status, 404);
}

TEST(AdminControls, StopsCleanlyOnSigtermWhileAStreamIsOpen) {
  BackendProcess backend({});
  auto client = backend.client();
  // The receiver returns true to keep reading, so Get only returns once the server closes the
  // stream.
  std::thread stream([&] {
    client->Get("/client/updates/windows/stream", [](const char*, std::size_t) { return true; });
  });
  // Gives the stream time to open before SIGTERM arrives; the test gets no other signal that it is
  // open.
  std::this_thread::sleep_for(300ms);
  // Exit code 0 is expected within the fixture's stop limit; otherwise stop() kills the server and
  // returns -1.
  EXPECT_EQ(backend.stop(), 0);
  stream.join();
}

TEST(AdminControls, TheCaIsKeptAcrossRestartsAndTheServerCertificateIsIssuedAnew) {
  TempFolder state;
  std::string first_ca;
  std::string first_server;
  {
    BackendProcess backend({.state_dir = state.path()});
    // 404 because no release was posted; the request still proves the TLS handshake succeeded.
    EXPECT_EQ(backend.client()->Get("/client/updates/windows/latest")->status, 404);
    first_ca = file_text(backend.ca_file());
    first_server = file_text(state.path() / "tls" / "server.pem");
  }
  BackendProcess again({.state_dir = state.path()});
  EXPECT_EQ(file_text(again.ca_file()), first_ca);
  // server.pem differs after restart even though the CA file is the same.
  EXPECT_NE(file_text(state.path() / "tls" / "server.pem"), first_server);
  EXPECT_EQ(again.client()->Get("/client/updates/windows/latest")->status, 404) << "trusted with the same CA file";
  // Masking with perms::all compares only the permission bits, which must be exactly owner read
  // and write.
  EXPECT_EQ(std::filesystem::status(state.path() / "tls" / "ca.key").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(AdminControls, HelpDocumentsEveryOptionAndTheAdminApi) {
  const ProcessResult help = BackendProcess::run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* text :
       {"--host", "--port", "--state-dir", "--seed", "--http", "--no-admin", "--access-token-ttl",
        "--readiness-delay", "--sse-heartbeat", "--packages-dir", "--quiet", "/__admin/state", "/__admin/keys",
        "/__admin/keys/update", "/__admin/telegram/users", "/__admin/telegram/confirm", "/__admin/telegram/expire",
        "/__admin/releases", "/__admin/profile/bump", "/__admin/profile/readiness", "/__admin/faults",
        "/__admin/clock", "/__admin/tokens/expire"}) {
    EXPECT_NE(help.output.find(text), std::string::npos) << text;
  }
  // A non-numeric port gives exit code 2 and a message naming the option.
  const ProcessResult wrong = BackendProcess::run({"--port", "http"});
  EXPECT_EQ(wrong.exit_code, 2);
  EXPECT_NE(wrong.output.find("--port"), std::string::npos);
}

TEST(AdminControls, ABrokenSeedStopsTheStartWithTheReason) {
  TempFolder folder;
  // The seeded code uses 0, which the generated-code pattern above does not allow. The test
  // expects the start to fail with exit code 1 and name the entry as keys[0].
  std::ofstream(folder.path() / "seed.json") << R"({"keys": [{"code": "QOR-0000-0000-0000"}]})";
  const ProcessResult started = BackendProcess::run(
      {"--port", "0", "--state-dir", (folder.path() / "state").string(), "--seed", (folder.path() / "seed.json").string()});
  EXPECT_EQ(started.exit_code, 1);
  EXPECT_NE(started.output.find("keys[0]"), std::string::npos) << started.output;
}

}  // namespace
}  // namespace qor::dev_backend::testing
