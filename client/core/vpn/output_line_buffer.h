#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace qor::client {

// Turns a stream of output bytes into UTF-8 lines (a line feed ends a line; a carriage return
// before it is dropped). A line still open when the stream ends is handed out by finish().
class OutputLineBuffer {
 public:
  std::vector<QString> append(const QByteArray& bytes);
  std::optional<QString> finish();

 private:
  QByteArray _partial;
};

}  // namespace qor::client
