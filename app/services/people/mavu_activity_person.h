#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "services/people/mavu_friend_record.h"
#include "services/profile/mavu_activity_status.h"

// The rules every feature that deals with people shares. They are exact: two
// features that read the same record must get the same answer.

// A user id: 1 to 12 decimal digits without a leading zero, as the value's
// text form; none for anything else.
std::optional<QString> mavuActivityId(const QJsonValue& value);
// Exactly 32 lower-case hexadecimal characters.
bool mavuCallId(const QString& text);
// "verified", "critic", "singer" in this order, each at most once.
QStringList mavuBadgeCategories(const QJsonValue& verified, const QJsonValue& badges);
// Full name, else first and last name, else user name, else "Пользователь".
QString friendDisplayName(const QJsonObject& user);
// `user_is_online` is true, the number 1 or the text "1".
bool friendOnline(const QJsonObject& user);
// Friends kept by the online flag and the query (trimmed, lower-cased, matched
// in "display name + blank + user name"), online first unless `onlineOnly`,
// then by lower-cased display name.
QList<QJsonObject> visibleMavuFriends(const QList<QJsonObject>& friends, bool onlineOnly,
                                      const QString& query);
// What visibleMavuFriends reads of each friend, worked out once per list so
// a keystroke only filters and sorts.
struct MavuFriendSearchKey {
  QString name;      // lower-cased display name
  QString haystack;  // name, a blank and the lower-cased user name
  bool online = false;
  // The list in name order, spread over the keys: key r holds the index of
  // the friend that comes r-th by name (ties in list order), so a keystroke
  // walks the order instead of sorting.
  qsizetype nthByName = 0;
  // The record the key was made of: an unchanged record lends everything
  // at once, a compare that allocates nothing.
  QJsonObject record;
  // The record's fingerprint when the answer came with one.
  std::optional<size_t> fingerprint;
};
// A fingerprint of a friend's record, seeded per process: two records with
// the same fingerprint are the same record (64 bits; a collision, which an
// outsider cannot aim at without the seed, would only keep an old row until
// the friend changes again).
size_t mavuFriendFingerprint(const QJsonObject& user);
// `previous`, the keys of the list before, lends its name, haystack and
// order to every friend at the same place whose names are unchanged: a poll
// answer remakes and sorts only the friends that changed. With `fingerprints`
// (one per friend, as the people operations read them) an unchanged friend
// is told by one compare of numbers rather than of records parsed anew.
QList<MavuFriendSearchKey> mavuFriendSearchKeys(const QList<QJsonObject>& friends,
                                                const QList<MavuFriendSearchKey>& previous = {},
                                                const QList<size_t>& fingerprints = {});
QList<MavuFriendSearchKey> mavuFriendSearchKeys(const QList<MavuFriendRecord>& friends,
                                                const QList<MavuFriendSearchKey>& previous = {},
                                                const QList<size_t>& fingerprints = {});
// The same rule over keys made from `friends`; `marksKnown` false counts
// nobody as online.
QList<QJsonObject> visibleMavuFriends(const QList<QJsonObject>& friends,
                                      const QList<MavuFriendSearchKey>& keys, bool onlineOnly,
                                      const QString& query, bool marksKnown = true);
QList<MavuFriendRecord> visibleMavuFriends(const QList<MavuFriendRecord>& friends,
                                           const QList<MavuFriendSearchKey>& keys, bool onlineOnly,
                                           const QString& query, bool marksKnown = true);
// The public profile link "https://<webHost>/<name>" (no port), none for a
// name outside [a-zA-Z0-9_.-]{2,64} or "." / "..".
std::optional<QString> mavuProfileUrl(const QString& userName, const QString& webHost);
// The user name in a scanned or typed text: "@name", a bare name, or a
// profile link on `webHost` (or www.<webHost>) with exactly one path segment
// and nothing else but the default port.
std::optional<QString> parseMavuFriendQr(const QString& text, const QString& webHost);

// A user as people, chat, call and activity lists show him.
struct MavuActivityPerson {
  QString id;  // always a user id
  QString name;
  QString handle;
  std::optional<QString> picture;  // an https link with a host and no user info
  QStringList badges;
  std::optional<MavuActivityStatus> status;

  // None unless `value` is a record with a user id. `siteHost` is the host a
  // status's broadcast cover must come from.
  static std::optional<MavuActivityPerson> from(const QJsonValue& value, const QString& siteHost);
  // The other person of a one-to-one conversation record: none for a group
  // (`multiple_recipients` set, a `node_id` other than empty or "0", two or
  // more `recipients`); else the person of `peer`, else of the only entry of
  // `recipients`, either only when it has the record's `user_id` (when that
  // is a valid id).
  static std::optional<MavuActivityPerson> conversation(const QJsonObject& record,
                                                        const QString& siteHost);
};
