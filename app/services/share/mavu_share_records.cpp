/*
 * Turns loosely typed JSON objects from the service into plain records. Reading never reports an
 * error: a field that is missing or of the wrong type takes its default, so callers must check the
 * fields they depend on.
 */
#include "services/share/mavu_share_records.h"

#include "services/gateway/mavu_json.h"

namespace {

// Beyond the year 9999 a time is no time.
constexpr qint64 kNoTimeFrom = 253402300800;

// A value of another type is not converted: the number 42 gives an empty string.
QString text(const QJsonObject& item, QLatin1String key) {
  const QJsonValue value = item.value(key);
  return value.isString() ? value.toString() : QString();
}

}  // namespace

MavuShareEntry MavuShareEntry::read(const QJsonObject& item) {
  MavuShareEntry entry;
  entry.id = mavuValueText(item.value(QLatin1String("id")));
  entry.mode = text(item, QLatin1String("mode"));
  // Only a JSON true counts; 1 or "true" leaves it false.
  entry.isSelf = item.value(QLatin1String("is_self")) == QJsonValue(true);
  entry.status = text(item, QLatin1String("status"));
  entry.filename = text(item, QLatin1String("filename"));
  entry.bytes = mavuJsonWhole(item.value(QLatin1String("bytes"))).value_or(0);
  const std::optional<qint64> expires = mavuJsonWhole(item.value(QLatin1String("expires_at")));
  // Zero, negative and too large values leave expiresAt unset. 253402300799, the last second of
  // the year 9999, is still accepted.
  if (expires && *expires > 0 && *expires < kNoTimeFrom) entry.expiresAt = expires;
  entry.sender = mavuValueText(item.value(QLatin1String("sender")));
  entry.firstName = text(item, QLatin1String("user_firstname"));
  entry.lastName = text(item, QLatin1String("user_lastname"));
  entry.login = text(item, QLatin1String("user_name"));
  return entry;
}

MavuShareRecipient MavuShareRecipient::read(const QJsonObject& item) {
  MavuShareRecipient recipient;
  recipient.userId = mavuValueText(item.value(QLatin1String("user_id")));
  recipient.firstName = text(item, QLatin1String("user_firstname"));
  recipient.lastName = text(item, QLatin1String("user_lastname"));
  recipient.login = text(item, QLatin1String("user_name"));
  recipient.picture = text(item, QLatin1String("user_picture"));
  return recipient;
}
