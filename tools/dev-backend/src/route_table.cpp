/*
 * Wraps every handler registered on the httplib server. guarded either applies an injected fault
 * from the FaultInjector or runs the handler, turning exceptions into a JSON 500. For POST and
 * DELETE, with_optional_body reads the request body only when the headers announce one. The stop
 * token lets an injected delay end early at shutdown. GET routes get no body reader.
 */
#include "route_table.h"

#include <cstdio>

#include "json_http.h"
#include "stoppable_wait.h"

namespace qor::dev_backend {

RouteTable::RouteTable(httplib::Server& server, FaultInjector& faults, std::stop_token stop)
    : server_(server), faults_(faults), stop_(std::move(stop)) {}

void RouteTable::get(const std::string& pattern, Handler handler) { server_.Get(pattern, guarded(std::move(handler))); }

void RouteTable::post(const std::string& pattern, Handler handler) {
  server_.Post(pattern, with_optional_body(guarded(std::move(handler))));
}

void RouteTable::remove(const std::string& pattern, Handler handler) {
  server_.Delete(pattern, with_optional_body(guarded(std::move(handler))));
}

httplib::Server::HandlerWithContentReader RouteTable::with_optional_body(Handler handler) {
  // Without Content-Length or Transfer-Encoding a request has no body. Left to itself the
  // library would wait for one until the read timeout, so the body is read here, only when
  // announced.
  return [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res,
                                        const httplib::ContentReader& reader) {
    // req is const, so the body is collected into a copy that is handed to the handler.
    httplib::Request complete = req;
    if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) {
      const bool read = reader([&](const char* data, std::size_t length) {
        complete.body.append(data, length);
        return true;
      });
      if (!read) {
        // The library marks a body over the size limit with 413 before giving up on it.
        if (res.status == 413) return send_error(res, 413, "payload_too_large");
        return send_error(res, 400, "invalid_request", "the request body could not be read");
      }
    }
    handler(complete, res);
  };
}

RouteTable::Handler RouteTable::guarded(Handler handler) {
  return [this, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    // A fault that has a delay but no status sleeps and then falls through to the real handler. A
    // fault with a status replaces the answer entirely.
    if (auto fault = faults_.take(req.method, req.path)) {
      // A shutdown during the delay answers 503 instead of running the fault or the handler.
      if (fault->delay.count() > 0 && !sleep(fault->delay)) {
        send_error(res, 503, "shutting_down");
        return;
      }
      if (fault->status) {
        res.status = *fault->status;
        for (const auto& [name, value] : fault->headers) res.set_header(name, value);
        res.set_header(kFaultHeader, "injected");
        if (!fault->body.empty()) res.set_content(fault->body, fault->content_type);
        return;
      }
    }
    try {
      handler(req, res);
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "qor-dev-backend: %s %s failed: %s\n", req.method.c_str(), req.path.c_str(),
                   failure.what());
      send_error(res, 500, "internal", "the development backend failed on this request");
    }
  };
}

bool RouteTable::sleep(std::chrono::milliseconds delay) const {
  return wait_unless_stopped(stop_, std::chrono::steady_clock::now() + delay);
}

}  // namespace qor::dev_backend
