// What the chat list shows of its records: previews, time labels, search and
// the merge of contacts with friends. The records are read once by the
// messenger's operations (MavuChatListRecord).
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QTimeZone>

#include <optional>

#include "screens/home/mavu_home_pages.h"
#include "services/messenger/mavu_chat_list_record.h"

// One list load: the records and, when it failed, the ready-to-show error
// (a failed load may still carry the previous records).
struct MavuChatLoad {
  QList<MavuChatListRecord> items;
  std::optional<QString> error;
};

// Every run of white space, line breaks included, as one blank.
QString mavuChatOneLine(QString text);
// The last message's preview; `store` gives it when registered, else the
// body's first line.
MavuPreviewLine mavuChatPreview(const MavuChatListRecord& record, const MavuChatStoreSlots& store);
// The day the time labels are read against: now's zone (the system's for
// local time), today and yesterday there. Made once for a whole list.
struct MavuChatDay {
  explicit MavuChatDay(const QDateTime& now);
  QTimeZone zone;
  QDate today;
  QDate yesterday;
  QString yesterdayText;
  // Where yesterday, today and tomorrow begin (all 0 when the zone cannot
  // say), and whether today has 24 hours of one offset.
  qint64 yesterdayStartMs = 0;
  qint64 todayStartMs = 0;
  qint64 tomorrowStartMs = 0;
  bool steadyToday = false;
};
// The time label against `now`: "HH:mm", "Вчера" or a date.
QString mavuChatClock(const MavuChatListRecord& record, const QDateTime& now);
QString mavuChatClock(const MavuChatListRecord& record, const MavuChatDay& day);
// The lower-cased text a query is searched in.
QString mavuChatHaystack(const MavuChatListRecord& record, const QString& preview,
                         const QString& draft);
// Every blank-separated word of the trimmed, lower-cased query occurs in the
// haystack (letters compared as they are: е is not ё).
bool mavuChatMatches(const QString& query, const QString& haystack);
// Contacts then friends by user id, friend entries over contact ones; an
// error only when both failed. `siteHost` as for MavuChatListRecord::read.
MavuChatLoad mavuMergePeople(const MavuChatLoad& contacts, const MavuChatLoad& friends,
                             const QString& siteHost);
// A successful load as it is; a failed one keeps the previous records.
MavuChatLoad mavuKeepLast(const MavuChatLoad& next, const std::optional<MavuChatLoad>& previous);
