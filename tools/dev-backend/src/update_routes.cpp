/*
 * Registers three GET handlers: the latest manifest for a platform as JSON, a server-sent-events
 * stream of that platform's manifests, and package downloads, optionally throttled. The stream
 * first sends the current manifest, then waits in the feed for new frames up to the heartbeat
 * interval from the cursor taken at connect. The stop token ends both long-running responses: the
 * stream after a wait returns, and the download during its pacing wait.
 */
#include "update_routes.h"

#include <algorithm>
#include <fstream>
#include <memory>

#include "json_http.h"
#include "sse_frames.h"
#include "stoppable_wait.h"

namespace qor::dev_backend {

namespace {

constexpr std::size_t kDownloadChunk = 64 * 1024;
// A paced download is sent in this many pieces a second.
constexpr long long kPacedPiecesPerSecond = 20;

std::string package_content_type(const std::filesystem::path& path) {
  return path.extension() == ".zip" ? "application/zip" : "application/octet-stream";
}

}  // namespace

UpdateRoutes::UpdateRoutes(const ReleaseFeed& feed, const PackageShelf& shelf, Pace pace, std::stop_token stop)
    : feed_(feed), shelf_(shelf), pace_(pace), stop_(std::move(stop)) {}

void UpdateRoutes::install(RouteTable& routes) {
  // The group in each pattern becomes req.matches[1] in the handler; platform names are limited to
  // lower-case letters, digits, underscore and hyphen.
  routes.get(R"(/client/updates/([a-z0-9_-]+)/latest)", [this](const auto& req, auto& res) { latest(req, res); });
  routes.get(R"(/client/updates/([a-z0-9_-]+)/stream)", [this](const auto& req, auto& res) { stream(req, res); });
  // [^/]+ keeps a download name to one path segment; shelf_.locate decides whether it names a
  // package.
  routes.get(R"(/downloads/([^/]+))", [this](const auto& req, auto& res) { download(req, res); });
}

void UpdateRoutes::latest(const httplib::Request& req, httplib::Response& res) const {
  const auto manifest = feed_.latest(req.matches[1].str());
  if (!manifest) return send_error(res, 404, "no_release");
  send_json(res, 200, *manifest);
}

void UpdateRoutes::stream(const httplib::Request& req, httplib::Response& res) const {
  const std::string platform = req.matches[1].str();
  std::size_t cursor = feed_.cursor(platform);
  // A reader that connects learns the current release at once instead of at the next publish.
  const auto current = feed_.latest(platform);
  std::string pending = current ? sse_manifest_frame(*current, false) : std::string();

  res.status = 200;
  res.set_header("Cache-Control", "no-cache");
  res.set_chunked_content_provider(
      "text/event-stream",
      [this, platform, cursor, pending](std::size_t, httplib::DataSink& sink) mutable {
        if (pending.empty()) {
          const auto frame = feed_.next_frame(platform, cursor, pace_.heartbeat);
          if (stop_.stop_requested()) return false;
          pending = frame ? *frame : sse_heartbeat_frame(Clock::now());
        }
        const bool written = sink.write(pending.data(), pending.size());
        pending.clear();
        return written;
      });
}

void UpdateRoutes::download(const httplib::Request& req, httplib::Response& res) const {
  const auto path = shelf_.locate(req.matches[1].str());
  if (!path) return send_error(res, 404, "not_found", path.error().chain_text());
  auto file = std::make_shared<std::ifstream>(*path, std::ios::binary);
  std::error_code error;
  const auto size = std::filesystem::file_size(*path, error);
  if (!*file || error) return send_error(res, 404, "not_found", "the package cannot be read");

  // With a rate, small pieces each sent no earlier than the rate allows.
  const long long rate = pace_.download_rate;
  // A piece is a twentieth of the rate, clamped to between 1 byte and 64 KiB. Examples: 100,000
  // B/s gives 5,000-byte pieces, 10 B/s gives 1 byte, and 10,000,000 B/s gives 65,536.
  const std::size_t piece = rate > 0 ? std::clamp<std::size_t>(static_cast<std::size_t>(rate / kPacedPiecesPerSecond),
                                                               1, kDownloadChunk)
                                     : kDownloadChunk;
  const auto started = std::chrono::steady_clock::now();
  res.status = 200;
  res.set_content_provider(
      static_cast<std::size_t>(size), package_content_type(*path),
      [this, file, piece, rate, started](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        if (rate > 0) {
          // Each piece is due once the bytes before it could have been sent at the rate since the
          // start. At 100,000 B/s, the piece at offset 250,000 waits until 2,500 ms after started.
          const auto due = started + std::chrono::milliseconds(static_cast<long long>(offset) * 1000 / rate);
          if (!wait_unless_stopped(stop_, due)) return false;
        }
        std::string chunk(std::min(length, piece), '\0');
        // The shared stream is seeked to each requested offset, and the shared_ptr keeps the file
        // open for as long as the provider lives. A read that yields nothing ends the response.
        file->seekg(static_cast<std::streamoff>(offset));
        file->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::size_t>(file->gcount());
        return got > 0 && sink.write(chunk.data(), got);
      });
}

}  // namespace qor::dev_backend
