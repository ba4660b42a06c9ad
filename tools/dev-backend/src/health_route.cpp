/*
 * Answers GET /health with a fixed JSON body plus the current real time. The handler is static and
 * reads no state, so every check always reports "ok".
 */
#include "health_route.h"

#include "json_http.h"
#include "time_text.h"

namespace qor::dev_backend {

void HealthRoute::install(RouteTable& routes) { routes.get("/health", &HealthRoute::health); }

void HealthRoute::health(const httplib::Request&, httplib::Response& res) {
  send_json(res, 200,
            Json{{"status", "ok"},
                 {"service", "qor-dev-backend"},
                 {"time", iso8601(Clock::now())},
                 {"purpose", "answers a client's tunnel health check: when this arrives, traffic passes"},
                 {"checks", {{"api", "ok"}, {"profiles", "ok"}, {"updates", "ok"}}}});
}

}  // namespace qor::dev_backend
