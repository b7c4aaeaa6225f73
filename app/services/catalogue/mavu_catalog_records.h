// The catalogue's answers as the screens show them, read once when they
// arrive: an entry of the list (a public page or a community) and an item of
// an entry's posts, photos or videos section.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

struct MavuCatalogEntry {
  // The text form of `id`, by which entries are compared and stored.
  QString id;
  // "Без названия" when the answer has none.
  QString title;
  QString description;
  // Not shown when it is digits only.
  QString category;
  // The avatar link as the answer gives it.
  QString picture;
  // The entry's address on the site (`url`).
  QString address;
  // The cover, an https link with a host.
  std::optional<QUrl> cover;
  // Members or likes; none when not a whole number.
  std::optional<qint64> count;
  bool verified = false;
  bool closed = false;
  // The answer's map as it came: a bookmark stores it whole.
  QJsonObject map;

  static MavuCatalogEntry read(const QJsonObject& entry);
  bool operator==(const MavuCatalogEntry& other) const { return map == other.map; }
};

struct MavuCatalogItem {
  QString id;
  // A post's text and its moment as written (`created_at`).
  QString text;
  QString createdAt;
  // A post's photos on the site's host, in order, without repeats, at most 9.
  QStringList photos;
  // A post's video (`video_url`).
  QString video;
  // A photo's or a video item's own link (`url`).
  QString url;
  QString thumbnail;
  qint64 likes = 0;
  qint64 comments = 0;

  static MavuCatalogItem read(const QJsonObject& item, const QString& siteHost);
};
