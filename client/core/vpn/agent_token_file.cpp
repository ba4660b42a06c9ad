#include "core/vpn/agent_token_file.h"

#include <QFile>
#include <QStringDecoder>

namespace qor::client {

std::expected<std::optional<QString>, QString> AgentTokenFile::read() const {
  if (!_path) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::exists(*_path, ec)) {
    if (ec) return std::unexpected(QString::fromStdString(ec.message()));
    return std::nullopt;
  }
  QFile file(QString::fromStdString(_path->string()));
  if (!file.open(QIODevice::ReadOnly)) return std::unexpected(file.errorString());
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::unexpected(file.errorString());
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder(bytes);
  if (decoder.hasError()) return std::unexpected(QStringLiteral("token file is not UTF-8 text"));
  const QString token = text.trimmed();
  if (token.isEmpty()) return std::nullopt;
  return token;
}

}  // namespace qor::client
