// Readings of conversation and person records for the chat list: ids, the
// history head, unread counts, picture links, previews, time labels, search
// and the merge of contacts with friends. Records stay the server's maps.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QTimeZone>

#include <optional>

#include "screens/home/mavu_home_pages.h"

// One list load: the records and, when it failed, the ready-to-show error
// (a failed load may still carry the previous records).
struct MavuChatLoad {
  QList<QJsonObject> items;
  std::optional<QString> error;
};

// The conversation id when it is an integer above 0.
std::optional<QString> mavuDialogId(const QJsonObject& record);
// history_head_id, last_message_id or last_message.message_id; 0 when none.
qint64 mavuHistoryHead(const QJsonObject& record);
std::optional<QString> mavuRecipientId(const QJsonObject& record, bool conversation);
int mavuUnread(const QJsonObject& record);
// An https link, a site path made a link on `siteHost` (the site's host, with
// its port when it has one), or empty.
QString mavuSafePicture(const QJsonObject& record, const QString& siteHost);
bool mavuIsOnline(const QHash<QString, QJsonValue>& online, const QJsonObject& record);
bool mavuIsOnline(const QHash<QString, QJsonValue>& online, const QString& userId);
// Every run of white space, line breaks included, as one blank.
QString mavuChatOneLine(QString text);
// The last message's preview; `store` gives body and preview when registered.
MavuPreviewLine mavuChatPreview(const QJsonObject& record, const MavuChatStoreSlots& store);
// The body without the messenger: the first line of the message text.
QString mavuPlainBody(const QJsonObject& message);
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
QString mavuChatClock(const QJsonObject& record, const QDateTime& now);
QString mavuChatClock(const QJsonObject& record, const MavuChatDay& day);
// The lower-cased text a query is searched in; `name` is the record's
// display name.
QString mavuChatHaystack(const QJsonObject& record, bool conversation, const QString& preview,
                         const QString& draft);
QString mavuChatHaystack(const QJsonObject& record, const QString& name, bool conversation,
                         const QString& preview, const QString& draft);
// Every blank-separated word of the trimmed, lower-cased query occurs in the
// haystack (letters compared as they are: е is not ё).
bool mavuChatMatches(const QString& query, const QString& haystack);
// Contacts then friends by user id, friend entries over contact ones; an
// error only when both failed.
MavuChatLoad mavuMergePeople(const MavuChatLoad& contacts, const MavuChatLoad& friends);
// A successful load as it is; a failed one keeps the previous records.
MavuChatLoad mavuKeepLast(const MavuChatLoad& next, const std::optional<MavuChatLoad>& previous);
