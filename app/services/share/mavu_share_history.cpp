/*
 * Keeps the list of saved downloads as one JSON array under each store key. Reading gives every
 * record its own JSON text and writing joins those texts again, so members this code does not know
 * survive a rewrite. `record` reads, changes and writes the list, while `removeAt` writes back the
 * list its caller passes. Neither locks the key, so changes to one key must run one after another.
 */
#include "services/share/mavu_share_history.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "services/gateway/mavu_json.h"
#include "services/gateway/mavu_secure_store.h"

namespace {

// Exclusive upper bound for `savedAt`: 253402300799999 is still valid.
constexpr qint64 kNoTimeFromMs = 253402300800000;

MavuShareHistoryRecord fromStored(const MavuOrderedObject& object) {
  MavuShareHistoryRecord record;
  record.json = object.toJson();
  const QJsonValue name = object.value(QStringLiteral("name"));
  const std::optional<qint64> size = mavuJsonInteger(object.value(QStringLiteral("size")));
  const std::optional<qint64> savedAt = mavuJsonInteger(object.value(QStringLiteral("savedAt")));
  // Taken over as text and not part of the validity test below.
  record.transferId = mavuValueText(object.value(QStringLiteral("transferId")));
  record.name = name.toString();
  record.size = size.value_or(0);
  record.savedAt = savedAt.value_or(0);
  // The fallbacks above, such as size 0 for a missing size, can be told from stored values only by
  // this flag.
  record.valid = name.isString() && size && savedAt && *savedAt >= 0 && *savedAt < kNoTimeFromMs;
  return record;
}

}  // namespace

std::optional<QString> MavuShareHistory::key(const QString& siteName, const QString& sender) {
  const std::optional<qint64> id = mavuWholeText(sender);
  if (!id || *id < 1) return std::nullopt;
  // Built from the parsed number rather than the sender's text, so one id gives one key.
  return QStringLiteral("mavu_share_downloads_") + siteName + QLatin1Char('_') +
         QString::number(*id);
}

MavuShareHistoryRecord MavuShareHistory::make(const QString& transferId, const QString& name,
                                              qint64 size, qint64 savedAtMs) {
  // Transfer "t1" of "a.txt" with size 12 saved at 1000 gets the text
  // {"transferId":"t1","name":"a.txt","size":12,"savedAt":1000}.
  MavuShareHistoryRecord record{transferId, name, size, savedAtMs, true, {}};
  // Written by hand: the members keep their documented order.
  record.json = "{\"transferId\":" + mavuEncodeJsonValue(transferId) +
                ",\"name\":" + mavuEncodeJsonValue(name) + ",\"size\":" + QByteArray::number(size) +
                ",\"savedAt\":" + QByteArray::number(savedAtMs) + '}';
  return record;
}

QByteArray MavuShareHistory::encode(const QList<MavuShareHistoryRecord>& records) {
  // No records give "[]". Each record needs its `json` filled: an empty one among others leaves
  // stray commas, and the next read finds the value unreadable.
  QByteArray text = "[";
  for (qsizetype i = 0; i < records.size(); ++i) {
    if (i > 0) text += ',';
    text += records[i].json;
  }
  return text + ']';
}

QCoro::Task<MavuShareHistory::Stored> MavuShareHistory::read(QString key) {
  const std::optional<QString> value = co_await _store.read(key);
  Stored stored;
  if (!value) co_return stored;
  const QByteArray text = value->toUtf8();
  QJsonParseError error{};
  // This parse only judges the text and its outer type; the records are not taken from it, because
  // QJsonObject sorts members by key.
  const QJsonDocument document = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError) {
    stored.unreadable = true;
    co_return stored;
  }
  // Valid JSON of another type reads as an empty list without being flagged as unreadable.
  if (!document.isArray()) co_return stored;
  // Read inside a wrapper object: that reader keeps each object's key order.
  const std::optional<MavuOrderedObject> wrapped =
      MavuOrderedObject::fromJson("{\"records\":" + text + '}');
  if (!wrapped) co_return stored;
  for (const MavuOrderedObject& object : wrapped->objects(QStringLiteral("records"))) {
    stored.records.append(fromStored(object));
  }
  co_return stored;
}

QCoro::Task<void> MavuShareHistory::record(QString key, QString transferId, QString name,
                                           qint64 size, qint64 savedAtMs) {
  try {
    // If this read throws, the write is skipped, so a passing store failure does not replace the
    // list with a single record.
    const Stored stored = co_await read(key);
    QList<MavuShareHistoryRecord> records{make(transferId, name, size, savedAtMs)};
    // Room is left for the new record: of 30 stored ones the first 29 stay and the oldest drops
    // out. Entries are not merged, so a file saved twice is listed twice.
    records.append(stored.records.mid(0, kMaxRecords - 1));
    co_await _store.write(key, QString::fromUtf8(encode(records)));
  } catch (const std::exception&) {
    // A history that cannot be kept never fails the save it records.
  }
}

QCoro::Task<void> MavuShareHistory::removeAt(QString key, QList<MavuShareHistoryRecord> records,
                                             qsizetype index) {
  // The list is this call's own copy. An index out of range removes nothing, and the list is
  // written back unchanged.
  if (index >= 0 && index < records.size()) records.removeAt(index);
  if (records.isEmpty()) {
    co_await _store.remove(key);
  } else {
    co_await _store.write(key, QString::fromUtf8(encode(records)));
  }
}

QCoro::Task<void> MavuShareHistory::clear(QString key) { co_await _store.remove(key); }
