#pragma once

#include <QHash>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>

// Failure of the secure credential store (locked, missing service, ...).
class MavuSecureStoreException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The secure credential store: texts by key. Every operation is asynchronous
// and fails with MavuSecureStoreException.
class MavuSecureStore {
 public:
  virtual ~MavuSecureStore() = default;

  // The stored text, or nothing when the key is not set.
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  virtual QCoro::Task<void> write(QString key, QString value) = 0;
  // Removing a key that is not set succeeds.
  virtual QCoro::Task<void> remove(QString key) = 0;
};

// In-memory store for tests and for runs without a keyring. A failure can be
// switched on to exercise callers' error paths.
class MavuMemorySecureStore : public MavuSecureStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;

  // When set, every operation fails with this message.
  void setFailure(std::optional<QString> message) { _failure = std::move(message); }
  const QHash<QString, QString>& values() const { return _values; }

 private:
  void throwIfFailing() const;

  QHash<QString, QString> _values;
  std::optional<QString> _failure;
};
