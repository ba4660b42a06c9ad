/*
 * Builds per-connection TUN interface names from a six-digit hexadecimal number. It writes a name
 * into the first inbound of a sing-box profile and leaves profiles of any other shape untouched.
 */
#include "core/vpn/tun_interface_name.h"

#include <QRandomGenerator>

namespace qor::client::tun_interface_name {

namespace {
// Numbers 0 to 16777214: six hexadecimal digits, ffffff left out.
constexpr std::uint32_t kNumbers = 0xffffff;
}  // namespace

QString forNumber(std::uint32_t number) {
  return QStringLiteral("qor-tun-") + QStringLiteral("%1").arg(number, 6, 16, QLatin1Char('0'));
}

// bounded(kNumbers) excludes its bound, so ffffff is never drawn; a draw of 255 gives
// "qor-tun-0000ff".
QString random() { return forNumber(QRandomGenerator::global()->bounded(kNumbers)); }

nlohmann::ordered_json applied(nlohmann::ordered_json profile, const QString& name) {
  if (!profile.is_object()) return profile;
  const auto inbounds = profile.find("inbounds");
  if (inbounds == profile.end() || !inbounds->is_array() || inbounds->empty() || !inbounds->front().is_object()) {
    return profile;
  }
  inbounds->front()["interface_name"] = name.toStdString();
  return profile;
}

}  // namespace qor::client::tun_interface_name
