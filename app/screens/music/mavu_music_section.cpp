/*
 * Maps the music tab's sections and sort orders to their Russian labels and icon names. The
 * functions are plain lookups without state, and a value outside the enum gives an empty string.
 */
#include "screens/music/mavu_music_section.h"

QString mavuMusicSectionLabel(MavuMusicSection section) {
  // There is no default case, so compilers that check enum switches can warn when a new section
  // has no label here. The return after the switch covers only values outside the enum.
  switch (section) {
    case MavuMusicSection::forYou:
      return QStringLiteral("Для вас");
    case MavuMusicSection::playlists:
      return QStringLiteral("Плейлисты");
    case MavuMusicSection::tracks:
      return QStringLiteral("Треки");
    case MavuMusicSection::favorites:
      return QStringLiteral("Любимое");
    case MavuMusicSection::artists:
      return QStringLiteral("Артисты");
    case MavuMusicSection::albums:
      return QStringLiteral("Альбомы");
    case MavuMusicSection::offline:
      return QStringLiteral("Офлайн");
  }
  return {};
}

// The pairs are written out because the plain name does not follow from the selected one by a
// single rule: album becomes album_outlined, but favorite becomes favorite_border, person becomes
// person_outline, and download_done pairs with download_outlined.
QString mavuMusicSectionIcon(MavuMusicSection section, bool selected) {
  switch (section) {
    case MavuMusicSection::forYou:
      return selected ? QStringLiteral("auto_awesome") : QStringLiteral("auto_awesome_outlined");
    case MavuMusicSection::playlists:
      return selected ? QStringLiteral("queue_music") : QStringLiteral("queue_music_outlined");
    case MavuMusicSection::tracks:
      return selected ? QStringLiteral("music_note") : QStringLiteral("music_note_outlined");
    case MavuMusicSection::favorites:
      return selected ? QStringLiteral("favorite") : QStringLiteral("favorite_border");
    case MavuMusicSection::artists:
      return selected ? QStringLiteral("person") : QStringLiteral("person_outline");
    case MavuMusicSection::albums:
      return selected ? QStringLiteral("album") : QStringLiteral("album_outlined");
    case MavuMusicSection::offline:
      return selected ? QStringLiteral("download_done") : QStringLiteral("download_outlined");
  }
  return {};
}

QString mavuTrackSortLabel(MavuTrackSort sort) {
  switch (sort) {
    case MavuTrackSort::smart:
      return QStringLiteral("Для меня");
    case MavuTrackSort::recent:
      return QStringLiteral("По добавлению");
    case MavuTrackSort::title:
      return QStringLiteral("По названию");
    case MavuTrackSort::artist:
      return QStringLiteral("По исполнителю");
  }
  return {};
}
