/*
 * Builds the drawer header from two sources that may each be missing. mavuLoadDrawerProfile first
 * waits for the summary, raced against a deadline, then searches the preferences for a stored
 * profile, merges the two and reduces the result to a name, a picture link and a verified mark.
 * Both sources go through findProfile, because the profile may sit inside wrapper objects or JSON
 * text. The helpers keep no state of their own; only the race shares some, between the request and
 * its timer.
 */
#include "services/people/mavu_drawer_profile.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

#include <QCoro/QCoroFuture>

#include <memory>

#include "base/mavu_launch.h"
#include "services/preferences/mavu_preferences.h"
#include "services/profile/mavu_profile_operations.h"

namespace mavu::drawer {

namespace {

// Bounds the recursion of findProfile. Entering a container and decoding a JSON text each cost one
// level, so text nested in text cannot recurse without end.
constexpr int kMaxDepth = 6;

// Having one of these keys is enough to make a map a profile. The same names are also tried as
// separate preference entries, so an addition here affects both searches.
const QStringList& profileKeys() {
  static const QStringList keys = {
      "first_name",      "last_name",        "firstname",     "lastname",
      "user_firstname",  "user_lastname",    "full_name",     "fullname",
      "user_fullname",   "display_name",     "displayName",   "name",
      "user_name",       "avatar",           "avatar_url",    "user_picture",
      "profile_picture", "user_cover_url",   "cover",         "cover_url",
      "cover_image",     "user_picture_url", "profile_image", "banner_url"};
  return keys;
}

const QStringList& containerKeys() {
  static const QStringList keys = {"user",         "user_data",   "userData", "profile",
                                   "current_user", "currentUser", "data",     "result",
                                   "response",     "settings",    "me"};
  return keys;
}

// Tried in this order, and the first entry that holds a profile wins, so moving a key changes
// which stored profile is used.
const QStringList& storedKeys() {
  static const QStringList keys = {"mavu_current_user", "mavu_user",    "mavu_user_data",
                                   "mavu_profile",      "current_user", "currentUser",
                                   "current_user_data", "auth_user",    "authUser",
                                   "logged_in_user",    "loggedInUser", "me",
                                   "user_data",         "userData",     "user_info",
                                   "userInfo",          "user_profile", "userProfile",
                                   "profile_data",      "profileData",  "auth_data",
                                   "authData",          "auth",         "session",
                                   "login_response",    "user"};
  return keys;
}

const QStringList kVerifiedKeys = {"user_verified", "is_verified", "verified", "user_is_verified"};

}  // namespace

QString get(const QJsonObject& map, const QStringList& keys) {
  for (const QString& key : keys) {
    const QJsonValue value = map.value(key);
    if (value.isString()) {
      const QString text = value.toString().trimmed();
      if (!text.isEmpty() && text.compare(QLatin1String("null"), Qt::CaseInsensitive) != 0)
        return text;
    } else if (value.isDouble()) {
      const double number = value.toDouble();
      if (number == static_cast<double>(static_cast<qint64>(number)))
        return QString::number(static_cast<qint64>(number));
      return QString::number(number);
    }
  }
  return {};
}

// Only the presence of a key counts, so a map whose "name" is null still passes.
bool looksLikeProfile(const QJsonObject& map) {
  for (const QString& key : profileKeys()) {
    if (map.contains(key)) return true;
  }
  return false;
}

std::optional<QJsonObject> findProfile(const QJsonValue& value, int depth) {
  if (depth > kMaxDepth || value.isUndefined() || value.isNull()) return std::nullopt;
  if (value.isString()) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) return std::nullopt;
    // A decoded list goes on as an array value, which the object test in the next call turns into
    // none.
    return findProfile(
        document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()),
        depth + 1);
  }
  if (!value.isObject()) return std::nullopt;
  const QJsonObject map = value.toObject();
  // Containers are searched before the map itself: in an answer with its own "name" and a "user"
  // object holding a "first_name", the inner object is returned. A container without a profile
  // does not end the search; the next one is tried, and the map itself comes last.
  for (const QString& key : containerKeys()) {
    if (!map.contains(key)) continue;
    if (auto found = findProfile(map.value(key), depth + 1)) return found;
  }
  if (looksLikeProfile(map)) return map;
  return std::nullopt;
}

QString displayName(const QJsonObject& profile) {
  // Trimming after the join lets one name stand alone: "Ann" with no last name gives "Ann", and
  // two missing names leave an empty text, which leads to the fallback keys.
  const QString joined =
      (get(profile, {"first_name", "firstname", "user_firstname"}) + QLatin1Char(' ') +
       get(profile, {"last_name", "lastname", "user_lastname"}))
          .trimmed();
  if (!joined.isEmpty()) return joined;
  return get(profile, {"full_name", "fullname", "user_fullname", "display_name", "displayName",
                       "name", "user_name", "username"});
}

// One positive key is enough, and a negative one does not end the loop: "user_verified" of "0"
// followed by "is_verified" of 1 gives true.
bool isVerified(const QJsonObject& profile) {
  for (const QString& key : kVerifiedKeys) {
    if (!profile.contains(key)) continue;
    const QJsonValue value = profile.value(key);
    if (value.isBool() && value.toBool()) return true;
    if (value.isDouble() && value.toDouble() == 1) return true;
    if (value.isString()) {
      const QString text = value.toString().trimmed().toLower();
      if (text == QLatin1String("true") || text == QLatin1String("1") ||
          text == QLatin1String("yes"))
        return true;
    }
  }
  return false;
}

std::optional<QString> imageUrl(const QString& value, const QString& siteHost) {
  QString text = value.trimmed();
  if (text.isEmpty()) return std::nullopt;
  if (text.startsWith(QLatin1String("//"))) {
    text.prepend(QLatin1String("https:"));
  } else if (text.startsWith(QLatin1String("./"))) {
    text = text.mid(2);
  }
  // Text without a scheme is a site path. Leading slashes are skipped so that exactly one follows
  // the host: "/a.png", "./a.png" and "a.png" all lead to the same link.
  if (!text.contains(QLatin1String("://"))) {
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == QLatin1Char('/')) ++start;
    text = QStringLiteral("https://") + siteHost + QLatin1Char('/') + text.mid(start);
  }
  const QUrl url(text, QUrl::StrictMode);
  // Pictures load over https only, as every other picture of the client.
  if (!url.isValid() || url.host().isEmpty() || url.scheme() != QLatin1String("https"))
    return std::nullopt;
  return text;
}

QString avatarOf(const QJsonObject& profile) {
  return get(profile, {"user_picture_url", "avatar_url", "user_avatar", "avatar", "user_picture",
                       "profile_picture", "profile_image", "picture", "image", "image_url"});
}

QString coverOf(const QJsonObject& profile) {
  return get(profile, {"user_cover_url", "cover_url", "cover", "user_cover", "cover_image",
                       "cover_photo", "profile_cover", "user_cover_photo", "banner_url", "banner"});
}

// The ids are compared as text, so a server `user_id` of 5 matches a cached `id` of "5". Without a
// server id, or with a different one, the cached map is ignored, which keeps another account's
// fields out of the header.
std::optional<QJsonObject> merge(const std::optional<QJsonObject>& server,
                                 const std::optional<QJsonObject>& cached) {
  if (!server) return cached;
  if (!cached) return server;
  const QString serverId = get(*server, {"user_id", "id"});
  const QString cachedId = get(*cached, {"user_id", "id"});
  if (serverId.isEmpty() || serverId != cachedId) return server;
  // The cached map is the base, so its fields survive only where the server sent no such key; a
  // server null also replaces a cached value.
  QJsonObject merged = *cached;
  for (auto it = server->constBegin(); it != server->constEnd(); ++it)
    merged.insert(it.key(), it.value());
  return merged;
}

std::optional<QJsonObject> readOwnCachedProfile() {
  try {
    for (const QString& key : storedKeys()) {
      if (!MavuPreferences::contains(key)) continue;
      const QVariant value = MavuPreferences::value(key);
      if (auto found = findProfile(QJsonValue::fromVariant(value))) return found;
    }
    // No entry held a whole profile, so one is put together from fields stored one by one. The
    // extra keys enrich the result but cannot make it a profile: a lone "verified" entry still
    // gives none.
    QJsonObject collected;
    QStringList loose = profileKeys();
    loose << "verified"
          << "is_verified"
          << "user_verified"
          << "user_is_verified"
          << "user_cover"
          << "banner"
          << "username";
    for (const QString& key : loose) {
      if (MavuPreferences::contains(key))
        collected.insert(key, QJsonValue::fromVariant(MavuPreferences::value(key)));
    }
    if (looksLikeProfile(collected)) return collected;
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace mavu::drawer

namespace {

// The summary, or none after `limit`; a late answer is dropped.
QCoro::Task<std::optional<QJsonObject>> readAuthenticated(MavuProfileOperations profile,
                                                          std::chrono::milliseconds limit) {
  struct Race {
    std::optional<QJsonObject> answer;
    bool done = false;
    // Finished once the answer or the deadline came first.
    QPromise<void> wake;
    QTimer deadline;
  };
  auto race = std::make_shared<Race>();
  race->wake.start();
  race->deadline.setSingleShot(true);
  // The lambda captures nothing and takes the race and the operations as parameters, so the
  // coroutine frame owns its copies for as long as the request runs. A failed request still ends
  // the race, with an empty answer.
  auto ask = [](std::shared_ptr<Race> race, MavuProfileOperations profile) -> QCoro::Task<void> {
    std::optional<QJsonObject> answer;
    try {
      auto reading = profile.profileSummary();
      answer = co_await std::move(reading);
    } catch (...) {
    }
    if (race->done) co_return;
    race->answer = std::move(answer);
    race->done = true;
    race->wake.finish();
  };
  // A raw pointer is enough because the timer is a member of Race. Capturing the shared pointer
  // here would make Race own itself and never be freed.
  QObject::connect(&race->deadline, &QTimer::timeout, &race->deadline, [raw = race.get()] {
    if (raw->done) return;
    raw->done = true;
    raw->wake.finish();
  });
  // The timer starts before the request, so the limit also covers the work done before the request
  // first suspends.
  race->deadline.start(limit);
  auto asking = ask(race, profile);
  QFuture<void> woken = race->wake.future();
  co_await std::move(woken);
  // When the deadline won, this task is still running. It holds its own share of Race, so a late
  // answer can still check `done` there after this function has returned.
  mavuLaunch(&race->deadline, std::move(asking), "Profile summary");
  if (!race->answer) co_return std::nullopt;
  co_return mavu::drawer::findProfile(*race->answer);
}

}  // namespace

MavuDrawerProfile MavuDrawerProfile::read(const QJsonObject& profile, const QString& siteHost) {
  MavuDrawerProfile drawer;
  drawer.name = mavu::drawer::displayName(profile);
  drawer.avatarUrl =
      mavu::drawer::imageUrl(mavu::drawer::avatarOf(profile), siteHost).value_or(QString());
  drawer.verified = mavu::drawer::isVerified(profile);
  return drawer;
}

QCoro::Task<MavuDrawerProfile> mavuLoadDrawerProfile(MavuProfileOperations profile,
                                                     std::chrono::milliseconds limit) {
  const QString siteHost = profile.siteName();
  auto reading = readAuthenticated(profile, limit);
  std::optional<QJsonObject> server = co_await std::move(reading);
  // The preferences are read whether or not the server answered, so a timeout still shows a stored
  // profile. With neither source, the empty map gives empty texts and an unverified mark.
  const std::optional<QJsonObject> merged =
      mavu::drawer::merge(server, mavu::drawer::readOwnCachedProfile());
  co_return MavuDrawerProfile::read(merged.value_or(QJsonObject()), siteHost);
}
