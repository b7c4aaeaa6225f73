#include "services/gateway/mavu_keychain_store.h"

#include <qt6keychain/keychain.h>

#include <QCoro/QCoroSignal>

#include <memory>

namespace {

// Runs a job to its end; the job is owned here, not auto-deleted.
QCoro::Task<void> run(QKeychain::Job& job) {
  job.setAutoDelete(false);
  job.setInsecureFallback(false);
  job.start();
  co_await qCoro(&job, &QKeychain::Job::finished);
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
  co_await run(*job);
  if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
  if (job->error() != QKeychain::NoError) fail(QStringLiteral("read"), *job);
  co_return job->textData();
}

QCoro::Task<void> MavuKeychainStore::write(QString key, QString value) {
  auto job = std::make_unique<QKeychain::WritePasswordJob>(_service);
  job->setKey(key);
  job->setTextData(value);
  co_await run(*job);
  if (job->error() != QKeychain::NoError) fail(QStringLiteral("write"), *job);
}

QCoro::Task<void> MavuKeychainStore::remove(QString key) {
  auto job = std::make_unique<QKeychain::DeletePasswordJob>(_service);
  job->setKey(key);
  co_await run(*job);
  if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
    fail(QStringLiteral("delete"), *job);
  }
}
