// The stills of a title: its own frames, else the episode stills of each
// season, with the image service's sized forms for episode stills.
#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

#include "services/cinema/mavu_movie_records.h"

// An artwork address: an https address with a host, normalised; "" otherwise.
QString cinemaArtworkUrl(const QJsonValue& value);

struct MavuCinemaFrame {
  QString preview;
  QString url;
  bool operator==(const MavuCinemaFrame&) const = default;
};

// `imageService` is the movie-database image service's https address (a
// setting); only episode stills under it are rewritten to their sized forms.
// A repeated full address keeps its first place and takes the later record.
QList<MavuCinemaFrame> mavuCinemaFrames(const QList<MavuMovieStill>& frames,
                                        const QList<MavuMovieSeason>& seasons,
                                        std::optional<qsizetype> season,
                                        const QString& imageService);

// The status text shown when there is no still.
QString mavuCinemaFramesStatus(const QString& status, bool seasonChosen);
