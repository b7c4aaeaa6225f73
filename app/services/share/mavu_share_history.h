// Which of the user's own stored files this device downloaded and saved: a
// short list per account and service host in the secure credential store,
// newest first. It is never sent anywhere.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class MavuSecureStore;

struct MavuShareHistoryRecord {
  QString transferId;
  QString name;
  qint64 size = 0;
  qint64 savedAt = 0;  // Unix milliseconds
  // Shown only when valid; an invalid one is kept as stored.
  bool valid = false;
  // The record's JSON text, members in their stored order.
  QByteArray json;
};

class MavuShareHistory {
 public:
  static constexpr int kMaxRecords = 30;

  // The secure store must outlive the tasks this object returns.
  explicit MavuShareHistory(MavuSecureStore& store) : _store(store) {}

  // "mavu_share_downloads_" + the service host + "_" + the user id; none
  // for a sender that is not a user id of at least 1.
  static std::optional<QString> key(const QString& siteName, const QString& sender);

  struct Stored {
    QList<MavuShareHistoryRecord> records;
    // The stored value was not a JSON text: read as empty, and the next
    // record replaces it.
    bool unreadable = false;
  };
  // Fails with MavuSecureStoreException when the store cannot be read.
  QCoro::Task<Stored> read(QString key);
  // Puts a record of a saved own file first, keeping at most 30; never fails.
  QCoro::Task<void> record(QString key, QString transferId, QString name, qint64 size,
                           qint64 savedAtMs);
  // Writes `records` without the one at `index` (the key goes when none
  // remain). Fails with MavuSecureStoreException.
  QCoro::Task<void> removeAt(QString key, QList<MavuShareHistoryRecord> records, qsizetype index);
  QCoro::Task<void> clear(QString key);

  // A JSON array text of the records' own texts, in order.
  static QByteArray encode(const QList<MavuShareHistoryRecord>& records);
  static MavuShareHistoryRecord make(const QString& transferId, const QString& name, qint64 size,
                                     qint64 savedAtMs);

 private:
  MavuSecureStore& _store;
};
