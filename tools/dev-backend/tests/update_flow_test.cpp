// The readiness long poll, release manifests, the update stream and package downloads.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

#include "backend_process.h"
#include "qor/sha256.h"

namespace qor::dev_backend::testing {
namespace {

using namespace std::chrono_literals;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Signs in with a fresh key through the admin API and enrols, so the readiness calls answer.
httplib::Headers enrolled_device(httplib::Client& client) {
  // The admin call mints a key whose first item's code is then redeemed for fingerprint 'd'.
  // signed_in is given that same fingerprint so its headers match the redeeming device.
  const Json added = json_of(client.Post("/__admin/keys", R"({"plan": "monthly"})", "application/json"));
  const Json session = json_of(client.Post(
      "/access-keys/redeem",
      Json{{"code", added["items"][0]["code"]}, {"device_fingerprint", fingerprint('d')}, {"platform", "windows"}}
          .dump(),
      "application/json"));
  const auto headers = signed_in(session["session_token"], fingerprint('d'));
  // EXPECT, not ASSERT, because gtest's ASSERT cannot be used in a function that returns a value;
  // a failure is recorded and the headers are still returned.
  EXPECT_EQ(client.Post("/me/devices/me/enroll", headers, "", "application/json")->status, 200);
  return headers;
}

// Frames as an update-stream reader sees them: event name and the data lines joined by "\n".
struct Frame {
  std::string event;
  std::string data;
};

// A blank line closes a frame. A frame with no data is dropped, and a frame still open at the end
// of the text is not returned, so callers see only complete frames. Lines other than event: and
// data: are skipped. Example: "event: manifest\ndata: {\ndata: }\n\n" yields one frame, event
// "manifest", data "{\n}".
std::vector<Frame> parse_frames(const std::string& stream) {
  std::vector<Frame> frames;
  Frame current;
  std::istringstream lines(stream);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) {
      if (!current.data.empty()) frames.push_back(current);
      current = Frame{};
    } else if (line.starts_with("event:")) {
      // Skips the spaces after the colon, so "event:manifest" and "event: manifest" both give
      // "manifest".
      current.event = line.substr(line.find_first_not_of(' ', 6));
    } else if (line.starts_with("data:")) {
      if (!current.data.empty()) current.data += "\n";
      current.data += line.substr(line.find_first_not_of(' ', 5));
    }
  }
  return frames;
}

// Reads the update stream on its own thread until destroyed.
class StreamReader {
 public:
  // Each reader owns its own client. The thread runs one blocking GET whose receiver appends each
  // chunk under the mutex and wakes waiters. Returning false once closing_ is set makes httplib
  // end the request.
  explicit StreamReader(const BackendProcess& backend) : client_(backend.client()) {
    thread_ = std::thread([this] {
      client_->Get("/client/updates/windows/stream", {{"Accept", "text/event-stream"}, {"Cache-Control", "no-cache"}},
                   [this](const char* data, std::size_t length) {
                     std::scoped_lock lock(mutex_);
                     received_.append(data, length);
                     arrived_.notify_all();
                     return !closing_;
                   });
    });
  }
  // closing_ is set first so the next chunk ends the request. stop() breaks a connection that is
  // idle between chunks, and without it join could wait for the next chunk.
  ~StreamReader() {
    closing_ = true;
    client_->stop();
    thread_.join();
  }

  // The frames so far, once `done` holds for them or `limit` passes.
  std::vector<Frame> wait_for(const std::function<bool(const std::vector<Frame>&)>& done,
                              std::chrono::milliseconds limit = 5s) {
    // The predicate re-parses all text received so far under the lock. It is also checked before
    // the first wait, so frames already present return at once. On timeout the last parse is
    // returned and the caller's assertions judge it.
    std::unique_lock lock(mutex_);
    std::vector<Frame> frames;
    arrived_.wait_for(lock, limit, [&] {
      frames = parse_frames(received_);
      return done(frames);
    });
    return frames;
  }

 private:
  std::unique_ptr<httplib::Client> client_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string received_;
  std::atomic<bool> closing_{false};
  std::thread thread_;
};

// Counts frames whose event is "manifest", using the projection form of ranges::count.
std::size_t count_manifests(const std::vector<Frame>& frames) {
  return static_cast<std::size_t>(std::ranges::count(frames, std::string("manifest"), &Frame::event));
}

TEST(UpdateFlow, ReadinessLongPollAnswersAtOnceOnNewBundleAndAfterWaitOtherwise) {
  BackendProcess backend({});
  auto client = backend.client(30s);
  const auto headers = enrolled_device(*client);
  // The first call learns the current bundle version; the three polls below are measured against
  // it.
  const std::string version = json_of(client->Get("/me/profile/ready", headers))["expected_bundle_version"];

  auto start = std::chrono::steady_clock::now();
  const Json differs = json_of(client->Get("/me/profile/ready?since=older&wait=20", headers));
  EXPECT_EQ(differs["expected_bundle_version"], version);
  EXPECT_LT(seconds_since(start), 1.0) << "a different version answers at once";

  start = std::chrono::steady_clock::now();
  const Json unchanged = json_of(client->Get("/me/profile/ready?since=" + version + "&wait=1", headers));
  EXPECT_EQ(unchanged["expected_bundle_version"], version);
  EXPECT_GE(seconds_since(start), 0.9) << "the same version is held for the wait";
  EXPECT_LT(seconds_since(start), 3.0);

  auto admin = backend.client();
  start = std::chrono::steady_clock::now();
  // A second client sends the bump after 300 ms, because the first client is blocked inside the
  // long poll. The poll must return well before its 20 s wait, carrying the version the bump
  // reported.
  auto bumped = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(300ms);
    return json_of(admin->Post("/__admin/profile/bump", "", "application/json"));
  });
  const Json woken = json_of(client->Get("/me/profile/ready?since=" + version + "&wait=20", headers));
  EXPECT_LT(seconds_since(start), 5.0) << "a bump ends the hold";
  EXPECT_NE(woken["expected_bundle_version"], version);
  EXPECT_EQ(woken["expected_bundle_version"], bumped.get()["expected_bundle_version"]);
}

TEST(UpdateFlow, StreamDeliversManifestsAsPublishedAndHeartbeats) {
  BackendProcess backend({.args = {"--sse-heartbeat", "1"}});
  auto client = backend.client();
  // Nothing has been published yet, so there is no latest release.
  EXPECT_EQ(client->Get("/client/updates/windows/latest")->status, 404);
  StreamReader stream(backend);
  const auto heartbeat_seen = stream.wait_for([](const auto& frames) {
    return std::ranges::any_of(frames, [](const Frame& f) { return f.event == "heartbeat"; });
  });
  EXPECT_TRUE(std::ranges::any_of(heartbeat_seen, [](const Frame& f) { return f.event == "heartbeat"; }));

  const Json first{{"version", "0.1.39"}, {"url", "https://downloads.example.com/qor/"}};
  const Json second{{"version", "0.1.40"}, {"url", "https://downloads.example.com/qor/"}, {"notes", "split"}};
  ASSERT_EQ(client->Post("/__admin/releases", Json{{"manifest", first}}.dump(), "application/json")->status, 200);
  auto frames = stream.wait_for([](const auto& f) { return count_manifests(f) == 1; });
  ASSERT_EQ(count_manifests(frames), 1U);

  // "split_lines" asks for the manifest to be spread over several data: lines; parse_frames must
  // join them back into JSON that still parses.
  ASSERT_EQ(client->Post("/__admin/releases", Json{{"manifest", second}, {"split_lines", true}}.dump(),
                         "application/json")
                ->status,
            200);
  frames = stream.wait_for([](const auto& f) { return count_manifests(f) == 2; });
  std::vector<Frame> manifests;
  std::ranges::copy_if(frames, std::back_inserter(manifests), [](const Frame& f) { return f.event == "manifest"; });
  ASSERT_EQ(manifests.size(), 2U);
  EXPECT_EQ(Json::parse(manifests[0].data), first);
  EXPECT_NE(manifests[1].data.find('\n'), std::string::npos) << "sent over several data: lines";
  EXPECT_EQ(Json::parse(manifests[1].data), second);

  EXPECT_EQ(json_of(client->Get("/client/updates/windows/latest")), second);
  // A reader that connects now hears the current release first.
  StreamReader late(backend);
  const auto late_frames = late.wait_for([](const auto& f) { return count_manifests(f) == 1; });
  ASSERT_EQ(count_manifests(late_frames), 1U);
  EXPECT_EQ(Json::parse(late_frames[0].data), second);
}

TEST(UpdateFlow, PackagesAreServedWithContentLengthAndAnnouncedWithTheirDigest) {
  TempFolder packages;
  std::string bytes(200000, '\0');
  // Fills the buffer with a repeating pattern that includes zero bytes, e.g. i=9 gives 279 % 251 =
  // 28. The length, digest and body checks therefore compare real content.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
  std::ofstream(packages.path() / "qor-0.1.40.zip", std::ios::binary) << bytes;
  // A dotfile in the packages folder must not be downloadable; the loop below checks this.
  std::ofstream(packages.path() / ".hidden") << "secret";

  BackendProcess backend({.args = {"--packages-dir", packages.path().string()}});
  auto client = backend.client();
  const auto published = client->Post(
      "/__admin/releases",
      Json{{"manifest", {{"version", "0.1.40"}, {"url", "https://downloads.example.com/qor/"}, {"package_sig", "ab"}}},
           {"package_file", "qor-0.1.40.zip"}}
          .dump(),
      "application/json");
  const Json manifest = json_of(published);
  ASSERT_EQ(published->status, 200) << published->body;
  // The backend adds package_url, package_sha256 and size_bytes from the named file, and passes
  // package_sig through unchanged.
  EXPECT_EQ(manifest["package_url"], backend.origin() + "/downloads/qor-0.1.40.zip");
  EXPECT_EQ(manifest["package_sha256"], sha256_hex(bytes));
  EXPECT_EQ(manifest["size_bytes"], bytes.size());
  EXPECT_EQ(manifest["package_sig"], "ab");

  const auto package = client->Get("/downloads/qor-0.1.40.zip");
  ASSERT_EQ(package->status, 200);
  EXPECT_EQ(package->get_header_value("Content-Length"), std::to_string(bytes.size()));
  EXPECT_EQ(package->get_header_value("Content-Type"), "application/zip");
  // EXPECT_TRUE on == keeps a failure from printing 200 000 bytes of both bodies.
  EXPECT_TRUE(package->body == bytes);

  // A dotfile, an encoded "../" path and a file that does not exist must all answer 404.
  for (const char* path : {"/downloads/.hidden", "/downloads/..%2Fstate", "/downloads/missing.zip"}) {
    EXPECT_EQ(client->Get(path)->status, 404) << path;
  }
  // A package_file that leaves the packages folder is refused at publish time with 400.
  EXPECT_EQ(client->Post("/__admin/releases",
                         Json{{"manifest", {{"version", "1"}}}, {"package_file", "../output.txt"}}.dump(),
                         "application/json")
                ->status,
            400);
}

TEST(UpdateFlow, APacedDownloadComesWholeAtTheRateAsked) {
  TempFolder packages;
  const std::string bytes(100 * 1024, 'q');
  std::ofstream(packages.path() / "qor.zip", std::ios::binary) << bytes;
  BackendProcess backend({.args = {"--packages-dir", packages.path().string(), "--download-rate", "200"}});
  auto client = backend.client();
  // The clock starts before the request, so the bound covers the whole paced transfer; 450 ms
  // leaves slack under the 500 ms ideal.
  const auto started = std::chrono::steady_clock::now();
  const auto package = client->Get("/downloads/qor.zip");
  ASSERT_EQ(package->status, 200);
  EXPECT_TRUE(package->body == bytes);
  // 100 KiB at 200 KiB/s: half a second at least.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(450));
}

}  // namespace
}  // namespace qor::dev_backend::testing
