/*
 * Turns loosely typed JSON records about people into checked ids, display names, online marks,
 * badge categories and profile links, and reads a user name out of scanned QR text. Friend lists
 * take two steps: searchKeys derives one key per friend, in list order, and stores the name order
 * across those keys; visibleFriends then walks that order to filter and group. Keys of one answer
 * go in as `previous` for the next, so unchanged friends keep their texts and sorted places.
 * MavuActivityPerson::from builds a person from one record, and conversation calls it once group
 * threads are ruled out.
 */
#include "services/people/mavu_activity_person.h"

#include <QUrl>

#include <algorithm>

#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_patterns.h"

using mavu::operations::textForm;

namespace {

// The character class admits dots, so ".." would match; it is refused apart, since as a path
// segment it means the parent directory and mavuProfileUrl puts the name into a path.
bool validUserName(const QString& name) {
  static const QRegularExpression pattern =
      mavuWholePattern(QStringLiteral("[a-zA-Z0-9_.-]{2,64}"));
  return mavuMatchesWhole(pattern, name) && name != QLatin1String("..");
}

// An https link with a host and no user information, in the parser's form.
std::optional<QString> secureLink(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  // The "@" test on the authority also covers user information that is present but empty, for
  // which userInfo() alone returns an empty text.
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
      !url.userInfo().isEmpty() || url.authority().contains(QLatin1Char('@'))) {
    return std::nullopt;
  }
  return url.toString();
}

// The fields a friend's display name and search text are made of.
bool sameNames(const QJsonObject& a, const QJsonObject& b) {
  // Compares the raw JSON values, so the number 5 and the text "5" count as different; that costs
  // only a recomputed key. A field absent from both records counts as equal.
  for (const char* field : {"user_fullname", "user_firstname", "user_lastname", "user_name"}) {
    const QLatin1String key(field);
    if (a.value(key) != b.value(key)) return false;
  }
  return true;
}

}  // namespace

std::optional<QString> mavuActivityId(const QJsonValue& value) {
  const QString text = textForm(value);
  if (!mavu::operations::isActivityId(text)) return std::nullopt;
  return text;
}

// Upper-case hex digits do not match.
bool mavuCallId(const QString& text) {
  static const QRegularExpression pattern = mavuWholePattern(QStringLiteral("[a-f0-9]{32}"));
  return mavuMatchesWhole(pattern, text);
}

QStringList mavuBadgeCategories(const QJsonValue& verified, const QJsonValue& badges) {
  QStringList categories;
  // A boolean decides by itself; other types count only when their text form is exactly "1".
  if ((verified.isBool() && verified.toBool()) ||
      (!verified.isBool() && textForm(verified) == QLatin1String("1"))) {
    categories.append(QStringLiteral("verified"));
  }
  if (badges.isArray()) {
    const QJsonArray list = badges.toArray();
    // The order of this list sets the order of the result, whatever the order in the answer: true
    // with ["singer", "critic", "singer"] gives verified, critic, singer, each once.
    for (const char* category : {"critic", "singer"}) {
      if (list.contains(QJsonValue(QLatin1String(category))))
        categories.append(QLatin1String(category));
    }
  }
  return categories;
}

// Falls from the full name to first and last name, then to the handle, then to a fixed word, so
// the result is never empty. Fields of nothing but whitespace count as missing, and a lone first
// name gets no stray space.
QString friendDisplayName(const QJsonObject& user) {
  const QString full = textForm(user.value(QLatin1String("user_fullname"))).trimmed();
  if (!full.isEmpty()) return full;
  QStringList parts;
  for (const char* key : {"user_firstname", "user_lastname"}) {
    const QString part = textForm(user.value(QLatin1String(key))).trimmed();
    if (!part.isEmpty()) parts.append(part);
  }
  if (!parts.isEmpty()) return parts.join(QLatin1Char(' '));
  const QString handle = textForm(user.value(QLatin1String("user_name"))).trimmed();
  return handle.isEmpty() ? QStringLiteral("Пользователь") : handle;
}

// Only true, the number 1 and the text "1" mean online. A missing or null value is offline, and
// visibleFriends relies on that when it writes null over unknown marks.
bool friendOnline(const QJsonObject& user) {
  const QJsonValue value = user.value(QLatin1String("user_is_online"));
  if (value.isBool()) return value.toBool();
  if (value.isDouble()) return value.toDouble() == 1.0;
  return value.isString() && value.toString() == QLatin1String("1");
}

// Qt's global seed normally differs from one process to the next, so fingerprints can be compared
// within one run only and must not be stored.
size_t mavuFriendFingerprint(const QJsonObject& user) {
  return qHash(user, QHashSeed::globalSeed());
}

namespace {

const QJsonObject& mapOf(const QJsonObject& user) { return user; }
const QJsonObject& mapOf(const MavuFriendRecord& user) { return user.map(); }

// The rules below over the raw maps and over the friend records alike.
template <typename Friend>
QList<MavuFriendSearchKey> searchKeys(const QList<Friend>& friends,
                                      const QList<MavuFriendSearchKey>& previous,
                                      const QList<size_t>& fingerprints) {
  QList<MavuFriendSearchKey> keys;
  keys.reserve(friends.size());
  // Marks the friends whose name equals that of the previous key at the same index; their relative
  // order still holds even if other fields changed.
  QList<bool> kept(friends.size(), false);
  qsizetype keptCount = 0;
  for (qsizetype i = 0; i < friends.size(); ++i) {
    const QJsonObject& user = mapOf(friends.at(i));
    // Friends are matched by position, not by id: one inserted at the front shifts the rest, and
    // each is then compared with its former neighbour.
    const MavuFriendSearchKey* before = i < previous.size() ? &previous.at(i) : nullptr;
    const std::optional<size_t> fingerprint =
        i < fingerprints.size() ? std::optional(fingerprints.at(i)) : std::nullopt;
    // With a fingerprint on both sides the records themselves are not compared; if either is
    // missing, the full records are.
    if (before && (fingerprint && before->fingerprint ? *fingerprint == *before->fingerprint
                                                      : before->record == user)) {
      keys.append(*before);
      // A key that had no fingerprint gains one here, so the next call can take the cheap
      // comparison.
      if (fingerprint) keys.last().fingerprint = fingerprint;
      kept[i] = true;
      ++keptCount;
      continue;
    }
    MavuFriendSearchKey key;
    key.record = user;
    key.fingerprint = fingerprint;
    key.online = friendOnline(user);
    // The record changed but not its names, as when someone comes online: the texts are reused,
    // while record and online mark are the new ones.
    if (before && sameNames(before->record, user)) {
      key.name = before->name;
      key.haystack = before->haystack;
      kept[i] = true;
      ++keptCount;
    } else {
      key.name = friendDisplayName(user).toLower();
      key.haystack =
          key.name + QLatin1Char(' ') + textForm(user.value(QLatin1String("user_name"))).toLower();
    }
    keys.append(std::move(key));
  }
  // The size test matters: after friends are dropped from the end all the rest are kept, yet the
  // previous order still names the dropped indexes.
  if (keptCount == keys.size() && keys.size() == previous.size()) {
    for (qsizetype r = 0; r < keys.size(); ++r) keys[r].nthByName = previous.at(r).nthByName;
    return keys;
  }
  // By name, ties in list order.
  const auto before = [&](qsizetype a, qsizetype b) {
    // The index breaks ties, so equal names have one defined order although std::sort is not
    // stable.
    const int order = keys.at(a).name.compare(keys.at(b).name);
    return order < 0 || (order == 0 && a < b);
  };
  // The kept friends are already in that order in the previous one; the
  // others are sorted among themselves and merged in.
  QList<qsizetype> stay;
  stay.reserve(keptCount);
  for (qsizetype r = 0; r < previous.size(); ++r) {
    const qsizetype i = previous.at(r).nthByName;
    // Filtering a sorted sequence leaves it sorted. The bounds test drops indexes beyond a list
    // that became shorter.
    if (i >= 0 && i < kept.size() && kept.at(i)) stay.append(i);
  }
  QList<qsizetype> fresh;
  fresh.reserve(keys.size() - keptCount);
  for (qsizetype i = 0; i < keys.size(); ++i) {
    if (!kept.at(i)) fresh.append(i);
  }
  std::sort(fresh.begin(), fresh.end(), before);
  // Sized beforehand because std::merge writes through a plain iterator. `stay` and `fresh`
  // together must name each index once, which requires `previous` to be the unaltered result of an
  // earlier call.
  QList<qsizetype> order(keys.size());
  std::merge(stay.cbegin(), stay.cend(), fresh.cbegin(), fresh.cend(), order.begin(), before);
  // nthByName belongs to the rank r, not to the friend at r. For zoe, adam, mia the keys hold 1,
  // 2, 0. If adam becomes yan, stay is 2, 0 and fresh is 1, which merge to 2, 1, 0: mia, yan, zoe.
  for (qsizetype r = 0; r < order.size(); ++r) keys[r].nthByName = order.at(r);
  return keys;
}

template <typename Friend>
QList<Friend> visibleFriends(const QList<Friend>& friends, const QList<MavuFriendSearchKey>& keys,
                             bool onlineOnly, const QString& query, bool marksKnown) {
  const QString needle = query.trimmed().toLower();
  const qsizetype count = std::min(friends.size(), keys.size());
  // By name, the online ones first unless only they are shown or nobody's
  // mark is known: one walk of the name order per group, no sort.
  const bool onlineFirst = !onlineOnly && marksKnown;
  QList<qsizetype> kept;
  kept.reserve(count);
  // The first pass takes the online friends, the second the others: with only mia online, adam,
  // mia, zoe come out as mia, adam, zoe.
  for (int pass = 0; pass < (onlineFirst ? 2 : 1); ++pass) {
    for (qsizetype r = 0; r < keys.size(); ++r) {
      const qsizetype i = keys.at(r).nthByName;
      if (i < 0 || i >= count) continue;
      // Unknown marks count as offline, so onlineOnly then yields an empty list.
      const bool online = marksKnown && keys.at(i).online;
      if (onlineOnly && !online) continue;
      if (onlineFirst && online != (pass == 0)) continue;
      // The query is one substring, not separate words. Name and handle are joined by a space, so
      // "lee an" finds "anna lee annal".
      if (!needle.isEmpty() && !keys.at(i).haystack.contains(needle)) continue;
      kept.append(i);
    }
  }
  QList<Friend> out;
  out.reserve(kept.size());
  for (const qsizetype index : kept) {
    // The key's record equals the friend's; an unchanged one is still the
    // record of the answer before, so the list model compares it by identity.
    QJsonObject user = keys.at(index).record;
    // Without current marks nobody shows as online.
    if (!marksKnown) user.insert(QStringLiteral("user_is_online"), QJsonValue());
    out.append(Friend(std::move(user)));
  }
  return out;
}

}  // namespace

QList<MavuFriendSearchKey> mavuFriendSearchKeys(const QList<QJsonObject>& friends,
                                                const QList<MavuFriendSearchKey>& previous,
                                                const QList<size_t>& fingerprints) {
  return searchKeys(friends, previous, fingerprints);
}

QList<MavuFriendSearchKey> mavuFriendSearchKeys(const QList<MavuFriendRecord>& friends,
                                                const QList<MavuFriendSearchKey>& previous,
                                                const QList<size_t>& fingerprints) {
  return searchKeys(friends, previous, fingerprints);
}

QList<QJsonObject> visibleMavuFriends(const QList<QJsonObject>& friends, bool onlineOnly,
                                      const QString& query) {
  // Computes and sorts all keys on each call; a caller that filters the same list repeatedly
  // should hold the keys and use the overload that takes them.
  return visibleMavuFriends(friends, mavuFriendSearchKeys(friends), onlineOnly, query);
}

QList<QJsonObject> visibleMavuFriends(const QList<QJsonObject>& friends,
                                      const QList<MavuFriendSearchKey>& keys, bool onlineOnly,
                                      const QString& query, bool marksKnown) {
  return visibleFriends(friends, keys, onlineOnly, query, marksKnown);
}

QList<MavuFriendRecord> visibleMavuFriends(const QList<MavuFriendRecord>& friends,
                                           const QList<MavuFriendSearchKey>& keys, bool onlineOnly,
                                           const QString& query, bool marksKnown) {
  return visibleFriends(friends, keys, onlineOnly, query, marksKnown);
}

// webHost goes in as given, so it must be a bare host without scheme or slash.
std::optional<QString> mavuProfileUrl(const QString& userName, const QString& webHost) {
  if (!validUserName(userName)) return std::nullopt;
  // Every admitted character is unreserved, so the encoded name is the name.
  return QStringLiteral("https://") + webHost + QLatin1Char('/') +
         QString::fromLatin1(QUrl::toPercentEncoding(userName));
}

std::optional<QString> parseMavuFriendQr(const QString& text, const QString& webHost) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty() || trimmed.size() > 300) return std::nullopt;
  QString candidate;
  if (trimmed.startsWith(QLatin1Char('@'))) {
    candidate = trimmed.mid(1);
  } else if (trimmed.contains(QLatin1String("://")) || trimmed.contains(QLatin1Char('/'))) {
    // Any text with a slash is treated as a link, so a host and path without a scheme fails the
    // https test below.
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString host = url.host();
    // QUrl reports the host in lower case, so the configured one is lowered to match.
    const QString site = webHost.toLower();
    if (!url.isValid() || url.scheme() != QLatin1String("https") ||
        (host != site && host != QLatin1String("www.") + site) || !url.userInfo().isEmpty() ||
        url.authority().contains(QLatin1Char('@')) || (url.port() != -1 && url.port() != 443) ||
        url.hasQuery() || url.hasFragment()) {
      return std::nullopt;
    }
    // Split the path as sent, then decode its one segment: an encoded "/"
    // stays inside the segment and fails the name rule.
    const QStringList segments = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'));
    // "/anna" splits into an empty text and "anna". A trailing slash makes three segments and is
    // refused; "/" alone passes here but its empty name fails below.
    if (segments.size() != 2 || !segments.first().isEmpty()) return std::nullopt;
    candidate = QUrl::fromPercentEncoding(segments.at(1).toUtf8());
  } else {
    candidate = trimmed;
  }
  if (!validUserName(candidate)) return std::nullopt;
  return candidate;
}

// Only a valid id is required; a bad picture link leaves the picture empty and does not reject the
// person.
std::optional<MavuActivityPerson> MavuActivityPerson::from(const QJsonValue& value,
                                                           const QString& siteHost) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject record = value.toObject();
  const auto id = mavuActivityId(record.value(QLatin1String("user_id")));
  if (!id) return std::nullopt;
  MavuActivityPerson person;
  person.id = *id;
  person.name = friendDisplayName(record);
  person.handle = textForm(record.value(QLatin1String("user_name")));
  person.picture = secureLink(textForm(record.value(QLatin1String("user_picture"))));
  person.badges = mavuBadgeCategories(record.value(QLatin1String("user_verified")),
                                      record.value(QLatin1String("professional_badges")));
  person.status =
      MavuActivityStatus::from(record.value(QLatin1String("activity_status")), siteHost);
  return person;
}

// Yields the other person of a one-to-one conversation, and none for a record that shows a group,
// a node or two or more recipients.
std::optional<MavuActivityPerson> MavuActivityPerson::conversation(const QJsonObject& record,
                                                                   const QString& siteHost) {
  const QJsonValue multiple = record.value(QLatin1String("multiple_recipients"));
  // QJsonValue equality respects the type, so each form of the flag is compared separately.
  if (multiple == QJsonValue(true) || multiple == QJsonValue(1) || multiple == QJsonValue("1"))
    return std::nullopt;
  const QString node = textForm(record.value(QLatin1String("node_id"))).trimmed();
  if (!node.isEmpty() && node != QLatin1String("0")) return std::nullopt;
  const QJsonValue recipients = record.value(QLatin1String("recipients"));
  if (recipients.isArray() && recipients.toArray().size() >= 2) return std::nullopt;
  const std::optional<QString> userId = mavuActivityId(record.value(QLatin1String("user_id")));
  const auto matching = [&](const QJsonValue& value) -> std::optional<MavuActivityPerson> {
    std::optional<MavuActivityPerson> person = from(value, siteHost);
    // A valid user_id on the conversation must agree with the person found; without one, any valid
    // person is accepted.
    if (person && userId && person->id != *userId) return std::nullopt;
    return person;
  };
  // A missing or disagreeing peer is not final: with user_id A, peer B and recipients [A], the
  // sole recipient A is returned.
  if (auto person = matching(record.value(QLatin1String("peer")))) return person;
  if (recipients.isArray() && recipients.toArray().size() == 1)
    return matching(recipients.toArray().first());
  return std::nullopt;
}
