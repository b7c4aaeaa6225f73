// The catalogue's answers as the cinema screens use them, read once where the
// operations receive them.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "services/cinema/mavu_cinema_actor.h"
#include "services/cinema/mavu_cinema_source.h"

// One title of a catalogue list.
struct MavuMovieRecord {
  // Positive: records without a whole positive id are not listed.
  qint64 id = 0;
  // `content_type` as given ("movie", "series", …); empty when absent.
  QString type;
  // Trimmed; empty when the title has none.
  QString title;
  QString poster;
  QString description;
  // 0 when absent or not a whole number.
  qint64 year = 0;
  // The trimmed name of the first genre.
  QString genre;

  bool series() const { return type == QLatin1String("series"); }
  bool operator==(const MavuMovieRecord&) const = default;
};

// A page of the catalogue. The showcase is absent when the answer names none,
// empty when its value is not a list.
struct MavuMoviePage {
  QList<MavuMovieRecord> items;
  std::optional<qint64> nextPage;
  std::optional<QList<MavuMovieRecord>> showcase;
};

// A genre the picker offers: a positive id and a non-blank name.
struct MavuCinemaGenre {
  qint64 id = 0;
  QString name;
  bool operator==(const MavuCinemaGenre&) const = default;
};

// A record with a positive whole id; none otherwise.
std::optional<MavuMovieRecord> mavuMovieRecord(const QJsonObject& record);
// The answer of `mavu/movies`: every listed record read, repeats and all.
MavuMoviePage mavuMoviePage(const QJsonObject& data);
// The answer of `mavu/movie_genres`: the offered genres in the server's order.
QList<MavuCinemaGenre> mavuMovieGenres(const QList<QJsonObject>& records);

enum class MavuCinemaKind { film, series, episode };

// An episode of a season as the title page lists it.
struct MavuMovieEpisode {
  // Its title id (`id`, else `movie_id`); 0 when neither is whole.
  qint64 id = 0;
  // `number` as written, for "N серия".
  QString number;
  QString title;
  // The row's picture: the still when it is a text, else the poster.
  QString picture;
  // The still as an artwork address (`cinemaArtworkUrl`), for the stills.
  QString still;
  qint64 duration = 0;
  bool operator==(const MavuMovieEpisode&) const = default;
};

struct MavuMovieSeason {
  // `number` when positive, else the 1-based position.
  qint64 number = 0;
  // `number` as written, or the 1-based position when absent or null: the
  // stills' season chip.
  QString label;
  QString title;
  QString poster;
  QList<MavuMovieEpisode> episodes;
  bool operator==(const MavuMovieSeason&) const = default;
};

// An own still of the title: artwork addresses, the preview empty when none.
struct MavuMovieStill {
  QString url;
  QString preview;
  bool operator==(const MavuMovieStill&) const = default;
};

// A related title: its id (`id`, else `movie_id`), trimmed title, poster.
struct MavuMovieRelated {
  qint64 id = 0;
  QString title;
  QString poster;
  bool operator==(const MavuMovieRelated&) const = default;
};

// The answer of `mavu/movie`, as the title page shows it.
struct MavuMovieDetail {
  MavuCinemaKind kind = MavuCinemaKind::film;
  // Trimmed; empty when the title has none.
  QString title;
  QString description;
  QString poster;
  // The artwork's logo (an artwork address), its own stills and their status.
  QString logo;
  QList<MavuMovieStill> stills;
  QString stillsStatus;
  qint64 year = 0;
  qint64 duration = 0;
  // The trimmed non-blank genre names.
  QStringList genres;
  QList<MavuCinemaActor> actors;
  QList<MavuMovieRelated> related;
  // `views` as written, and its whole value (0 when not whole).
  QString viewsText;
  qint64 views = 0;
  QList<MavuMovieSeason> seasons;
  // An episode's place in its series.
  QString seriesTitle;
  qint64 seasonNumber = 0;
  qint64 episodeNumber = 0;
  QString watchUrl;
  bool operator==(const MavuMovieDetail&) const = default;
};

// A detail value as a whole decimal number (optional sign); 0 for anything
// else: absent, 12.5, 2020.0, "90 мин".
qint64 mavuCinemaNumber(const QJsonValue& value);
MavuMovieDetail mavuMovieDetail(const QJsonObject& detail);
// The title as "Мой список" is given it to keep (`MavuCinemaList::update`).
QJsonObject mavuMovieListMap(const MavuMovieDetail& detail);

// One of the playback's audio descriptions; a field that is not a text is empty.
struct MavuCinemaAudioDescription {
  QString name;
  QString label;
  QString language;
  bool operator==(const MavuCinemaAudioDescription&) const = default;
};

// The answer of `mavu/movie/playback` as the player uses it.
struct MavuMoviePlaybackReply {
  MavuCinemaPlayback playback;
  // The default dub's audio descriptions.
  QList<MavuCinemaAudioDescription> audioDescriptions;
  // The reply's title as text; none when it names none.
  std::optional<QString> title;
  // `active_source`, `poster` and `start_seconds` as written (empty when absent).
  QString answeredSource;
  QString poster;
  QString startSeconds;
  std::optional<MavuNextEpisode> nextEpisode;
};

// `titleId` is the film asked for: a next episode naming it is none.
MavuMoviePlaybackReply mavuMoviePlaybackReply(const QJsonObject& reply, qint64 titleId);

// The pre-roll ad: its title and click address as written, its video as text.
struct MavuPlayerAd {
  QString title;
  QString videoUrl;
  QString clickUrl;
  bool operator==(const MavuPlayerAd&) const = default;
};

// The answer of `mavu/movie/ad`: the ad, none when its value is not a record,
// and when it may be skipped (0…30 s, 5 when not a whole number).
struct MavuPlayerAdReply {
  std::optional<MavuPlayerAd> ad;
  int skipAfterSeconds = 5;
};

MavuPlayerAdReply mavuPlayerAdReply(const QJsonObject& answer);

// A title as the chat's film picker lists it: the id from `id`, else
// `movie_id`; the year from `release_year`, else `year`. None without a
// positive whole id.
std::optional<MavuMovieRecord> mavuPickedMovieRecord(const QJsonObject& record);
// The answer of `mavu/movies` as the film picker reads it.
MavuMoviePage mavuPickedMoviePage(const QJsonObject& data);
