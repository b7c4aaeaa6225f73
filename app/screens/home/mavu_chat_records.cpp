/*
 * Turns chat records into the texts a list row shows and is searched by, and joins contacts with
 * friends into one list. Time labels are read against a MavuChatDay, which does the costly zone
 * work once so that a long list need not repeat it. mavuChatMatches lower-cases only the query, so
 * it relies on a haystack lower-cased as mavuChatHaystack does it. The two load functions combine
 * results and decide which error and which records survive a failure.
 */
#include "screens/home/mavu_chat_records.h"

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>

#include "l10n/mavu_text.h"

namespace {

// The text before its first line break, trimmed (no split into a list).
QString firstLine(const QString& text) {
  // A body that starts with a line break gives an empty text, which mavuChatPreview treats as
  // having no text.
  const qsizetype end = text.indexOf(QLatin1Char('\n'));
  // Trimming a whole text keeps its buffer when nothing is trimmed.
  return end < 0 ? text.trimmed() : QStringView(text).left(end).trimmed().toString();
}

}  // namespace

// A run at either end shrinks to one blank but stays, so " a\n\nb " becomes " a b ";
// mavuChatPreview trims afterwards.
QString mavuChatOneLine(QString text) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  return text.replace(blanks, QStringLiteral(" "));
}

MavuPreviewLine mavuChatPreview(const MavuChatListRecord& record, const MavuChatStoreSlots& store) {
  const bool message = record.lastMessage == MavuChatListRecord::LastMessage::map;
  MavuPreviewLine line;
  if (store.preview) {
    line = store.preview(record.lastBody, record.lastVoice);
    // A message of several lines previews on one.
    if (line.text.contains(QLatin1Char('\n'))) line.text = mavuChatOneLine(line.text).trimmed();
  } else {
    line.text = firstLine(record.lastBody);
  }
  // An empty text falls through to a fixed label, and an icon the store gave with it is dropped.
  if (!line.text.isEmpty()) return line;
  if (message) return {mavuInboxText(QStringLiteral("Вложение")), QStringLiteral("attach_file")};
  return {mavuInboxText(QStringLiteral("Начните переписку")),
          QStringLiteral("chat_bubble_outline")};
}

// The initializers run in the order the members are declared: today needs zone, and yesterday
// needs today.
MavuChatDay::MavuChatDay(const QDateTime& now)
    : zone(now.timeSpec() == Qt::TimeZone ? now.timeZone() : QTimeZone::systemTimeZone()),
      today(now.toTimeZone(zone).date()),
      yesterday(today.addDays(-1)),
      yesterdayText(mavuInboxText(QStringLiteral("Вчера"))) {
  const QDateTime yesterdayStart = yesterday.startOfDay(zone);
  const QDateTime todayStart = today.startOfDay(zone);
  const QDateTime tomorrowStart = today.addDays(1).startOfDay(zone);
  // Leaving here keeps the three starts at 0 and steadyToday false, which makes mavuChatClock
  // convert each instant instead.
  if (!yesterdayStart.isValid() || !todayStart.isValid() || !tomorrowStart.isValid()) return;
  yesterdayStartMs = yesterdayStart.toMSecsSinceEpoch();
  todayStartMs = todayStart.toMSecsSinceEpoch();
  tomorrowStartMs = tomorrowStart.toMSecsSinceEpoch();
  // Today's clock by arithmetic, unless the offset changes during the day.
  steadyToday = tomorrowStartMs - todayStartMs == qint64(24) * 3600 * 1000 &&
                tomorrowStart.offsetFromUtc() == todayStart.offsetFromUtc();
}

QString mavuChatClock(const MavuChatListRecord& record, const QDateTime& now) {
  return mavuChatClock(record, MavuChatDay(now));
}

// Compares the instant with the day's bounds first and converts it into the zone only when that
// settles nothing. A record without a time gets an empty label.
QString mavuChatClock(const MavuChatListRecord& record, const MavuChatDay& day) {
  if (!record.timeMs) return {};
  const qint64 ms = *record.timeMs;
  // Two-digit fields by hand: a format pattern is parsed again per call.
  const auto twoDigits = [](int n) {
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
  };
  const auto clockOf = [&twoDigits](int hour, int minute) {
    return twoDigits(hour) + QLatin1Char(':') + twoDigits(minute);
  };
  // Today and yesterday by the instant alone: a conversion into the zone per
  // row is the slow part of a long list.
  if (day.tomorrowStartMs) {
    if (day.steadyToday && ms >= day.todayStartMs && ms < day.tomorrowStartMs) {
      // For 09:05, 32,700,000 ms after midnight make 545 minutes, hence hour 9 and minute 5.
      const qint64 minutes = (ms - day.todayStartMs) / 60000;
      return clockOf(int(minutes / 60), int(minutes % 60));
    }
    if (ms >= day.yesterdayStartMs && ms < day.todayStartMs) return day.yesterdayText;
  }
  // Reached by older and future instants, by today when its offset changes, and by all instants
  // when the day has no bounds.
  const QDateTime moment = QDateTime::fromMSecsSinceEpoch(ms, day.zone);
  if (!moment.isValid()) return {};
  const QDate date = moment.date();
  if (date == day.today) {
    const QTime time = moment.time();
    return clockOf(time.hour(), time.minute());
  }
  if (date == day.yesterday) return day.yesterdayText;
  QString label = twoDigits(date.day()) + QLatin1Char('.') + twoDigits(date.month());
  // The year appears only when it differs from today's: 31.12 within the year, 31.12.2023 when
  // read in 2024.
  if (date.year() != day.today.year()) label += QLatin1Char('.') + QString::number(date.year());
  return label;
}

QString mavuChatHaystack(const MavuChatListRecord& record, const QString& preview,
                         const QString& draft) {
  const QString& name = record.name;
  const QString& userName = record.userName;
  const QString& nameList = record.nameList;
  // Leaves the prompt to start writing, shown when there is no last message, out of the search.
  const bool withPreview =
      record.isConversation() && record.lastMessage != MavuChatListRecord::LastMessage::absent;
  QString text;
  text.reserve(name.size() + userName.size() + nameList.size() +
               (withPreview ? preview.size() : 0) + draft.size() + 4);
  const QLatin1Char blank(' ');
  // The blanks keep a word from matching across the end of one field and the start of the next;
  // the 4 reserved above counts them.
  text.append(name).append(blank).append(userName).append(blank).append(nameList).append(blank);
  if (withPreview) text.append(preview);
  text.append(blank).append(draft);
  return std::move(text).toLower();
}

bool mavuChatMatches(const QString& query, const QString& haystack) {
  const QString trimmed = query.trimmed().toLower();
  if (trimmed.isEmpty()) return true;
  static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
  // Words may match in any order and inside longer words, but one missing word rejects the row.
  for (const QString& word : trimmed.split(kBlanks, Qt::SkipEmptyParts)) {
    if (!haystack.contains(word)) return false;
  }
  return true;
}

MavuChatLoad mavuMergePeople(const MavuChatLoad& contacts, const MavuChatLoad& friends,
                             const QString& siteHost) {
  MavuChatLoad merged;
  // Maps a user id to its index in merged.items; the indexes hold because records are only
  // appended or replaced in place.
  QHash<QString, qsizetype> position;
  for (const MavuChatLoad* load : {&contacts, &friends}) {
    for (const MavuChatListRecord& record : load->items) {
      const QString key = record.userId.trimmed();
      // Without this, records lacking a usable id would all be merged into one person.
      if (key.isEmpty() || key == QLatin1String("0")) continue;
      const auto at = position.constFind(key);
      if (at == position.constEnd()) {
        position.insert(key, merged.items.size());
        merged.items.append(record);
        continue;
      }
      merged.items[*at] = MavuChatListRecord::overlaid(merged.items.at(*at), record, siteHost);
    }
  }
  // When one load fails, its error is not reported here and the other's records stand alone.
  if (contacts.error && friends.error) {
    merged.error = QStringLiteral("Контакты: ") + *contacts.error + QStringLiteral("; друзья: ") +
                   *friends.error;
  }
  return merged;
}

MavuChatLoad mavuKeepLast(const MavuChatLoad& next, const std::optional<MavuChatLoad>& previous) {
  if (!next.error) return next;
  // Records that came with the failed load are dropped; without a previous load the list is empty.
  return {previous ? previous->items : QList<MavuChatListRecord>(), next.error};
}
