#include "services/cinema/mavu_cinema_frames.h"

#include <QUrl>

#include "services/cinema/mavu_cinema_pictures.h"

namespace {

constexpr int kStillsPerSeason = 3;

QList<MavuCinemaFrame> seasonStills(const QJsonObject& season, const QString& imageService) {
  QList<MavuCinemaFrame> stills;
  const QJsonValue episodes = season.value(QLatin1String("episodes"));
  if (!episodes.isArray()) return stills;
  const QString sized = imageService + QStringLiteral("/t/p/w780/");
  for (const QJsonValue& item : episodes.toArray()) {
    if (!item.isObject()) continue;
    const QString still = cinemaArtworkUrl(item.toObject().value(QLatin1String("still")));
    if (still.isEmpty()) continue;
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

QList<MavuCinemaFrame> mavuCinemaFrames(const QList<QJsonObject>& frames,
                                        const QList<QJsonObject>& seasons,
                                        std::optional<qsizetype> season,
                                        const QString& imageService) {
  QList<MavuCinemaFrame> stills;
  if (season && *season >= 0 && *season < seasons.size()) {
    stills = seasonStills(seasons.at(*season), imageService);
  } else {
    for (const QJsonObject& frame : frames) {
      const QString url = cinemaArtworkUrl(frame.value(QLatin1String("url")));
      if (url.isEmpty()) continue;
      const QString preview = cinemaArtworkUrl(frame.value(QLatin1String("preview")));
      stills.append({preview.isEmpty() ? url : preview, url});
    }
    if (stills.isEmpty()) {
      for (const QJsonObject& each : seasons)
        stills.append(seasonStills(each, imageService).mid(0, kStillsPerSeason));
    }
  }
  QList<MavuCinemaFrame> unique;
  for (const MavuCinemaFrame& still : stills) {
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
