#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "time_text.h"

namespace qor::dev_backend {

enum class Transport { reality, direct };

std::string_view transport_word(Transport transport);
std::optional<Transport> parse_transport(std::string_view word);

struct Gateway {
  std::string id;
  std::string name;
  std::string role;
  std::string public_endpoint;
  int listen_port = 0;
  std::string reality_public_key;
  std::string reality_target_sni;
};

// The device's tunnel credential for one key.
struct Credential {
  std::string id;
  std::string device_id;
  std::string key_id;
  std::string vless_uuid;
  std::string reality_short_id;
  TimePoint valid_until;
  TimePoint issued_at;
};

struct Enrollment {
  Credential credential;
  Gateway gateway;
  // The gateway serves the credential from this moment on.
  TimePoint ready_at;
};

struct TransportChange {
  bool changed = false;
  Transport transport = Transport::reality;
  Gateway gateway;
};

// Credentials and gateway assignments per device. A new assignment takes the readiness delay
// before the gateway serves it, the way a real gateway agent needs a moment to apply it.
class Provisioning {
 public:
  explicit Provisioning(std::chrono::seconds readiness_delay);

  // Idempotent for the same key: enrolling again returns the credential already issued.
  Enrollment enroll(std::string_view device_id, std::string_view key_id, TimePoint key_valid_until, TimePoint now);
  std::optional<Enrollment> enrollment(std::string_view device_id, std::string_view key_id) const;
  TransportChange switch_transport(std::string_view device_id, Transport transport, TimePoint now);
  void set_readiness_delay(std::chrono::seconds delay);
  std::chrono::seconds readiness_delay() const;

 private:
  struct DeviceState {
    Transport transport = Transport::reality;
    std::optional<Enrollment> enrollment;
  };

  mutable std::mutex mutex_;
  std::chrono::seconds readiness_delay_;
  std::map<std::string, DeviceState, std::less<>> devices_;
};

}  // namespace qor::dev_backend
