// How the player's settings name qualities, audio tracks and subtitles, and
// which of the open file's tracks they offer.
#pragma once

#include <QList>
#include <QString>

#include "services/cinema/mavu_cinema_source.h"
#include "services/cinema/mavu_movie_records.h"
#include "services/media_player/mavu_media_tracks.h"

// The first of 2160, 1440, 1080, 720, 480, 360 and 240 within 2 of `height`,
// else `height` itself.
int mavuCinemaQualityTier(int height);
// "3840x2160" → "4K · 3840×2160", "1280x718" → "720p · 1280×718", other
// labels as they are, an empty one "Оригинал".
QString mavuCinemaQualityLabel(const QString& label);
// Orders renditions: 2160 for "4k", else the tier of the last "<digits>p" or
// trailing digits, 0 without.
int mavuCinemaQualityHeight(const QString& label);
// Renditions highest first (stable among equals).
QList<CinemaRendition> mavuCinemaSortedRenditions(QList<CinemaRendition> renditions);

// "rus" → "ru", "eng" → "en", "ukr" → "uk", other values lower-cased.
QString mavuCinemaShortLanguage(const QString& language);
// An audio track's name, from its title, the playback's audio descriptions
// (`name`, `label`, `language`) or its language and id.
QString mavuCinemaAudioLabel(const MavuMediaTrack& track, const QList<MavuMediaTrack>& audioTracks,
                             const QList<MavuCinemaAudioDescription>& descriptions);
// One option per audio key (the label with descriptions, else the id), the
// selected track standing for its key.
QList<MavuMediaTrack> mavuCinemaAudioOptions(const QList<MavuMediaTrack>& audioTracks,
                                             const QList<MavuCinemaAudioDescription>& descriptions,
                                             const QString& selectedId);

// A video quality tier and the track that gives it.
struct MavuCinemaVideoTier {
  int tier = 0;
  // The track's own height (480 for the added Vidora 480p rendition).
  int height = 0;
  MavuMediaTrack track;
};
// Tiers highest first; a tier keeps its first track unless a later one's
// height is the tier exactly.
QList<MavuCinemaVideoTier> mavuCinemaVideoTiers(const QList<MavuMediaTrack>& videoTracks);
// "1080p", "4K · 2160p"; the subtitle when the stream's own height differs.
QString mavuCinemaTierTitle(const MavuCinemaVideoTier& tier);
QString mavuCinemaTierSubtitle(const MavuCinemaVideoTier& tier);
// A subtitle track's name: its title, else its language, else "Субтитры <id>".
QString mavuCinemaSubtitleLabel(const MavuMediaTrack& track);
