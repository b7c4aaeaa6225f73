/*
 * Turns the gateway's loosely typed JSON for a chat into one typed record. Each reader tries
 * several key names and accepts numbers or texts, falling back to none, zero or empty rather than
 * failing. The source object is kept in the record, so a later partial answer can be laid over it
 * and the whole read again. Derived fields thus come from a single reading of one object.
 */
#include "services/messenger/mavu_chat_list_record.h"

#include <QDateTime>
#include <QUrl>
#include <QVariant>

#include <limits>

#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_json.h"
#include "services/messenger/mavu_chat_message_presentation.h"

using mavu::operations::parseInteger;
using mavu::operations::textForm;

namespace {

// Seconds up to here, milliseconds above.
constexpr qint64 kLargestSeconds = 9'999'999'999LL;
// The representable range of dates, in milliseconds either side of 1970.
constexpr qint64 kLargestMilliseconds = 8'640'000'000'000'000LL;

// Null counts as missing, but an empty text or zero counts as found and stops the search.
std::optional<QJsonValue> firstNonNull(const QJsonObject& record,
                                       std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const auto it = record.constFind(QLatin1String(key));
    if (it != record.constEnd() && !it->isUndefined() && !it->isNull()) return *it;
  }
  return std::nullopt;
}

// A number of seconds (up to kLargestSeconds) or milliseconds, in range.
std::optional<qint64> millisecondsOfNumber(qint64 number) {
  qint64 ms = number;
  // 1700000000 is taken as seconds and becomes 1700000000000; 10000000000 is above the limit and
  // stays as milliseconds, a day in April 1970. Negative numbers are all taken as seconds.
  if (number <= kLargestSeconds) {
    // Seconds that would overflow as milliseconds have no date either.
    if (number < -kLargestMilliseconds / 1000) return std::nullopt;
    ms = number * 1000;
  }
  if (ms > kLargestMilliseconds || ms < -kLargestMilliseconds) return std::nullopt;
  return ms;
}

// The instant of a whole number, a number text or a date text; none for a
// real (even 12.0), an unparsable text or no time at all. A date text without
// an offset is local time.
std::optional<qint64> instantOf(const QJsonValue& value) {
  if (value.isDouble()) {
    const QVariant number = value.toVariant();
    if (number.typeId() != QMetaType::LongLong) return std::nullopt;
    return millisecondsOfNumber(number.toLongLong());
  }
  const QString text = textForm(value).trimmed();
  if (text.isEmpty()) return std::nullopt;
  // Number texts are tried before dates, so a text of digits means the same as the bare number.
  // The date formats follow in turn, and the first that parses wins.
  if (const auto number = parseInteger(text)) return millisecondsOfNumber(*number);
  QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!parsed.isValid())
    parsed = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  if (!parsed.isValid()) parsed = QDateTime::fromString(text, Qt::RFC2822Date);
  if (!parsed.isValid()) return std::nullopt;
  return parsed.toMSecsSinceEpoch();
}

// The label's value: the last message's own time, else the record's.
std::optional<qint64> timeOf(const QJsonObject& record, const QJsonValue& last) {
  std::optional<QJsonValue> value;
  // The record's own "time" is used only when the last message is not an object. The first value
  // found decides: if it cannot be parsed, no other key is tried.
  if (last.isObject()) {
    value = firstNonNull(last.toObject(), {"time", "created_at"});
    if (!value) value = firstNonNull(record, {"updated_at"});
  } else {
    value = firstNonNull(record, {"updated_at", "time"});
  }
  return value ? instantOf(*value) : std::nullopt;
}

// Gives the trimmed text rather than the number, and only for a positive whole number: "0", "-3"
// and "abc" give none.
std::optional<QString> dialogIdOf(const QJsonObject& record) {
  const QString text = textForm(record.value(QLatin1String("conversation_id"))).trimmed();
  const auto number = parseInteger(text);
  if (!number || *number <= 0) return std::nullopt;
  return text;
}

qint64 historyHeadOf(const QJsonObject& record) {
  std::optional<QJsonValue> head = firstNonNull(record, {"history_head_id", "last_message_id"});
  // The last message's own id is looked at only when the record carries neither head key. Zero
  // stands for no known head.
  if (!head) {
    const QJsonValue last = record.value(QLatin1String("last_message"));
    if (last.isObject()) head = firstNonNull(last.toObject(), {"message_id"});
  }
  if (!head) return 0;
  return parseInteger(textForm(*head).trimmed()).value_or(0);
}

// An explicit count wins over the seen flag, which can only tell one unread from none.
int unreadOf(const QJsonObject& record) {
  const auto value = firstNonNull(
      record, {"unread_count", "unread_messages_count", "unread", "messages_unread_count"});
  if (!value) {
    const QJsonValue seen = record.value(QLatin1String("seen"));
    if ((seen.isBool() && !seen.toBool()) || textForm(seen) == QLatin1String("0")) return 1;
    return 0;
  }
  if (value->isBool()) return value->toBool() ? 1 : 0;
  const auto number = parseInteger(textForm(*value).trimmed());
  if (!number) return 0;
  // Clamped before narrowing to int: 3000000000 becomes 2147483647 and -5 becomes 0.
  return static_cast<int>(qBound<qint64>(0, *number, qint64(std::numeric_limits<int>::max())));
}

}  // namespace

// Gives an https address: an absolute one unchanged, or a relative path joined to the site's host.
// Anything else gives an empty text.
QString mavuChatListPicture(const QJsonObject& map, const QString& siteHost) {
  QString text = textForm(map.value(QLatin1String("picture"))).trimmed();
  if (text.isEmpty()) text = textForm(map.value(QLatin1String("user_picture"))).trimmed();
  if (text.isEmpty()) return {};
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid()) return {};
  if (url.scheme() == QLatin1String("https")) return url.host().isEmpty() ? QString() : text;
  // Refuses other schemes, "//host/x", which would name a host of its own, and texts with "..",
  // which could climb out of their path.
  if (!url.scheme().isEmpty() || text.startsWith(QLatin1String("//")) ||
      text.contains(QLatin1String(".."))) {
    return {};
  }
  // "/uploads/a.jpg" and "uploads/a.jpg" both give one slash after the host.
  qsizetype start = 0;
  while (start < text.size() && text.at(start) == QLatin1Char('/')) ++start;
  return QStringLiteral("https://") + siteHost + QLatin1Char('/') + text.mid(start);
}

MavuChatListRecord MavuChatListRecord::read(const QJsonObject& map, Kind kind,
                                            const QString& siteHost) {
  MavuChatListRecord record;
  record.kind = kind;
  record.stored = map;
  record.conversationId = textForm(map.value(QLatin1String("conversation_id")));
  record.dialogId = dialogIdOf(map);
  record.userId = textForm(map.value(QLatin1String("user_id")));
  // Only a conversation may name its peer under the other keys; for other kinds a missing user_id
  // leaves the recipient unset.
  const auto recipient = kind == Kind::conversation
                             ? firstNonNull(map, {"user_id", "recipient_id", "to_user_id"})
                             : firstNonNull(map, {"user_id"});
  if (recipient) record.recipientId = textForm(*recipient);
  record.historyHead = historyHeadOf(map);
  record.unread = unreadOf(map);
  record.name = displayName(map);
  record.userName = textForm(map.value(QLatin1String("user_name")));
  record.nameList = textForm(map.value(QLatin1String("name_list")));
  record.picture = mavuChatListPicture(map, siteHost);
  const auto last = map.constFind(QLatin1String("last_message"));
  // A missing key leaves lastMessage at its default, while a present null or number is marked as
  // other.
  if (last != map.constEnd()) {
    if (last->isObject()) {
      const QJsonObject message = last->toObject();
      record.lastMessage = LastMessage::map;
      record.lastBody = MavuMessengerPlus::body(message);
      record.lastVoice = !textForm(message.value(QLatin1String("voice_note"))).isEmpty();
    } else if (last->isString()) {
      record.lastMessage = LastMessage::text;
      record.lastBody = last->toString();
    } else {
      record.lastMessage = LastMessage::other;
    }
  }
  record.timeMs = timeOf(map, map.value(QLatin1String("last_message")));
  const QJsonValue online = map.value(QLatin1String("user_is_online"));
  record.online = (online.isBool() && online.toBool()) || textForm(online) == QLatin1String("1");
  return record;
}

QList<MavuChatListRecord> MavuChatListRecord::readAll(const QList<QJsonObject>& maps, Kind kind,
                                                      const QString& siteHost) {
  QList<MavuChatListRecord> records;
  records.reserve(maps.size());
  for (const QJsonObject& map : maps) records.append(read(map, kind, siteHost));
  return records;
}

MavuChatListRecord MavuChatListRecord::overlaid(const MavuChatListRecord& base,
                                                const MavuChatListRecord& over,
                                                const QString& siteHost) {
  // The merge is by top-level key: values in over win, nulls included, and a nested last_message
  // is replaced whole. If over holds only unread_count 0, the name and picture stay and unread
  // becomes 0.
  QJsonObject combined = base.stored;
  for (auto it = over.stored.constBegin(); it != over.stored.constEnd(); ++it) {
    combined.insert(it.key(), it.value());
  }
  // Read anew instead of patched, so fields that depend on several keys, such as the time, agree
  // with the merged object. The kind stays the base's.
  return read(combined, base.kind, siteHost);
}
