/*
 * Reads the profile answer into display-ready values and picks what the tabs show from a list of
 * posts. The summary reader descends from `data` to `user`, and overrides win over the answer's
 * links and activity. Badges and counters go through their own readers, which accept several JSON
 * types for one value. The videos tab relies on the video source check, while the gallery links
 * are collected separately from the posts. Nothing is kept between calls apart from constant
 * patterns and labels.
 */
#include "screens/profile/mavu_profile_summary.h"

#include <QtCore/QJsonArray>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

#include <cmath>

#include "screens/profile/mavu_profile_links.h"
#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_json.h"

using mavu::operations::textForm;

namespace {

// A missing key or a value of another type becomes an empty object, so nested lookups need no
// checks of their own.
QJsonObject objectAt(const QJsonObject& object, QLatin1String key) {
  const QJsonValue value = object.value(key);
  return value.isObject() ? value.toObject() : QJsonObject();
}

// The first of two keys whose value is present, in text form.
QString storedLink(const QJsonObject& user, QLatin1String first, QLatin1String second) {
  // Only an absent or null first key gives way to the second; an empty string under the first key
  // is still taken.
  const QJsonValue value = user.value(first);
  if (!value.isUndefined() && !value.isNull()) return textForm(value);
  return textForm(user.value(second));
}

// Accepts true, the number 1 and the string "1"; the string "true" does not count.
bool isTrue(const QJsonValue& value) {
  return value == QJsonValue(true) || value == QJsonValue(1) ||
         value == QJsonValue(QStringLiteral("1"));
}

}  // namespace

QString mavuProfileCounter(const QJsonValue& value) {
  if (value.isDouble()) {
    const double number = value.toDouble();
    // Floors rather than rounds: 12.7 is shown as "12", while -1 drops to the dash.
    if (std::isfinite(number) && number >= 0) {
      return QString::number(static_cast<qint64>(std::floor(number)));
    }
    return QStringLiteral("—");
  }
  static const QRegularExpression digits(QStringLiteral("^\\d+$"));
  if (value.isString() && digits.match(value.toString()).hasMatch()) return value.toString();
  return QStringLiteral("—");
}

QStringList mavuProfileBadges(const QJsonObject& user) {
  QStringList badges;
  if (isTrue(user.value(QLatin1String("user_verified")))) badges.append(QStringLiteral("verified"));
  const QJsonValue professional = user.value(QLatin1String("professional_badges"));
  // The named badges are gathered first and then looked up in a fixed order, so the answer's order
  // and duplicates do not reach the result.
  QStringList named;
  for (const QJsonValue& badge : professional.toArray()) named.append(textForm(badge).trimmed());
  for (const char* kind : {"critic", "singer"}) {
    if (named.contains(QLatin1String(kind))) badges.append(QString::fromLatin1(kind));
  }
  return badges;
}

MavuProfileSummary mavuReadProfileSummary(const QJsonObject& answer,
                                          const MavuProfileOverrides& overrides,
                                          const QString& siteHost) {
  MavuProfileSummary summary;
  const QJsonObject data = objectAt(answer, QLatin1String("data"));
  summary.user = objectAt(data, QLatin1String("user"));
  const QJsonObject& user = summary.user;
  static const QRegularExpression leadingAt(QStringLiteral("^@+"));
  // Trimming comes first because the pattern is anchored at the start: " @@anna" becomes "anna",
  // but with the space left in place the signs would stay.
  summary.userName = textForm(user.value(QLatin1String("user_name"))).trimmed().remove(leadingAt);
  QStringList names;
  for (const char* key : {"user_firstname", "user_lastname"}) {
    const QString part = textForm(user.value(QLatin1String(key))).trimmed();
    if (!part.isEmpty()) names.append(part);
  }
  // One filled part is enough: a first name alone is shown without a trailing space, and only when
  // both are blank does `displayName` decide.
  summary.displayName = names.isEmpty() ? displayName(user) : names.join(QLatin1Char(' '));
  summary.badges = mavuProfileBadges(user);
  // Must be set before the two links below, which are resolved against it.
  summary.uploadsBase =
      textForm(objectAt(data, QLatin1String("system")).value(QLatin1String("system_uploads")));
  // A set override wins even when it holds an empty string; only an unset one lets the answer's
  // link through.
  summary.pictureLink = overrides.avatarUrl.value_or(mavuAbsoluteMediaUrl(
      storedLink(user, QLatin1String("user_picture_url"), QLatin1String("user_picture")),
      summary.uploadsBase));
  summary.coverLink = overrides.coverUrl.value_or(mavuAbsoluteMediaUrl(
      storedLink(user, QLatin1String("user_cover_url"), QLatin1String("user_cover")),
      summary.uploadsBase));
  // `user_bio` is read only when `user_biography` is absent or null, so a biography saved as empty
  // stays empty.
  const QJsonValue biography = user.value(QLatin1String("user_biography"));
  summary.biography = (biography.isUndefined() || biography.isNull()
                           ? textForm(user.value(QLatin1String("user_bio")))
                           : textForm(biography))
                          .trimmed();
  // The outer optional tells whether there is an override at all. One that is set but holds none
  // is copied as none, so a cleared status does not fall back to the answer's.
  summary.activity =
      overrides.activity
          ? *overrides.activity
          : MavuActivityStatus::from(user.value(QLatin1String("activity_status")), siteHost);
  summary.userId = textForm(user.value(QLatin1String("user_id")));
  summary.postsCount = mavuProfileCounter(user.value(QLatin1String("posts_count")));
  summary.friendsCount = mavuProfileCounter(user.value(QLatin1String("friends_count")));
  return summary;
}

bool mavuProfileHasVideoSources(const QJsonObject& post) {
  static const QStringList labels = {QStringLiteral("240p"),  QStringLiteral("360p"),
                                     QStringLiteral("480p"),  QStringLiteral("720p"),
                                     QStringLiteral("1080p"), QStringLiteral("1440p"),
                                     QStringLiteral("2160p"), QStringLiteral("Оригинал")};
  const QJsonObject sources = post.value(QLatin1String("video_sources")).toObject();
  for (auto it = sources.begin(); it != sources.end(); ++it) {
    const QString link = textForm(it.value());
    // One entry must meet the three conditions together; a known label with an unusable link does
    // not count, and the search goes on.
    if (labels.contains(it.key()) && mavuIsMediaLink(link) && !QUrl(link).hasFragment()) {
      return true;
    }
  }
  return false;
}

QList<QJsonObject> mavuProfileTabPosts(const QList<QJsonObject>& posts, MavuProfileTab tab,
                                       const QString& query) {
  // A blank query leaves an empty needle, which keeps every post on the publications tab.
  const QString needle = query.trimmed().toLower();
  QList<QJsonObject> kept;
  for (const QJsonObject& post : posts) {
    bool keep = false;
    switch (tab) {
      case MavuProfileTab::photos: {
        const QJsonValue photos = post.value(QLatin1String("photos"));
        keep = photos.isArray() && !photos.toArray().isEmpty();
        break;
      }
      case MavuProfileTab::videos: {
        const QString type = textForm(post.value(QLatin1String("post_type")));
        // Any one sign suffices, so a post without usable sources still appears through its
        // thumbnail or its type.
        keep = mavuProfileHasVideoSources(post) ||
               !textForm(post.value(QLatin1String("video_thumbnail"))).isEmpty() ||
               type == QLatin1String("video") || type == QLatin1String("reel");
        break;
      }
      case MavuProfileTab::publications:
        keep = needle.isEmpty() ||
               textForm(post.value(QLatin1String("text"))).toLower().contains(needle) ||
               textForm(post.value(QLatin1String("repost_message"))).toLower().contains(needle);
        break;
      // The remaining tabs show no posts, so `keep` stays false and the result is empty.
      default:
        break;
    }
    if (keep) kept.append(post);
  }
  return kept;
}

QStringList mavuProfilePhotoLinks(const QList<QJsonObject>& posts) {
  QStringList links;
  for (const QJsonObject& post : posts) {
    // A `photos` value that is not an array reads as an empty one, so such a post adds nothing.
    for (const QJsonValue& photo : post.value(QLatin1String("photos")).toArray()) {
      if (photo.isString() && mavuIsMediaLink(photo.toString())) links.append(photo.toString());
    }
  }
  return links;
}

MavuProfileTemplateMeasures mavuProfileTemplateMeasures(const QString& id, int width) {
  // Divides the width by the ratio and clamps the rounded result. At width 400, "wide_cover" gives
  // 195 and "compact" 119; at 800 they reach their caps of 270 and 168.
  const auto cover = [width](double ratio, int low, int high) {
    return qBound(low, qRound(width / ratio), high);
  };
  if (id == QLatin1String("wide_cover")) return {cover(2.05, 175, 270), 42, 30};
  if (id == QLatin1String("compact")) return {cover(3.35, 118, 168), 30, 19};
  if (id == QLatin1String("editorial")) return {cover(2.55, 155, 225), 40, 34};
  return {cover(2.55, 155, 225), 37, 26};
}
