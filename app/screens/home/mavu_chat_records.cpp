#include "screens/home/mavu_chat_records.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>
#include <QtCore/QUrl>

#include "l10n/mavu_text.h"
#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_json.h"

using mavu::operations::parseInteger;
using mavu::operations::textForm;

namespace {

// Seconds up to here, milliseconds above.
constexpr qint64 kLargestSeconds = 9'999'999'999LL;
// The representable range of dates, in milliseconds either side of 1970.
constexpr qint64 kLargestMilliseconds = 8'640'000'000'000'000LL;

std::optional<QJsonValue> firstPresent(const QJsonObject& record,
                                       std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const auto it = record.constFind(QLatin1String(key));
    if (it != record.constEnd() && !it->isUndefined() && !it->isNull()) return *it;
  }
  return std::nullopt;
}

// In `zone`: a zone's own transition table, read once, where a local-time
// conversion would have the C library look at the zone file again each time.
// A number of seconds (up to kLargestSeconds) or milliseconds, in range.
std::optional<qint64> millisecondsOfNumber(qint64 number) {
  qint64 ms = number;
  if (number <= kLargestSeconds) {
    // Seconds that would overflow as milliseconds have no date either.
    if (number < -kLargestMilliseconds / 1000) return std::nullopt;
    ms = number * 1000;
  }
  if (ms > kLargestMilliseconds || ms < -kLargestMilliseconds) return std::nullopt;
  return ms;
}

// The instant of a value given as a whole number or a number text; none for
// a real (even 12.0), a date text or no time at all.
std::optional<qint64> millisecondsOf(const QJsonValue& value) {
  if (value.isDouble()) {
    const QVariant number = value.toVariant();
    if (number.typeId() != QMetaType::LongLong) return std::nullopt;
    return millisecondsOfNumber(number.toLongLong());
  }
  if (!value.isString()) return std::nullopt;
  const auto number = parseInteger(value.toString().trimmed());
  return number ? millisecondsOfNumber(*number) : std::nullopt;
}

QDateTime momentOf(const QJsonValue& value, const QTimeZone& zone) {
  // A real reads as no number and no date text.
  if (value.isDouble()) {
    const std::optional<qint64> ms = millisecondsOf(value);
    return ms ? QDateTime::fromMSecsSinceEpoch(*ms, zone) : QDateTime();
  }
  const QString text = textForm(value).trimmed();
  if (text.isEmpty()) return {};
  if (const auto number = parseInteger(text)) {
    const std::optional<qint64> ms = millisecondsOfNumber(*number);
    return ms ? QDateTime::fromMSecsSinceEpoch(*ms, zone) : QDateTime();
  }
  QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!parsed.isValid())
    parsed = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  if (!parsed.isValid()) parsed = QDateTime::fromString(text, Qt::RFC2822Date);
  return parsed.isValid() ? parsed.toTimeZone(zone) : QDateTime();
}

// The text before its first line break, trimmed (no split into a list).
QString firstLine(const QString& text) {
  const qsizetype end = text.indexOf(QLatin1Char('\n'));
  // Trimming a whole text keeps its buffer when nothing is trimmed.
  return end < 0 ? text.trimmed() : QStringView(text).left(end).trimmed().toString();
}

}  // namespace

std::optional<QString> mavuDialogId(const QJsonObject& record) {
  const QString text = textForm(record.value(QLatin1String("conversation_id"))).trimmed();
  const auto number = parseInteger(text);
  if (!number || *number <= 0) return std::nullopt;
  return text;
}

qint64 mavuHistoryHead(const QJsonObject& record) {
  std::optional<QJsonValue> head = firstPresent(record, {"history_head_id", "last_message_id"});
  if (!head) {
    const QJsonValue last = record.value(QLatin1String("last_message"));
    if (last.isObject()) head = firstPresent(last.toObject(), {"message_id"});
  }
  if (!head) return 0;
  return parseInteger(textForm(*head).trimmed()).value_or(0);
}

std::optional<QString> mavuRecipientId(const QJsonObject& record, bool conversation) {
  const auto value = conversation ? firstPresent(record, {"user_id", "recipient_id", "to_user_id"})
                                  : firstPresent(record, {"user_id"});
  if (!value) return std::nullopt;
  return textForm(*value);
}

int mavuUnread(const QJsonObject& record) {
  const auto value = firstPresent(
      record, {"unread_count", "unread_messages_count", "unread", "messages_unread_count"});
  if (!value) {
    const QJsonValue seen = record.value(QLatin1String("seen"));
    if ((seen.isBool() && !seen.toBool()) || textForm(seen) == QLatin1String("0")) return 1;
    return 0;
  }
  if (value->isBool()) return value->toBool() ? 1 : 0;
  const auto number = parseInteger(textForm(*value).trimmed());
  if (!number) return 0;
  return static_cast<int>(qBound<qint64>(0, *number, qint64(std::numeric_limits<int>::max())));
}

QString mavuSafePicture(const QJsonObject& record, const QString& siteHost) {
  QString text = textForm(record.value(QLatin1String("picture"))).trimmed();
  if (text.isEmpty()) text = textForm(record.value(QLatin1String("user_picture"))).trimmed();
  if (text.isEmpty()) return {};
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid()) return {};
  if (url.scheme() == QLatin1String("https")) return url.host().isEmpty() ? QString() : text;
  if (!url.scheme().isEmpty() || text.startsWith(QLatin1String("//")) ||
      text.contains(QLatin1String(".."))) {
    return {};
  }
  qsizetype start = 0;
  while (start < text.size() && text.at(start) == QLatin1Char('/')) ++start;
  return QStringLiteral("https://") + siteHost + QLatin1Char('/') + text.mid(start);
}

bool mavuIsOnline(const QHash<QString, QJsonValue>& online, const QJsonObject& record) {
  return mavuIsOnline(online, textForm(record.value(QLatin1String("user_id"))));
}

bool mavuIsOnline(const QHash<QString, QJsonValue>& online, const QString& userId) {
  const auto it = online.constFind(userId);
  if (it == online.constEnd()) return false;
  return (it->isBool() && it->toBool()) || textForm(*it) == QLatin1String("1");
}

QString mavuPlainBody(const QJsonObject& message) {
  for (const char* key : {"text", "message", "body", "content"}) {
    const QJsonValue value = message.value(QLatin1String(key));
    if (value.isString()) return firstLine(value.toString());
  }
  return {};
}

QString mavuChatOneLine(QString text) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  return text.replace(blanks, QStringLiteral(" "));
}

MavuPreviewLine mavuChatPreview(const QJsonObject& record, const MavuChatStoreSlots& store) {
  const QJsonValue last = record.value(QLatin1String("last_message"));
  QString body;
  bool voice = false;
  if (last.isObject()) {
    const QJsonObject message = last.toObject();
    body = store.body ? store.body(message) : mavuPlainBody(message);
    voice = !textForm(message.value(QLatin1String("voice_note"))).isEmpty();
  } else if (last.isString()) {
    body = last.toString();
  }
  MavuPreviewLine line;
  if (store.preview) {
    line = store.preview(body, voice);
    // A message of several lines previews on one.
    if (line.text.contains(QLatin1Char('\n'))) line.text = mavuChatOneLine(line.text).trimmed();
  } else {
    line.text = firstLine(body);
  }
  if (!line.text.isEmpty()) return line;
  if (last.isObject())
    return {mavuInboxText(QStringLiteral("Вложение")), QStringLiteral("attach_file")};
  return {mavuInboxText(QStringLiteral("Начните переписку")),
          QStringLiteral("chat_bubble_outline")};
}

MavuChatDay::MavuChatDay(const QDateTime& now)
    : zone(now.timeSpec() == Qt::TimeZone ? now.timeZone() : QTimeZone::systemTimeZone()),
      today(now.toTimeZone(zone).date()),
      yesterday(today.addDays(-1)),
      yesterdayText(mavuInboxText(QStringLiteral("Вчера"))) {
  const QDateTime yesterdayStart = yesterday.startOfDay(zone);
  const QDateTime todayStart = today.startOfDay(zone);
  const QDateTime tomorrowStart = today.addDays(1).startOfDay(zone);
  if (!yesterdayStart.isValid() || !todayStart.isValid() || !tomorrowStart.isValid()) return;
  yesterdayStartMs = yesterdayStart.toMSecsSinceEpoch();
  todayStartMs = todayStart.toMSecsSinceEpoch();
  tomorrowStartMs = tomorrowStart.toMSecsSinceEpoch();
  // Today's clock by arithmetic, unless the offset changes during the day.
  steadyToday = tomorrowStartMs - todayStartMs == qint64(24) * 3600 * 1000 &&
                tomorrowStart.offsetFromUtc() == todayStart.offsetFromUtc();
}

QString mavuChatClock(const QJsonObject& record, const QDateTime& now) {
  return mavuChatClock(record, MavuChatDay(now));
}

QString mavuChatClock(const QJsonObject& record, const MavuChatDay& day) {
  const QJsonValue last = record.value(QLatin1String("last_message"));
  std::optional<QJsonValue> value;
  if (last.isObject()) {
    value = firstPresent(last.toObject(), {"time", "created_at"});
    if (!value) value = firstPresent(record, {"updated_at"});
  } else {
    value = firstPresent(record, {"updated_at", "time"});
  }
  if (!value) return {};
  // Two-digit fields by hand: a format pattern is parsed again per call.
  const auto twoDigits = [](int n) {
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
  };
  const auto clockOf = [&twoDigits](int hour, int minute) {
    return twoDigits(hour) + QLatin1Char(':') + twoDigits(minute);
  };
  // Today and yesterday by the instant alone: a conversion into the zone per
  // row is the slow part of a long list.
  if (const std::optional<qint64> ms = millisecondsOf(*value); ms && day.tomorrowStartMs) {
    if (day.steadyToday && *ms >= day.todayStartMs && *ms < day.tomorrowStartMs) {
      const qint64 minutes = (*ms - day.todayStartMs) / 60000;
      return clockOf(int(minutes / 60), int(minutes % 60));
    }
    if (*ms >= day.yesterdayStartMs && *ms < day.todayStartMs) return day.yesterdayText;
  }
  const QDateTime moment = momentOf(*value, day.zone);
  if (!moment.isValid()) return {};
  const QDate date = moment.date();
  if (date == day.today) {
    const QTime time = moment.time();
    return clockOf(time.hour(), time.minute());
  }
  if (date == day.yesterday) return day.yesterdayText;
  QString label = twoDigits(date.day()) + QLatin1Char('.') + twoDigits(date.month());
  if (date.year() != day.today.year()) label += QLatin1Char('.') + QString::number(date.year());
  return label;
}

QString mavuChatHaystack(const QJsonObject& record, bool conversation, const QString& preview,
                         const QString& draft) {
  return mavuChatHaystack(record, displayName(record), conversation, preview, draft);
}

QString mavuChatHaystack(const QJsonObject& record, const QString& name, bool conversation,
                         const QString& preview, const QString& draft) {
  const QString userName = textForm(record.value(QLatin1String("user_name")));
  const QString nameList = textForm(record.value(QLatin1String("name_list")));
  const bool withPreview = conversation && record.contains(QLatin1String("last_message"));
  QString text;
  text.reserve(name.size() + userName.size() + nameList.size() +
               (withPreview ? preview.size() : 0) + draft.size() + 4);
  const QLatin1Char blank(' ');
  text.append(name).append(blank).append(userName).append(blank).append(nameList).append(blank);
  if (withPreview) text.append(preview);
  text.append(blank).append(draft);
  return std::move(text).toLower();
}

bool mavuChatMatches(const QString& query, const QString& haystack) {
  const QString trimmed = query.trimmed().toLower();
  if (trimmed.isEmpty()) return true;
  static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
  for (const QString& word : trimmed.split(kBlanks, Qt::SkipEmptyParts)) {
    if (!haystack.contains(word)) return false;
  }
  return true;
}

MavuChatLoad mavuMergePeople(const MavuChatLoad& contacts, const MavuChatLoad& friends) {
  MavuChatLoad merged;
  QHash<QString, qsizetype> position;
  for (const MavuChatLoad* load : {&contacts, &friends}) {
    for (const QJsonObject& record : load->items) {
      const QString key = textForm(record.value(QLatin1String("user_id"))).trimmed();
      if (key.isEmpty() || key == QLatin1String("0")) continue;
      const auto at = position.constFind(key);
      if (at == position.constEnd()) {
        position.insert(key, merged.items.size());
        merged.items.append(record);
        continue;
      }
      QJsonObject combined = merged.items.at(*at);
      for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
        combined.insert(it.key(), it.value());
      }
      merged.items[*at] = combined;
    }
  }
  if (contacts.error && friends.error) {
    merged.error = QStringLiteral("Контакты: ") + *contacts.error + QStringLiteral("; друзья: ") +
                   *friends.error;
  }
  return merged;
}

MavuChatLoad mavuKeepLast(const MavuChatLoad& next, const std::optional<MavuChatLoad>& previous) {
  if (!next.error) return next;
  return {previous ? previous->items : QList<QJsonObject>(), next.error};
}
