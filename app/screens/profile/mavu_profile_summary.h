// How the own profile reads its summary answer and its publications: the
// values the header and the cards show, the counters, the tab filters and the
// photo links of the gallery.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

#include "services/people/mavu_activity_status.h"

struct MavuProfileSummary {
  QJsonObject user;
  QString userName;  // without leading "@"
  QString displayName;
  QStringList badges;  // "verified", "critic", "singer"
  QString uploadsBase;
  QString pictureLink;
  QString coverLink;
  QString biography;
  std::optional<MavuActivityStatus> activity;
  QString userId;
  QString postsCount;
  QString friendsCount;

  bool isSinger() const { return badges.contains(QLatin1String("singer")); }
  bool isProfessional() const { return isSinger() || badges.contains(QLatin1String("critic")); }
};

// What replaces the answer's values: the links of the last uploads and the
// status chosen in the activity editor (a set optional holding none: cleared).
struct MavuProfileOverrides {
  std::optional<QString> avatarUrl;
  std::optional<QString> coverUrl;
  std::optional<std::optional<MavuActivityStatus>> activity;
};

MavuProfileSummary mavuReadProfileSummary(const QJsonObject& answer,
                                          const MavuProfileOverrides& overrides,
                                          const QString& siteHost);

// A counter as shown: a number of at least 0 as its whole part, a text of
// digits unchanged, anything else "—".
QString mavuProfileCounter(const QJsonValue& value);

// The badge categories of a user record, in the order verified, critic, singer.
QStringList mavuProfileBadges(const QJsonObject& user);

enum class MavuProfileTab { publications = 0, photos = 1, videos = 2, about = 3, profile = 4 };

// The posts a tab keeps, in the server's order; `query` is used by the
// publications tab only (trimmed and lower-cased here).
QList<QJsonObject> mavuProfileTabPosts(const QList<QJsonObject>& posts, MavuProfileTab tab,
                                       const QString& query);
// The gallery's links: every photo of the posts that is a media link, in
// order, duplicates kept.
QStringList mavuProfilePhotoLinks(const QList<QJsonObject>& posts);
// A post has playable sources: a `video_sources` entry with a known quality
// label and a media link without fragment.
bool mavuProfileHasVideoSources(const QJsonObject& post);

// The header's measures for a profile template at a width; any value but
// "wide_cover", "compact" and "editorial" counts as "classic".
struct MavuProfileTemplateMeasures {
  int coverHeight;
  int avatarRadius;
  int classicCorner;  // the header's corners in the classic design
};
MavuProfileTemplateMeasures mavuProfileTemplateMeasures(const QString& id, int width);
