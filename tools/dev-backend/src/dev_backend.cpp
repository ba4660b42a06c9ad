/*
 * Assembles the server. The constructor builds the in-memory state and the route objects over it.
 * start() creates and binds the listener, loads the optional seed and installs the routes. serve()
 * blocks in the listener, and stop() ends it from another thread. finished_ is set on each failing
 * path of start() and when serve() returns, which is what lets stop() end its wait for a listener
 * that will never run.
 */
#include "dev_backend.h"

#include <cstdio>
#include <thread>

#include "json_http.h"
#include "seed_loader.h"
#include "tls_material.h"

namespace qor::dev_backend {

namespace {

// Long polls and update streams each hold a thread for as long as they are open.
constexpr std::size_t kServerThreads = 64;
// Bodies above 1 MiB (1,048,576 bytes) are refused by httplib before routing, and the error
// handler below gives them a JSON answer.
constexpr std::size_t kLargestBody = 1024 * 1024;
// A desktop client reuses its connection for many calls; closing after five only costs handshakes.
constexpr std::size_t kKeepAliveRequests = 1000;
// 30 days, which is 30 × 24 × 3600 = 2,592,000 seconds. Unlike the access token lifetime, this one
// is not taken from the options.
constexpr std::chrono::seconds kRefreshTokenTtl{30L * 24 * 3600};
// A Telegram login stays open for 600 seconds, ten minutes.
constexpr std::chrono::seconds kTelegramLoginLifetime{600};

StateSettings state_settings(const Options& options) {
  return StateSettings{.access_token_ttl = options.access_token_ttl,
                       .refresh_token_ttl = kRefreshTokenTtl,
                       .telegram_login_lifetime = kTelegramLoginLifetime,
                       .readiness_delay = options.readiness_delay,
                       .packages_dir = options.packages_dir};
}

// Only the IPv4 and IPv6 wildcard spellings match. Any other host is used as given.
bool is_unspecified(const std::string& host) { return host == "0.0.0.0" || host == "::"; }

}  // namespace

// Initializer order follows the declaration order in the header. options_, stop_ and state_ come
// before the route objects, so each initializer here reads members already built. The routes keep
// references into state_ and auth_. The download rate is multiplied by 1024 to turn KiB into
// bytes.
DevBackend::DevBackend(Options options)
    : options_(std::move(options)),
      state_(state_settings(options_), stop_.get_token()),
      auth_(state_.tokens, state_.directory),
      access_routes_(state_.directory, state_.tokens),
      auth_routes_(state_.tokens),
      telegram_routes_(state_.telegram_logins, state_.directory, state_.tokens),
      account_routes_(state_.directory, state_.tokens, auth_),
      provisioning_routes_(state_.directory, state_.provisioning, state_.bundle, auth_),
      update_routes_(state_.releases, state_.packages,
                     UpdateRoutes::Pace{options_.sse_heartbeat, options_.download_rate_kib * 1024}, stop_.get_token()) {}

// Marks the server finished so that a stop() looping on another thread can leave its wait.
DevBackend::~DevBackend() { finished_.store(true); }

Status DevBackend::start(std::ostream& report) {
  if (auto created = create_server(); !created) {
    finished_.store(true);
    return created;
  }
  configure_server();

  // Port 0 asks httplib for any free port and uses the one it returns. A failed fixed bind becomes
  // -1, so one check below covers both paths.
  int port = options_.port;
  if (port == 0) {
    port = server_->bind_to_any_port(options_.host);
  } else if (!server_->bind_to_port(options_.host, port)) {
    port = -1;
  }
  if (port <= 0) {
    finished_.store(true);
    // The message names the requested port, so a failed any-port bind reads as "host:0".
    return fail("cannot listen on " + options_.host + ":" + std::to_string(options_.port));
  }

  // Package URLs must name an address clients can reach, which a wildcard address is not.
  const std::string reachable_origin = origin(is_unspecified(options_.host) ? "127.0.0.1" : options_.host, port);
  // The publisher is created only once the port is known, because its origin carries the bound
  // port. The seed loader and the admin routes both publish through it.
  publisher_ = std::make_unique<ReleasePublisher>(state_.releases, state_.packages, reachable_origin);

  std::vector<std::string> seeded;
  // The seed is loaded before any route is installed. Its report lines are kept so they can be
  // printed after the listening line.
  if (options_.seed) {
    SeedLoader loader(state_.directory, *publisher_, state_.bundle, state_.provisioning);
    auto loaded = loader.load(*options_.seed);
    if (!loaded) {
      finished_.store(true);
      return fail(std::move(loaded.error()));
    }
    seeded = std::move(*loaded);
  }

  // The route table gets the fault injector and the stop token, and each route object installs its
  // handlers through it.
  routes_ = std::make_unique<RouteTable>(*server_, state_.faults, stop_.get_token());
  access_routes_.install(*routes_);
  auth_routes_.install(*routes_);
  telegram_routes_.install(*routes_);
  account_routes_.install(*routes_);
  provisioning_routes_.install(*routes_);
  update_routes_.install(*routes_);
  health_route_.install(*routes_);
  // Admin routes exist only with the admin option. They receive the whole state and the publisher.
  if (options_.admin) {
    admin_routes_ = std::make_unique<AdminRoutes>(state_, *publisher_);
    admin_routes_->install(*routes_);
  }

  report << "listening on " << origin(options_.host, port) << "\n";
  // The CA line appears only with TLS, because ca_file_ stays empty in plain HTTP mode.
  if (!ca_file_.empty()) report << "ca-file " << ca_file_ << "\n";
  report << (options_.admin ? "admin api " + origin(options_.host, port) + std::string(kAdminPrefix) + "/" : "admin api disabled")
         << "\n";
  for (const std::string& line : seeded) report << line << "\n";
  // The report is flushed so a process reading it sees the listening line before serve() blocks.
  report.flush();
  return {};
}

Status DevBackend::serve() {
  // A stop requested before serve() skips listening and counts as success. Otherwise
  // listen_after_bind blocks until the server is stopped and returns whether it ran.
  const bool served = stop_.stop_requested() || server_->listen_after_bind();
  // This is set after the listener returns, so stop() no longer waits.
  finished_.store(true);
  if (!served) return fail("the listener failed");
  return {};
}

void DevBackend::stop() {
  stop_.request_stop();
  // A stop that comes between start() and the listener's first accept must not be lost: wait
  // until the listener runs (or will never run) and stop it then.
  while (!finished_.load()) {
    // The loop polls every 10 ms. It stops the server once it runs and returns, or it ends when
    // finished_ shows that no listener will run.
    if (server_ && server_->is_running()) {
      server_->stop();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Status DevBackend::create_server() {
  if (options_.plain_http) {
    server_ = std::make_unique<httplib::Server>();
    return {};
  }
  // TLS certificates for the configured host are prepared under state_dir/tls. Plain HTTP, above,
  // skips this step.
  auto files = TlsMaterial::prepare(options_.state_dir / "tls", {options_.host});
  if (!files) return fail(std::move(files.error()).context("prepare TLS certificates"));
  auto server = std::make_unique<httplib::SSLServer>(files->server_certificate.c_str(), files->server_key.c_str());
  // An SSLServer that cannot load its certificate or key reports itself invalid rather than
  // failing to construct, so it is checked here.
  if (!server->is_valid()) return fail("the TLS server rejects " + files->server_certificate.string());
  // The CA path is made absolute for the report, so a client can use it from any working
  // directory.
  ca_file_ = std::filesystem::absolute(files->ca_certificate).string();
  server_ = std::move(server);
  return {};
}

void DevBackend::configure_server() {
  server_->new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  server_->set_payload_max_length(kLargestBody);
  server_->set_keep_alive_max_count(kKeepAliveRequests);
  // This runs after routed handlers and reads the skew on each request, so a skew change applies
  // to the next answer.
  server_->set_post_routing_handler([this](const httplib::Request&, httplib::Response& res) {
    res.set_header("Date", state_.clock_skew.date_header(Clock::now()));
  });
  // Unrouted paths and bodies httplib refuses itself still answer in JSON.
  server_->set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    // An answer that already has a body, or that carries the fault injector's header, is left
    // alone, so handler output and injected faults are not overwritten.
    if (!res.body.empty() || res.has_header(kFaultHeader)) return httplib::Server::HandlerResponse::Unhandled;
    // For example, an unrouted path gives 404 {"error":"not_found"}, and a refused oversized body
    // gives "http_413".
    send_error(res, res.status, res.status == 404 ? "not_found" : "http_" + std::to_string(res.status));
    return httplib::Server::HandlerResponse::Handled;
  }));
  if (!options_.quiet) {
    server_->set_logger([](const httplib::Request& req, const httplib::Response& res) {
      // Each request logs one line, flushed so it appears at once even when stdout is a pipe.
      std::printf("%s %s -> %d\n", req.method.c_str(), req.path.c_str(), res.status);
      std::fflush(stdout);
    });
  }
}

std::string DevBackend::origin(const std::string& host, int port) const {
  const bool bracketed = host.find(':') != std::string::npos;
  const std::string name = bracketed ? "[" + host + "]" : host;
  return std::string(options_.plain_http ? "http" : "https") + "://" + name + ":" + std::to_string(port);
}

}  // namespace qor::dev_backend
