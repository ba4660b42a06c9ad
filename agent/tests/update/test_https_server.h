#pragma once

#include <httplib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace qor::testing {

// An HTTPS server on 127.0.0.1 with a certificate made up for this run (for "127.0.0.1" and
// "localhost"). Only a client told to trust ca_file() accepts it. Routes are added through
// server() before start().
class TestHttpsServer {
 public:
  // Writes the certificate (PEM) to `ca_file`.
  explicit TestHttpsServer(const std::filesystem::path& ca_file);
  TestHttpsServer(const TestHttpsServer&) = delete;
  TestHttpsServer& operator=(const TestHttpsServer&) = delete;
  ~TestHttpsServer();

  httplib::Server& server() { return *server_; }
  void start();

  int port() const { return port_; }
  // "https://127.0.0.1:<port>" + path.
  std::string url(const std::string& path) const;
  const std::filesystem::path& ca_file() const { return ca_file_; }

 private:
  std::filesystem::path ca_file_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace qor::testing
