/*
 * Turns the JSON objects of catalogue answers into plain records, with MavuCatalogData deciding
 * how each field is read.
 */
#include "services/catalogue/mavu_catalog_records.h"

#include "services/catalogue/mavu_catalog_data.h"

// The source object is kept in map, from which bookmarks are written; reading them back comes
// through here again, so the same field rules apply. Designated initialisers must follow the order
// of the struct's declarations.
MavuCatalogEntry MavuCatalogEntry::read(const QJsonObject& entry) {
  return {.id = MavuCatalogData::idText(entry),
          .title = MavuCatalogData::title(entry),
          .description = MavuCatalogData::string(entry, QStringLiteral("description")),
          .category = MavuCatalogData::shownCategory(entry),
          .picture = MavuCatalogData::string(entry, QStringLiteral("picture")),
          .address = MavuCatalogData::string(entry, QStringLiteral("url")),
          .cover = MavuCatalogData::image(entry),
          .count = MavuCatalogData::count(entry),
          .verified = MavuCatalogData::verified(entry),
          .closed = MavuCatalogData::isClosed(entry),
          .map = entry};
}

// siteHost matters to the photos alone. A missing counter reaches postCounter as an undefined
// value, so the fallback is decided there.
MavuCatalogItem MavuCatalogItem::read(const QJsonObject& item, const QString& siteHost) {
  return {.id = MavuCatalogData::idText(item),
          .text = MavuCatalogData::string(item, QStringLiteral("text")),
          .createdAt = MavuCatalogData::string(item, QStringLiteral("created_at")),
          .photos = MavuCatalogData::postImageUrls(item, siteHost),
          .video = MavuCatalogData::string(item, QStringLiteral("video_url")),
          .url = MavuCatalogData::string(item, QStringLiteral("url")),
          .thumbnail = MavuCatalogData::string(item, QStringLiteral("thumbnail_url")),
          .likes = MavuCatalogData::postCounter(item.value(QLatin1String("likes_count"))),
          .comments = MavuCatalogData::postCounter(item.value(QLatin1String("comments_count")))};
}
