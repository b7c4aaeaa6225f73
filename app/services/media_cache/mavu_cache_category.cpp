/*
 * Maps each category to its stored name, label and default limit, and finds a category from its
 * name by comparing against the same name function, so the two directions cannot drift apart.
 */
#include "services/media_cache/mavu_cache_category.h"

QString mavuCategoryName(MavuCacheCategory category) {
  switch (category) {
    case MavuCacheCategory::music:
      return QStringLiteral("music");
    case MavuCacheCategory::movie:
      return QStringLiteral("movie");
    case MavuCacheCategory::media:
      break;
  }
  // Reached for media and for any value outside the enum, such as one cast from an integer.
  return QStringLiteral("media");
}

QString mavuCategoryLabel(MavuCacheCategory category) {
  switch (category) {
    case MavuCacheCategory::music:
      return QStringLiteral("Музыка");
    case MavuCacheCategory::movie:
      return QStringLiteral("Кино");
    case MavuCacheCategory::media:
      break;
  }
  return QStringLiteral("Фото и видео");
}

int mavuCategoryDefaultLimitGb(MavuCacheCategory category) {
  switch (category) {
    case MavuCacheCategory::music:
      return 10;
    case MavuCacheCategory::movie:
      return 15;
    case MavuCacheCategory::media:
      break;
  }
  return 40;
}

std::optional<MavuCacheCategory> mavuCategoryFromName(const QString& name) {
  for (MavuCacheCategory category : kMavuCacheCategories) {
    // Case and spaces count: "Music" matches nothing.
    if (mavuCategoryName(category) == name) return category;
  }
  return std::nullopt;
}
