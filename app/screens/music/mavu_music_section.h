// The music tab's sections and sort orders, in their fixed order.
#pragma once

#include <QtCore/QString>

enum class MavuMusicSection { forYou, playlists, tracks, favorites, artists, albums, offline };
inline constexpr int kMavuMusicSectionCount = 7;

enum class MavuTrackSort { smart, recent, title, artist };
inline constexpr int kMavuTrackSortCount = 4;

// Russian labels; shown through the music text table.
QString mavuMusicSectionLabel(MavuMusicSection section);
// Material icon names: plain and selected.
QString mavuMusicSectionIcon(MavuMusicSection section, bool selected);
QString mavuTrackSortLabel(MavuTrackSort sort);
