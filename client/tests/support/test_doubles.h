#pragma once

#include <QStringList>
#include <QUrl>
#include <vector>

#include "core/messages/message_host.h"
#include "core/platform/clock.h"
#include "core/platform/machine_id_source.h"
#include "core/platform/url_opener.h"
#include "core/platform/url_scheme_handlers.h"
#include "core/storage/memory_secure_store.h"

namespace qor::client::testing {

class FixedMachineId : public MachineIdSource {
 public:
  explicit FixedMachineId(std::optional<QString> id) : _id(std::move(id)) {}
  std::optional<QString> machineGuid() override {
    ++calls;
    return _id;
  }
  int calls = 0;

 private:
  std::optional<QString> _id;
};

// The system clock moved by an offset the test controls.
class ShiftedClock : public Clock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTimeUtc().addSecs(offsetSeconds); }
  qint64 offsetSeconds = 0;
};

class RecordingUrlOpener : public UrlOpener {
 public:
  bool canOpen(const QUrl& url) override { return url.scheme() != u"tg" || appInstalled; }
  bool open(const QUrl& url) override {
    opened.push_back(url);
    return opens && (url.scheme() != u"tg" || appInstalled);
  }
  bool appInstalled = true;
  // False: the system opens nothing at all.
  bool opens = true;
  std::vector<QUrl> opened;
};

// A secure store that counts the reads reaching it.
class RecordingSecureStore : public MemorySecureStore {
 public:
  QCoro::Task<StorageResult<std::optional<QString>>> read(QString key) override {
    ++reads;
    return MemorySecureStore::read(std::move(key));
  }
  int reads = 0;
};

// A desktop whose default applications the test names.
class FixedSchemeHandlers : public UrlSchemeHandlers {
 public:
  explicit FixedSchemeHandlers(QStringList schemes) : _schemes(std::move(schemes)) {}
  bool hasHandler(const QString& scheme) override {
    asked << scheme;
    return _schemes.contains(scheme);
  }
  QStringList asked;

 private:
  QStringList _schemes;
};

// A message area that writes down what it is asked: "clear", or the text of each message shown.
class RecordingMessageHost : public MessageHost {
 public:
  void clear() override {
    calls << QStringLiteral("clear");
    current.reset();
  }
  void show(TransientMessage message) override {
    calls << message.text;
    current = std::move(message);
  }
  QStringList calls;
  // The last message shown since the last clear.
  std::optional<TransientMessage> current;
};

}  // namespace qor::client::testing
