/*
 * Flattens the nested summary answer into the plain values the own profile shows. read() takes the
 * user and system objects out of the data object, then cleans names, resolves links and formats
 * counters through the helpers here. Missing parts become empty objects or texts instead of
 * errors, so one read() covers partial answers too.
 */
#include "services/profile/mavu_profile_summary.h"

#include <QtCore/QJsonArray>
#include <QtCore/QRegularExpression>

#include <cmath>

#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_json.h"
#include "services/profile/mavu_profile_links.h"

using mavu::operations::textForm;

namespace {

// Gives an empty object for a missing or wrongly typed value, so lookups can be chained without
// checks between them.
QJsonObject objectAt(const QJsonObject& object, QLatin1String key) {
  const QJsonValue value = object.value(key);
  return value.isObject() ? value.toObject() : QJsonObject();
}

// The first of two keys whose value is present, in text form.
QString storedLink(const QJsonObject& user, QLatin1String first, QLatin1String second) {
  // An empty text counts as present and is returned; the second key is read only when the first is
  // missing or null.
  const QJsonValue value = user.value(first);
  if (!value.isUndefined() && !value.isNull()) return textForm(value);
  return textForm(user.value(second));
}

// QJsonValue compares type and value, so each accepted form is listed; the text "true" is not
// among them.
bool isTrue(const QJsonValue& value) {
  return value == QJsonValue(true) || value == QJsonValue(1) ||
         value == QJsonValue(QStringLiteral("1"));
}

}  // namespace

// For example 3.9 gives "3", -1 gives "—", the text "007" stays "007", and a missing value gives
// "—".
QString mavuProfileCounter(const QJsonValue& value) {
  if (value.isDouble()) {
    const double number = value.toDouble();
    if (std::isfinite(number) && number >= 0) {
      return QString::number(static_cast<qint64>(std::floor(number)));
    }
    return QStringLiteral("—");
  }
  static const QRegularExpression digits(QStringLiteral("^\\d+$"));
  if (value.isString() && digits.match(value.toString()).hasMatch()) return value.toString();
  return QStringLiteral("—");
}

// The fixed loop sets the order and drops repeats and other kinds: "singer", "critic", "singer"
// from the server gives critic, singer.
QStringList mavuProfileBadges(const QJsonObject& user) {
  QStringList badges;
  if (isTrue(user.value(QLatin1String("user_verified")))) badges.append(QStringLiteral("verified"));
  const QJsonValue professional = user.value(QLatin1String("professional_badges"));
  QStringList named;
  for (const QJsonValue& badge : professional.toArray()) named.append(textForm(badge).trimmed());
  for (const char* kind : {"critic", "singer"}) {
    if (named.contains(QLatin1String(kind))) badges.append(QString::fromLatin1(kind));
  }
  return badges;
}

MavuProfileSummary MavuProfileSummary::read(const QJsonObject& answer, const QString& siteHost) {
  MavuProfileSummary summary;
  const QJsonObject data = objectAt(answer, QLatin1String("data"));
  const QJsonObject user = objectAt(data, QLatin1String("user"));
  static const QRegularExpression leadingAt(QStringLiteral("^@+"));
  // Trimmed first, so that the pattern anchored at the start also finds the "@" in " @@anna" and
  // leaves "anna".
  summary.userName = textForm(user.value(QLatin1String("user_name"))).trimmed().remove(leadingAt);
  QStringList names;
  for (const char* key : {"user_firstname", "user_lastname"}) {
    const QString part = textForm(user.value(QLatin1String(key))).trimmed();
    // Skipping empty parts avoids a stray space when only one of the two names is set.
    if (!part.isEmpty()) names.append(part);
  }
  // The leading :: reaches the free function; without it the name would mean the member of this
  // struct.
  summary.displayName = names.isEmpty() ? ::displayName(user) : names.join(QLatin1Char(' '));
  summary.badges = mavuProfileBadges(user);
  // Must be set before the two links below, which are resolved against it.
  summary.uploadsBase =
      textForm(objectAt(data, QLatin1String("system")).value(QLatin1String("system_uploads")));
  summary.pictureLink = mavuAbsoluteMediaUrl(
      storedLink(user, QLatin1String("user_picture_url"), QLatin1String("user_picture")),
      summary.uploadsBase);
  summary.coverLink = mavuAbsoluteMediaUrl(
      storedLink(user, QLatin1String("user_cover_url"), QLatin1String("user_cover")),
      summary.uploadsBase);
  // The older-style key is not consulted when user_biography is an empty text, so a cleared
  // biography stays empty.
  const QJsonValue biography = user.value(QLatin1String("user_biography"));
  summary.biography = (biography.isUndefined() || biography.isNull()
                           ? textForm(user.value(QLatin1String("user_bio")))
                           : textForm(biography))
                          .trimmed();
  summary.activity =
      MavuActivityStatus::from(user.value(QLatin1String("activity_status")), siteHost);
  summary.userId = textForm(user.value(QLatin1String("user_id")));
  summary.postsCount = mavuProfileCounter(user.value(QLatin1String("posts_count")));
  summary.friendsCount = mavuProfileCounter(user.value(QLatin1String("friends_count")));
  return summary;
}
