#include "core/vpn/agent_token_file.h"

#include <QStringDecoder>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "qor/platform/file.h"

namespace qor::client {
namespace {

// The token is 64 characters; a file much larger than that is not one the agent wrote.
constexpr std::size_t kMaxTokenFileBytes = 4096;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

QString systemText(int code) { return QString::fromStdString(std::generic_category().message(code)); }

}  // namespace

// Read on every call, so plain C stdio and no more system calls than open, read to the end, close.
std::expected<std::optional<QString>, QString> AgentTokenFile::read() const {
  if (!_path) return std::nullopt;
  errno = 0;
  const std::unique_ptr<std::FILE, FileCloser> file(platform::open_for_reading(*_path));
  if (!file) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(systemText(errno));
  }
  // Straight into our buffer: no stream buffer to allocate and size for a file read once.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  char bytes[kMaxTokenFileBytes + 1];
  const std::size_t length = std::fread(bytes, 1, sizeof bytes, file.get());
  if (std::ferror(file.get())) return std::unexpected(systemText(errno));
  if (length > kMaxTokenFileBytes) return std::unexpected(QStringLiteral("token file is larger than a token"));
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder(QByteArrayView(bytes, static_cast<qsizetype>(length)));
  if (decoder.hasError()) return std::unexpected(QStringLiteral("token file is not UTF-8 text"));
  const QString token = text.trimmed();
  if (token.isEmpty()) return std::nullopt;
  return token;
}

}  // namespace qor::client
