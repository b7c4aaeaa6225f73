/*
 * Builds the list of stills a title's page shows, each as a preview and a full-size address, and
 * the text for when there are none. Stills come from one chosen season, from the title's own
 * frames or from a sample of all seasons, in that order, and are then freed of duplicates.
 */
#include "services/cinema/mavu_cinema_frames.h"

#include <QUrl>

#include "services/cinema/mavu_cinema_pictures.h"

namespace {

constexpr int kStillsPerSeason = 3;

QList<MavuCinemaFrame> seasonStills(const MavuMovieSeason& season, const QString& imageService) {
  QList<MavuCinemaFrame> stills;
  const QString sized = imageService + QStringLiteral("/t/p/w780/");
  for (const MavuMovieEpisode& episode : season.episodes) {
    const QString& still = episode.still;
    if (still.isEmpty()) continue;
    // Only addresses of the known size are rewritten: service + "/t/p/w780/a.jpg" gives
    // "/t/p/w300/a.jpg" as preview and "/t/p/original/a.jpg" in full. Others serve as both.
    if (!imageService.isEmpty() && still.startsWith(sized)) {
      const QString rest = still.mid(sized.size());
      stills.append({imageService + QStringLiteral("/t/p/w300/") + rest,
                     imageService + QStringLiteral("/t/p/original/") + rest});
    } else {
      stills.append({still, still});
    }
  }
  return stills;
}

}  // namespace

QString cinemaArtworkUrl(const QJsonValue& value) {
  if (!value.isString()) return QString();
  return mavuCinemaPagePicture(value.toString());
}

QList<MavuCinemaFrame> mavuCinemaFrames(const QList<MavuMovieStill>& frames,
                                        const QList<MavuMovieSeason>& seasons,
                                        std::optional<qsizetype> season,
                                        const QString& imageService) {
  QList<MavuCinemaFrame> stills;
  // `season` is a position in the list, counted from 0, not a season's number. A valid one is
  // final: if it has no stills, the result is empty. One out of range counts as none chosen.
  if (season && *season >= 0 && *season < seasons.size()) {
    stills = seasonStills(seasons.at(*season), imageService);
  } else {
    for (const MavuMovieStill& frame : frames) {
      if (frame.url.isEmpty()) continue;
      stills.append({frame.preview.isEmpty() ? frame.url : frame.preview, frame.url});
    }
    // Seasons with 5 and 2 stills give 3 + 2 = 5; the cut comes before duplicates are dropped.
    if (stills.isEmpty()) {
      for (const MavuMovieSeason& each : seasons)
        stills.append(seasonStills(each, imageService).mid(0, kStillsPerSeason));
    }
  }
  QList<MavuCinemaFrame> unique;
  for (const MavuCinemaFrame& still : stills) {
    // The full address identifies a still. A later duplicate replaces the earlier entry in its
    // place, so A, B, A leaves two, with the last A's preview first.
    auto held = std::find_if(unique.begin(), unique.end(),
                             [&](const MavuCinemaFrame& f) { return f.url == still.url; });
    if (held != unique.end())
      *held = still;
    else
      unique.append(still);
  }
  return unique;
}

QString mavuCinemaFramesStatus(const QString& status, bool seasonChosen) {
  if (status == QLatin1String("pending")) return QStringLiteral("Кадры загружаются из TMDB");
  if (status == QLatin1String("unlinked"))
    return QStringLiteral("Кадры появятся после привязки карточки к TMDB");
  return seasonChosen ? QStringLiteral("Кадры этого сезона пока недоступны")
                      : QStringLiteral("Кадры TMDB пока недоступны");
}
