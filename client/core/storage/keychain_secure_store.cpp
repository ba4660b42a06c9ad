/*
 * Implements SecureStore over QtKeychain jobs, one job per call, held on the coroutine's frame.
 * Each operation sets the key and runs the job through run() until finished fires. It then maps
 * the job's error: a missing entry reads as empty and removes as success, and any other error
 * becomes a StorageFailure carrying the job's message.
 */
#include "core/storage/keychain_secure_store.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace qor::client {

namespace {

// Runs a prepared job to its end on the event loop.
QCoro::Task<void> run(QKeychain::Job& job) {
  // The job lives on the caller's frame, so it must not delete itself when it finishes.
  job.setAutoDelete(false);
  // Never the plain-text fallback that QtKeychain offers for hosts without a keyring.
  job.setInsecureFallback(false);
  job.start();
  // This resumes once the job reports, whether it succeeded or failed; the caller then reads
  // job.error().
  co_await qCoro(&job, &QKeychain::Job::finished);
}

StorageFailure failureOf(const QKeychain::Job& job) {
  return StorageFailure{QStringLiteral("secure store: ") + job.errorString()};
}

}  // namespace

QCoro::Task<StorageResult<std::optional<QString>>> KeychainSecureStore::read(QString key) {
  QKeychain::ReadPasswordJob job(_service);
  job.setKey(key);
  co_await run(job);
  // Absence is not a failure, so callers can tell a key that was never stored from a keyring that
  // cannot be reached.
  if (job.error() == QKeychain::EntryNotFound) co_return std::optional<QString>();
  if (job.error() != QKeychain::NoError) co_return std::unexpected(failureOf(job));
  co_return std::optional<QString>(job.textData());
}

QCoro::Task<StorageResult<void>> KeychainSecureStore::write(QString key, QString value) {
  QKeychain::WritePasswordJob job(_service);
  job.setKey(key);
  job.setTextData(value);
  co_await run(job);
  if (job.error() != QKeychain::NoError) co_return std::unexpected(failureOf(job));
  co_return StorageResult<void>();
}

QCoro::Task<StorageResult<void>> KeychainSecureStore::remove(QString key) {
  QKeychain::DeletePasswordJob job(_service);
  job.setKey(key);
  co_await run(job);
  // Deleting a key that was never written counts as done.
  if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound) {
    co_return std::unexpected(failureOf(job));
  }
  co_return StorageResult<void>();
}

std::shared_ptr<SecureStore> makeSystemSecureStore() { return std::make_shared<KeychainSecureStore>(kSecureStoreService); }

}  // namespace qor::client
