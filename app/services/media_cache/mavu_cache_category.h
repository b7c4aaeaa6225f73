// The cache's categories, in their fixed display order.
#pragma once

#include <QString>

#include <array>
#include <optional>

enum class MavuCacheCategory { music = 0, movie = 1, media = 2 };

inline constexpr std::array<MavuCacheCategory, 3> kMavuCacheCategories = {
    MavuCacheCategory::music, MavuCacheCategory::movie, MavuCacheCategory::media};

// "music", "movie", "media": the kind stored in the index and passed around.
QString mavuCategoryName(MavuCacheCategory category);
// "Музыка", "Кино", "Фото и видео".
QString mavuCategoryLabel(MavuCacheCategory category);
int mavuCategoryDefaultLimitGb(MavuCacheCategory category);
// The category named exactly so; none for anything else.
std::optional<MavuCacheCategory> mavuCategoryFromName(const QString& name);
