// The signed-in user's profile as the drawer header shows it: the gateway's
// summary (at most 5 s) merged with a profile some earlier client may have
// left in the preferences store under a conventional key.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

class MavuProfileOperations;

struct MavuDrawerProfile {
  QString name;       // empty: the header says "Профиль"
  QString avatarUrl;  // https only, empty when none
  bool verified = false;

  // The header's fields of a profile map; site paths of pictures go to
  // `siteHost`.
  static MavuDrawerProfile read(const QJsonObject& profile, const QString& siteHost);
  bool operator==(const MavuDrawerProfile&) const = default;
};

namespace mavu::drawer {

// The first usable text of `keys` in `map` (numbers as decimal text).
QString get(const QJsonObject& map, const QStringList& keys);
bool looksLikeProfile(const QJsonObject& map);
// Searches `value` (a map, or a JSON text) for a profile, at most 6 levels deep.
std::optional<QJsonObject> findProfile(const QJsonValue& value, int depth = 0);
QString displayName(const QJsonObject& profile);
bool isVerified(const QJsonObject& profile);
// An https link for a picture value: "//" links get https, site paths go to
// `siteHost`; any other scheme gives none.
std::optional<QString> imageUrl(const QString& text, const QString& siteHost);
QString avatarOf(const QJsonObject& profile);
QString coverOf(const QJsonObject& profile);
// Server profile over the stored one when both name the same user id.
std::optional<QJsonObject> merge(const std::optional<QJsonObject>& server,
                                 const std::optional<QJsonObject>& cached);
std::optional<QJsonObject> readOwnCachedProfile();

}  // namespace mavu::drawer

// Never fails: every failure gives less of the profile, an empty one at worst.
QCoro::Task<MavuDrawerProfile> mavuLoadDrawerProfile(
    MavuProfileOperations profile, std::chrono::milliseconds limit = std::chrono::seconds(5));
