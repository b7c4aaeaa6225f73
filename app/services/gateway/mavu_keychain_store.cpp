/*
 * Each operation builds one QtKeychain job for the service, hands it to run() and suspends until
 * the job has finished. Only then does it look at the job's error code. A missing entry is a
 * normal outcome for read and remove, while other errors go through fail() and reach the awaiting
 * caller as MavuSecureStoreException.
 */
#include "services/gateway/mavu_keychain_store.h"
#include "base/mavu_signal_wait.h"

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

// Runs a job to its end; the job is owned here, not auto-deleted.
QCoro::Task<void> run(QKeychain::Job& job) {
  // The callers read error() and the text after the finish and free the job through their
  // unique_ptr, so a job that deleted itself would be freed twice.
  job.setAutoDelete(false);
  job.setInsecureFallback(false);
  job.start();
  auto pending = mavuSignalOrGone(&job, &QKeychain::Job::finished);
  co_await std::move(pending);
}

[[noreturn]] void fail(const QString& action, const QKeychain::Job& job) {
  throw MavuSecureStoreException(
      QStringLiteral("Keychain %1 failed: %2").arg(action, job.errorString()).toStdString());
}

}  // namespace

MavuKeychainStore::MavuKeychainStore(QString service) : _service(std::move(service)) {}

QCoro::Task<std::optional<QString>> MavuKeychainStore::read(QString key) {
  auto job = std::make_unique<QKeychain::ReadPasswordJob>(_service);
  job->setKey(key);
  auto pending = run(*job);
  co_await std::move(pending);
  if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
  if (job->error() != QKeychain::NoError) fail(QStringLiteral("read"), *job);
  co_return job->textData();
}

QCoro::Task<void> MavuKeychainStore::write(QString key, QString value) {
  auto job = std::make_unique<QKeychain::WritePasswordJob>(_service);
  job->setKey(key);
  job->setTextData(value);
  auto pending = run(*job);
  co_await std::move(pending);
  if (job->error() != QKeychain::NoError) fail(QStringLiteral("write"), *job);
}

QCoro::Task<void> MavuKeychainStore::remove(QString key) {
  auto job = std::make_unique<QKeychain::DeletePasswordJob>(_service);
  job->setKey(key);
  auto pending = run(*job);
  co_await std::move(pending);
  // A key that is already absent leaves the wanted state, so it is no error.
  if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
    fail(QStringLiteral("delete"), *job);
  }
}
