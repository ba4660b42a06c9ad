/*
 * Tracks, per device ID, a chosen transport and at most one enrollment, all under one mutex.
 * enroll issues a random credential bound to one key and to the fixed gateway of the device's
 * transport, ready after the current readiness delay. switch_transport moves an existing
 * enrollment to the other gateway and restarts its wait. Callers get copies of the stored
 * enrollment.
 */
#include "provisioning.h"

#include "random_text.h"

namespace qor::dev_backend {

namespace {

// Documentation addresses (RFC 5737): a profile from this server never sends traffic anywhere real.
const Gateway& gateway_for(Transport transport) {
  // Function-local statics are built once, with thread-safe initialisation, and returned by
  // reference for the life of the program.
  static const Gateway kReality{.id = "gw-ams-1",
                                .name = "Amsterdam-1",
                                .role = "reality",
                                .public_endpoint = "203.0.113.10",
                                .listen_port = 443,
                                .reality_public_key = "pQ3mZ8vN1tR6yK0wX5cB7dF2gH9jL4sA1eU6iO3kT2M",
                                .reality_target_sni = "www.example.com"};
  static const Gateway kDirect{.id = "gw-fra-1",
                               .name = "Frankfurt-1",
                               .role = "direct",
                               .public_endpoint = "203.0.113.20",
                               .listen_port = 8443,
                               .reality_public_key = "Vb7Nq2Wd9Lx4Kc6Zr1Tm8Hs3Jf5Gp0Ya2Ue7Io4Qn1E",
                               .reality_target_sni = "cdn.example.org"};
  // Any transport other than direct gets the reality gateway.
  return transport == Transport::direct ? kDirect : kReality;
}

}  // namespace

std::string_view transport_word(Transport transport) {
  return transport == Transport::direct ? "direct" : "reality";
}

// Exact, case-sensitive match; anything else, "Direct" included, gives nullopt.
std::optional<Transport> parse_transport(std::string_view word) {
  if (word == "reality") return Transport::reality;
  if (word == "direct") return Transport::direct;
  return std::nullopt;
}

Provisioning::Provisioning(std::chrono::seconds readiness_delay) : readiness_delay_(readiness_delay) {}

Enrollment Provisioning::enroll(std::string_view device_id, std::string_view key_id, TimePoint key_valid_until,
                                TimePoint now) {
  std::scoped_lock lock(mutex_);
  // operator[] creates a default entry (reality, not enrolled) for an unseen device.
  DeviceState& state = devices_[std::string(device_id)];
  // With the same key, the stored enrollment comes back unchanged, including its old valid_until
  // and ready_at. A different key replaces it with a new credential.
  if (state.enrollment && state.enrollment->credential.key_id == key_id) return *state.enrollment;
  state.enrollment = Enrollment{Credential{.id = "cred_" + random_hex(6),
                                           .device_id = std::string(device_id),
                                           .key_id = std::string(key_id),
                                           .vless_uuid = random_uuid(),
                                           .reality_short_id = random_hex(4),
                                           .valid_until = key_valid_until,
                                           .issued_at = now},
                                gateway_for(state.transport), now + readiness_delay_};
  return *state.enrollment;
}

// Lookup only. std::less<> lets find take the string_view without building a string, and an unseen
// device is not added.
std::optional<Enrollment> Provisioning::enrollment(std::string_view device_id, std::string_view key_id) const {
  std::scoped_lock lock(mutex_);
  const auto it = devices_.find(device_id);
  if (it == devices_.end() || !it->second.enrollment || it->second.enrollment->credential.key_id != key_id) {
    return std::nullopt;
  }
  return it->second.enrollment;
}

TransportChange Provisioning::switch_transport(std::string_view device_id, Transport transport, TimePoint now) {
  std::scoped_lock lock(mutex_);
  // A device that never enrolled still gets an entry, so its chosen transport applies to a later
  // enroll.
  DeviceState& state = devices_[std::string(device_id)];
  const bool changed = state.transport != transport;
  state.transport = transport;
  // Choosing the same transport again leaves ready_at alone.
  if (changed && state.enrollment) {
    // The credential moves to the other gateway, which has to pick it up first.
    state.enrollment->gateway = gateway_for(transport);
    state.enrollment->ready_at = now + readiness_delay_;
  }
  return TransportChange{changed, transport, gateway_for(transport)};
}

// Only later enroll and switch calls use the new delay; stored ready_at values stay as they are.
void Provisioning::set_readiness_delay(std::chrono::seconds delay) {
  std::scoped_lock lock(mutex_);
  readiness_delay_ = delay;
}

std::chrono::seconds Provisioning::readiness_delay() const {
  std::scoped_lock lock(mutex_);
  return readiness_delay_;
}

}  // namespace qor::dev_backend
