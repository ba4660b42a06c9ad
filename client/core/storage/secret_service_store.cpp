/*
 * Stores text secrets per key by talking to the freedesktop Secret Service over D-Bus directly.
 * read searches items by attributes, unlocks locked matches, and opens the first match's sealed
 * value through a session with a negotiated SecretTransport. write makes sure the default
 * collection exists and is unlocked, seals the value in a fresh session and creates the item with
 * replace set. remove deletes every match. Whenever the service answers with a prompt object,
 * _completePrompt shows it and waits for Completed before going on. Every failure is a
 * StorageFailure beginning "secure store: ".
 */
#include "core/storage/secret_service_store.h"

#include <QCoroDBusPendingCall>
#include <QCoroSignal>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>

namespace qor::client {

namespace {

const QString kBusName = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kCollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString kSessionInterface = QStringLiteral("org.freedesktop.Secret.Session");
const QString kPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// The service answers "/" where there is no object, for example when no prompt is needed or no
// collection carries an alias.
const QString kNoObject = QStringLiteral("/");
// Each stored secret is tagged as text, since write seals the value's UTF-8 bytes and read decodes
// them the same way.
const QString kContentType = QStringLiteral("text/plain");
// The methods called.
namespace method {
constexpr auto kPrompt = "Prompt";
constexpr auto kUnlock = "Unlock";
constexpr auto kSearchItems = "SearchItems";
constexpr auto kReadAlias = "ReadAlias";
constexpr auto kCreateCollection = "CreateCollection";
constexpr auto kGet = "Get";
constexpr auto kGetSecret = "GetSecret";
constexpr auto kCreateItem = "CreateItem";
constexpr auto kDelete = "Delete";
constexpr auto kOpenSession = "OpenSession";
}  // namespace method
const QString kDefaultAlias = QStringLiteral("default");
const QString kLockedProperty = QStringLiteral("Locked");

// The Secret structure, (oayays): the session it is sealed for, the algorithm's parameters, the
// value and its content type.
struct SecretStruct {
  QDBusObjectPath session;
  QByteArray parameters;
  QByteArray value;
  QString contentType;
};

QDBusArgument& operator<<(QDBusArgument& argument, const SecretStruct& secret) {
  argument.beginStructure();
  argument << secret.session << secret.parameters << secret.value << secret.contentType;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SecretStruct& secret) {
  argument.beginStructure();
  argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
  argument.endStructure();
  return argument;
}

}  // namespace
}  // namespace qor::client

// Q_DECLARE_METATYPE must appear at global scope, so the namespaces are closed around it and
// reopened after.
Q_DECLARE_METATYPE(qor::client::SecretStruct)

namespace qor::client {

namespace {

using StringMap = QMap<QString, QString>;

StorageFailure failure(const QString& what) { return StorageFailure{QStringLiteral("secure store: ") + what}; }

// A service that is not running gets a plain message; any other error carries the method's name
// and the bus's own message.
StorageFailure failureOf(const QString& method, const QDBusMessage& reply) {
  if (reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")) {
    return failure(QStringLiteral("no Secret Service runs on the session bus"));
  }
  return failure(method + QStringLiteral(": ") + reply.errorMessage());
}

// An empty path is treated like "/", since both mean no object.
bool isObject(const QDBusObjectPath& path) { return !path.path().isEmpty() && path.path() != kNoObject; }

// Follows one prompt's Completed signal while it lives.
class PromptWatch : public QObject {
  Q_OBJECT

 public:
  // connect returns false when the subscription cannot be made; _following records that, so the
  // destructor disconnects only what was connected.
  PromptWatch(QDBusConnection bus, QString prompt) : _bus(std::move(bus)), _prompt(std::move(prompt)) {
    _following = _bus.connect(kBusName, _prompt, kPromptInterface, QStringLiteral("Completed"), this,
                              SLOT(completed(bool, QDBusVariant)));
  }
  ~PromptWatch() override {
    if (_following) {
      _bus.disconnect(kBusName, _prompt, kPromptInterface, QStringLiteral("Completed"), this,
                      SLOT(completed(bool, QDBusVariant)));
    }
  }

  bool following() const { return _following; }
  bool dismissed() const { return _dismissed; }
  const QVariant& result() const { return _result; }

 Q_SIGNALS:
  void done();

 private Q_SLOTS:
  // dismissed is true when the user cancelled. result carries what the prompted action produced,
  // such as a new collection's path.
  void completed(bool dismissed, const QDBusVariant& result) {
    _dismissed = dismissed;
    _result = result.variant();
    Q_EMIT done();
  }

 private:
  QDBusConnection _bus;
  QString _prompt;
  bool _following = false;
  bool _dismissed = false;
  QVariant _result;
};

}  // namespace

// An open session; closed (without waiting for the answer) when it goes.
struct SecretServiceStore::Session {
  QDBusConnection bus;
  QDBusObjectPath path;
  SecretTransport transport;

  Session(QDBusConnection connection, QDBusObjectPath object, SecretTransport negotiated)
      : bus(std::move(connection)), path(std::move(object)), transport(std::move(negotiated)) {}
  // The moved-from session is left with an empty path, so its destructor sends no Close.
  Session(Session&& other) noexcept
      : bus(other.bus), path(std::exchange(other.path, {})), transport(std::move(other.transport)) {}
  Session& operator=(Session&& other) noexcept {
    if (this != &other) {
      // The current session is closed before the other's is taken, so the service-side session is
      // not left open.
      close();
      bus = other.bus;
      path = std::exchange(other.path, {});
      transport = std::move(other.transport);
    }
    return *this;
  }
  ~Session() { close(); }

  void close() {
    // Only a real session object gets a Close, sent without waiting for the reply.
    if (isObject(path)) {
      bus.send(QDBusMessage::createMethodCall(kBusName, path.path(), kSessionInterface, QStringLiteral("Close")));
    }
    path = {};
  }
};

namespace {

// Each argument is wrapped with QVariant::fromValue, so typed values go out with their registered
// D-Bus types. These include QDBusObjectPath, the attribute map and SecretStruct.
template <typename... Arguments>
QDBusMessage methodCall(const QString& path, const QString& interface, const char* method,
                        const Arguments&... arguments) {
  QDBusMessage message = QDBusMessage::createMethodCall(kBusName, path, interface, QString::fromLatin1(method));
  // Built here, outside the coroutines: GCC 12 rejects a braced list that lives across a co_await.
  message.setArguments(QVariantList{QVariant::fromValue(arguments)...});
  return message;
}

// One method call's reply, an error reply included.
QCoro::Task<QDBusMessage> send(QDBusConnection bus, QDBusMessage message) {
  // Error replies come back as messages too. That is why _openSession uses send: it can look at
  // the error name before deciding.
  const QDBusPendingCall pending = bus.asyncCall(message);
  co_return co_await pending;
}

// One method call's reply, or what went wrong.
QCoro::Task<StorageResult<QDBusMessage>> call(QDBusConnection bus, QDBusMessage message) {
  const QDBusMessage reply = co_await send(bus, message);
  // Any answer that is not a reply becomes a failure named after the called method, such as
  // "secure store: SearchItems: <message>".
  if (reply.type() != QDBusMessage::ReplyMessage) co_return std::unexpected(failureOf(message.member(), reply));
  co_return reply;
}

QVariantMap collectionProperties(const QString& label) {
  return {{QStringLiteral("org.freedesktop.Secret.Collection.Label"), label}};
}

QVariantMap itemProperties(const QString& label, const StringMap& attributes) {
  return {{QStringLiteral("org.freedesktop.Secret.Item.Label"), label},
          {QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(attributes)}};
}

QList<QDBusObjectPath> pathsIn(const QVariant& argument) {
  return qdbus_cast<QList<QDBusObjectPath>>(argument);
}

}  // namespace

SecretServiceStore::SecretServiceStore(Options options) : _options(std::move(options)) {
  // These registrations let SecretStruct and the string map be marshalled. They must come before
  // the first call that carries either one.
  qDBusRegisterMetaType<SecretStruct>();
  qDBusRegisterMetaType<StringMap>();
}

SecretServiceStore::Attributes SecretServiceStore::_attributesOf(const QString& key) const {
  // These attributes are how an item is found again. A key "token" searches for user=token,
  // server=<service> and type=plaintext, so entries under another service name do not match.
  return {{QStringLiteral("user"), key},
          {QStringLiteral("server"), _options.service},
          {QStringLiteral("type"), QStringLiteral("plaintext")}};
}

QCoro::Task<StorageResult<SecretServiceStore::Session>> SecretServiceStore::_openSession() {
  // offerEncrypted can itself fail; its message then becomes the failure and no call is made.
  auto transport = _options.plainTransport ? SecretTransport::plain() : SecretTransport::offerEncrypted();
  if (!transport) co_return std::unexpected(failure(transport.error()));
  const auto open = [this](const SecretTransport& offered) {
    return send(_options.bus, methodCall(kServicePath, kServiceInterface, method::kOpenSession, offered.algorithm(),
                                         QDBusVariant(offered.offer())));
  };
  QDBusMessage opened = co_await open(*transport);
  // The session is retried in plain only when the service rejects the algorithm as NotSupported
  // and plain was not already in use. Any other error goes on to the reply check below.
  if (opened.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NotSupported") && !_options.plainTransport) {
    // A service that speaks only "plain", the minimum every service offers.
    transport = SecretTransport::plain();
    opened = co_await open(*transport);
  }
  if (opened.type() != QDBusMessage::ReplyMessage) co_return std::unexpected(failureOf(QStringLiteral("OpenSession"), opened));
  const QVariantList answer = opened.arguments();
  // A good answer has two values: the service's output for the algorithm, and the new session's
  // path.
  if (answer.size() != 2) co_return std::unexpected(failure(QStringLiteral("OpenSession: an answer of the wrong shape")));
  // The Session is built before accept, so if accept fails its destructor still closes the
  // service-side session.
  Session session(_options.bus, answer[1].value<QDBusObjectPath>(), std::move(*transport));
  // accept takes the service's output and completes the transport, so it can then seal and open
  // values.
  if (const auto accepted = session.transport.accept(answer[0].value<QDBusVariant>().variant()); !accepted) {
    co_return std::unexpected(failure(accepted.error()));
  }
  co_return session;
}

QCoro::Task<StorageResult<QDBusObjectPath>> SecretServiceStore::_completePrompt(QDBusObjectPath prompt) {
  // No prompt is needed, and the caller gets "/" as the result.
  if (!isObject(prompt)) co_return QDBusObjectPath(kNoObject);
  PromptWatch watch(_options.bus, prompt.path());
  // The subscription is made before Prompt is called, so a Completed signal that arrives quickly
  // is not missed.
  if (!watch.following()) co_return std::unexpected(failure(QStringLiteral("could not follow the keyring's prompt")));
  // The prompt shows the service's own window (a password to unlock the keyring, say).
  const auto shown = co_await call(_options.bus, methodCall(prompt.path(), kPromptInterface, method::kPrompt, QString()));
  if (!shown) co_return std::unexpected(shown.error());
  // There is no time limit here; the coroutine waits as long as the user leaves the service's
  // window open.
  co_await qCoro(&watch, &PromptWatch::done);
  if (watch.dismissed()) co_return std::unexpected(failure(QStringLiteral("the keyring's prompt was dismissed")));
  // Only _defaultCollection uses this path, to get a collection made through a prompt. A result
  // that is not a path gives an empty path.
  co_return watch.result().value<QDBusObjectPath>();
}

QCoro::Task<StorageResult<void>> SecretServiceStore::_unlock(QList<QDBusObjectPath> objects) {
  // Unlock answers with the objects it unlocked without asking and a prompt for the rest; only the
  // prompt is used.
  const auto unlocked = co_await call(_options.bus, methodCall(kServicePath, kServiceInterface, method::kUnlock, objects));
  if (!unlocked) co_return std::unexpected(unlocked.error());
  // On a reply too short to hold a prompt, value(1) gives an empty path, which _completePrompt
  // treats as no prompt.
  const auto prompted = co_await _completePrompt(unlocked->arguments().value(1).value<QDBusObjectPath>());
  if (!prompted) co_return std::unexpected(prompted.error());
  co_return StorageResult<void>();
}

QCoro::Task<StorageResult<QList<QDBusObjectPath>>> SecretServiceStore::_unlockedItems(Attributes attributes) {
  const auto found = co_await call(_options.bus, methodCall(kServicePath, kServiceInterface, method::kSearchItems, attributes));
  if (!found) co_return std::unexpected(found.error());
  // SearchItems answers with two lists: unlocked matches first, locked ones second.
  QList<QDBusObjectPath> items = pathsIn(found->arguments().value(0));
  const QList<QDBusObjectPath> locked = pathsIn(found->arguments().value(1));
  if (!locked.isEmpty()) {
    if (const auto unlocked = co_await _unlock(locked); !unlocked) co_return std::unexpected(unlocked.error());
    // Once the unlock succeeds, the locked items join the list after the unlocked ones. read takes
    // the first item of this list, and remove goes through all of them.
    items += locked;
  }
  co_return items;
}

QCoro::Task<StorageResult<QDBusObjectPath>> SecretServiceStore::_defaultCollection() {
  const auto alias = co_await call(_options.bus, methodCall(kServicePath, kServiceInterface, method::kReadAlias, kDefaultAlias));
  if (!alias) co_return std::unexpected(alias.error());
  // When no collection carries the "default" alias, this gives "/" or an empty path, and a
  // collection is then created.
  QDBusObjectPath collection = alias->arguments().value(0).value<QDBusObjectPath>();
  if (!isObject(collection)) {
    // A new keyring without a default collection yet: the service asks the user for its password.
    const QVariantMap properties = collectionProperties(QStringLiteral("Default keyring"));
    // CreateCollection answers with either the new collection at once, or "/" together with a
    // prompt whose result is the collection.
    const auto created = co_await call(_options.bus, methodCall(kServicePath, kServiceInterface,
                                       method::kCreateCollection, properties, kDefaultAlias));
    if (!created) co_return std::unexpected(created.error());
    collection = created->arguments().value(0).value<QDBusObjectPath>();
    if (!isObject(collection)) {
      const auto prompted = co_await _completePrompt(created->arguments().value(1).value<QDBusObjectPath>());
      if (!prompted) co_return std::unexpected(prompted.error());
      collection = *prompted;
    }
    if (!isObject(collection)) co_return std::unexpected(failure(QStringLiteral("no default collection was made")));
  }
  // Properties.Get wraps the value in a variant, so Locked is unwrapped from a QDBusVariant before
  // it is read as a bool.
  const auto locked = co_await call(_options.bus, methodCall(collection.path(), kPropertiesInterface, method::kGet, kCollectionInterface, kLockedProperty));
  if (!locked) co_return std::unexpected(locked.error());
  if (locked->arguments().value(0).value<QDBusVariant>().variant().toBool()) {
    if (const auto unlocked = co_await _unlock(QList<QDBusObjectPath>(1, collection)); !unlocked) co_return std::unexpected(unlocked.error());
  }
  co_return collection;
}

QCoro::Task<StorageResult<std::optional<QString>>> SecretServiceStore::read(QString key) {
  const auto items = co_await _unlockedItems(_attributesOf(key));
  if (!items) co_return std::unexpected(items.error());
  // When no item matches, the value is absent, and no session is opened.
  if (items->isEmpty()) co_return std::optional<QString>();
  const auto session = co_await _openSession();
  if (!session) co_return std::unexpected(session.error());
  // GetSecret seals the value for the session passed here, so that session stays open until the
  // transport opens the value below.
  const auto answer = co_await call(_options.bus, methodCall(items->first().path(), kItemInterface, method::kGetSecret, session->path));
  if (!answer) co_return std::unexpected(answer.error());
  const auto secret = qdbus_cast<SecretStruct>(answer->arguments().value(0));
  // The negotiated transport undoes its own sealing, and the resulting bytes are read as UTF-8
  // text.
  const auto opened = session->transport.open(SealedSecret{.parameters = secret.parameters, .value = secret.value});
  if (!opened) co_return std::unexpected(failure(opened.error()));
  co_return std::optional<QString>(QString::fromUtf8(*opened));
}

QCoro::Task<StorageResult<void>> SecretServiceStore::write(QString key, QString value) {
  const auto collection = co_await _defaultCollection();
  if (!collection) co_return std::unexpected(collection.error());
  const auto session = co_await _openSession();
  if (!session) co_return std::unexpected(session.error());
  // The value is sealed for the session that the secret names below; the service unseals it with
  // that session.
  const auto sealed = session->transport.seal(value.toUtf8());
  if (!sealed) co_return std::unexpected(failure(sealed.error()));
  Attributes attributes = _attributesOf(key);
  // The schema name the app's entries have always carried, for the keyring's own tools.
  attributes.insert(QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain"));
  // The label is "<service>/<key>", so key "token" under service "svc" is labelled "svc/token".
  const QVariantMap properties = itemProperties(_options.service + u'/' + key, attributes);
  const SecretStruct secret{.session = session->path,
                            .parameters = sealed->parameters,
                            .value = sealed->value,
                            .contentType = kContentType};
  // With replace set to true, an item with the same attributes is overwritten instead of a second
  // one being added.
  const auto created = co_await call(_options.bus, methodCall(collection->path(), kCollectionInterface,
                                     method::kCreateItem, properties, secret, /*replace=*/true));
  if (!created) co_return std::unexpected(created.error());
  // An item path of "/" means the service asks through a prompt first. Only the prompt's success
  // matters here, not the path it returns.
  if (!isObject(created->arguments().value(0).value<QDBusObjectPath>())) {
    const auto prompted = co_await _completePrompt(created->arguments().value(1).value<QDBusObjectPath>());
    if (!prompted) co_return std::unexpected(prompted.error());
  }
  co_return StorageResult<void>();
}

QCoro::Task<StorageResult<void>> SecretServiceStore::remove(QString key) {
  const auto items = co_await _unlockedItems(_attributesOf(key));
  if (!items) co_return std::unexpected(items.error());
  // Matching items are deleted in order. The first failure stops the loop, and the items after it
  // stay in place.
  for (const QDBusObjectPath& item : *items) {
    const auto deleted = co_await call(_options.bus, methodCall(item.path(), kItemInterface, method::kDelete));
    if (!deleted) co_return std::unexpected(deleted.error());
    // Delete answers with a prompt path only, which is "/" when no prompt is needed.
    const auto prompted = co_await _completePrompt(deleted->arguments().value(0).value<QDBusObjectPath>());
    if (!prompted) co_return std::unexpected(prompted.error());
  }
  co_return StorageResult<void>();
}

// The platform's SecureStore under kSecureStoreService, with its other options left at their
// defaults.
std::shared_ptr<SecureStore> makeSystemSecureStore() {
  return std::make_shared<SecretServiceStore>(SecretServiceStore::Options{.service = kSecureStoreService});
}

}  // namespace qor::client

#include "secret_service_store.moc"
