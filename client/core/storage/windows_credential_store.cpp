/*
 * Keeps secrets as generic credentials in the Windows Credential Manager, one per key, named by
 * targetName and holding the value's UTF-8 bytes. Each call runs synchronously inside its
 * coroutine; a missing credential is an empty read or a successful removal, while any other
 * Windows error becomes a StorageFailure carrying the step and the system's message.
 */
#include "core/storage/windows_credential_store.h"

#include <windows.h>
// After windows.h, whose definitions it needs.
#include <wincred.h>

#include <iterator>
#include <memory>

namespace qor::client {

namespace {

// Deleter for the unique_ptr in read, so the buffer CredReadW allocates is released with CredFree
// on every path out.
struct CredentialFree {
  void operator()(CREDENTIALW* credential) const { ::CredFree(credential); }
};

StorageFailure failure(const char* step, DWORD code) {
  wchar_t text[512];
  const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, static_cast<DWORD>(std::size(text)), nullptr);
  // System message texts end with a line break, which trimmed() removes; when FormatMessageW finds
  // no text it returns 0 and the description is empty. Code 5 appears as "(0x5)" at the end.
  const QString description = QString::fromWCharArray(text, static_cast<qsizetype>(length)).trimmed();
  return StorageFailure{QStringLiteral("secure store: %1: %2 (0x%3)")
                            .arg(QLatin1String(step), description, QString::number(code, 16))};
}

std::wstring wide(const QString& text) { return text.toStdWString(); }

}  // namespace

// The credential calls return at once (no prompt, no network), so they run right here.
QCoro::Task<StorageResult<std::optional<QString>>> WindowsCredentialStore::read(QString key) {
  CREDENTIALW* found = nullptr;
  // The temporary wide string lives until the end of this statement, so its c_str() stays valid
  // for the call.
  if (!::CredReadW(wide(targetName(key)).c_str(), CRED_TYPE_GENERIC, 0, &found)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_NOT_FOUND) co_return std::optional<QString>();
    co_return std::unexpected(failure("CredReadW", code));
  }
  const std::unique_ptr<CREDENTIALW, CredentialFree> credential(found);
  // The blob carries no terminator, so exactly CredentialBlobSize bytes are decoded.
  co_return std::optional<QString>(QString::fromUtf8(reinterpret_cast<const char*>(credential->CredentialBlob),
                                                     static_cast<qsizetype>(credential->CredentialBlobSize)));
}

QCoro::Task<StorageResult<void>> WindowsCredentialStore::write(QString key, QString value) {
  // Named locals rather than temporaries, because the credential below points into their buffers
  // until CredWriteW returns.
  std::wstring target = wide(targetName(key));
  std::wstring user = wide(_service);
  QByteArray secret = value.toUtf8();
  // Checked on the UTF-8 size, so a value with fewer characters than the limit can still be
  // refused when its characters take several bytes.
  if (secret.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE) {
    co_return std::unexpected(StorageFailure{QStringLiteral("secure store: the value of %1 is longer than %2 bytes")
                                                 .arg(key)
                                                 .arg(CRED_MAX_CREDENTIAL_BLOB_SIZE)});
  }
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.UserName = user.data();
  credential.CredentialBlob = reinterpret_cast<BYTE*>(secret.data());
  credential.CredentialBlobSize = static_cast<DWORD>(secret.size());
  // This user on this machine only: never carried to other machines with a roaming profile.
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  const bool written = ::CredWriteW(&credential, 0) != FALSE;
  // The error code is taken before SecureZeroMemory runs, so no later call can replace it.
  const DWORD code = written ? ERROR_SUCCESS : ::GetLastError();
  // The plain copy goes as soon as it is not needed.
  ::SecureZeroMemory(secret.data(), static_cast<SIZE_T>(secret.size()));
  if (!written) co_return std::unexpected(failure("CredWriteW", code));
  co_return StorageResult<void>();
}

QCoro::Task<StorageResult<void>> WindowsCredentialStore::remove(QString key) {
  // Deleting a key that was never stored counts as success.
  if (!::CredDeleteW(wide(targetName(key)).c_str(), CRED_TYPE_GENERIC, 0) && ::GetLastError() != ERROR_NOT_FOUND) {
    co_return std::unexpected(failure("CredDeleteW", ::GetLastError()));
  }
  co_return StorageResult<void>();
}

std::shared_ptr<SecureStore> makeSystemSecureStore() { return std::make_shared<WindowsCredentialStore>(kSecureStoreService); }

}  // namespace qor::client
