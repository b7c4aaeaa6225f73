/*
 * Reads the catalogue's JSON answers into plain records, and turns a detail back into JSON for the
 * viewer's list. Catalogue pages and the film picker share one record reader, which rejects a
 * title without a positive id; the detail reader instead keeps its episodes and related titles and
 * lets unreadable numbers become 0. Whole numbers follow two paths: list fields are read from the
 * JSON value, detail fields from the value's text. The functions hold no state and depend on their
 * arguments alone.
 */
#include "services/cinema/mavu_movie_records.h"

#include <QVariant>

#include <algorithm>

#include "services/cinema/mavu_cinema_frames.h"
#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_json.h"

namespace {

// Rejected records are skipped, so the result can be shorter than the answer's list; the order is
// kept.
QList<MavuMovieRecord> movieRecordsOf(const QJsonValue& value) {
  QList<MavuMovieRecord> read;
  for (const QJsonObject& record : asRecords(value)) {
    if (auto title = mavuMovieRecord(record)) read.append(std::move(*title));
  }
  return read;
}

QString trimmed(const QJsonObject& record, const char* key) {
  return mavuValueText(record.value(QLatin1String(key))).trimmed();
}

// An episode's or related record's title id.
qint64 recordId(const QJsonObject& record) {
  // Only an absent id gives way to movie_id. An id of null counts as present and reads as 0.
  const QJsonValue id = record.value(QLatin1String("id"));
  return mavuCinemaNumber(id.isUndefined() ? record.value(QLatin1String("movie_id")) : id);
}

MavuMovieEpisode episodeOf(const QJsonObject& record) {
  MavuMovieEpisode episode;
  episode.id = recordId(record);
  episode.number = mavuValueText(record.value(QLatin1String("number")));
  episode.title = trimmed(record, "title");
  const QJsonValue still = record.value(QLatin1String("still"));
  // The picture takes the still's text unchanged, while the still field below goes through
  // cinemaArtworkUrl, so the two can differ for one episode. An empty still falls back to the
  // poster too.
  episode.picture = still.isString() && !still.toString().isEmpty()
                        ? still.toString()
                        : mavuValueText(record.value(QLatin1String("poster")));
  episode.still = cinemaArtworkUrl(still);
  episode.duration = mavuCinemaNumber(record.value(QLatin1String("duration")));
  return episode;
}

MavuMovieSeason seasonOf(const QJsonObject& record, qsizetype position) {
  MavuMovieSeason season;
  const QJsonValue number = record.value(QLatin1String("number"));
  const qint64 whole = mavuCinemaNumber(number);
  // Number and label fall back under different conditions. For the third season (position 2), a
  // number of 0 gives number 3 but label "0"; an absent number gives 3 and "3".
  season.number = whole > 0 ? whole : position + 1;
  season.label = number.isUndefined() || number.isNull() ? QString::number(position + 1)
                                                         : number.toVariant().toString();
  season.title = trimmed(record, "title");
  season.poster = mavuValueText(record.value(QLatin1String("poster")));
  for (const QJsonObject& episode : asRecords(record.value(QLatin1String("episodes"))))
    season.episodes.append(episodeOf(episode));
  return season;
}

}  // namespace

qint64 mavuCinemaNumber(const QJsonValue& value) {
  // Absent and null values are settled before the conversion to text. As unreadable text also ends
  // as 0, callers can't tell a real 0 from a missing value.
  if (value.isUndefined() || value.isNull()) return 0;
  return mavuWholeText(mavuValueText(value)).value_or(0);
}

std::optional<MavuMovieRecord> mavuMovieRecord(const QJsonObject& record) {
  const auto id = mavuJsonWhole(record.value(QLatin1String("id")));
  if (!id || *id <= 0) return std::nullopt;
  MavuMovieRecord title;
  title.id = *id;
  title.type = mavuValueText(record.value(QLatin1String("content_type")));
  title.title = trimmed(record, "title");
  title.poster = trimmed(record, "poster");
  title.description = trimmed(record, "description");
  // A negative year is raised to 0, the same value as an absent one.
  title.year = std::max<qint64>(0, mavuJsonWhole(record.value(QLatin1String("year"))).value_or(0));
  const QList<QJsonObject> genres = asRecords(record.value(QLatin1String("genres")));
  // Only the first genre is looked at: when its name is blank the field stays empty, and the
  // second genre is not tried.
  if (!genres.isEmpty()) title.genre = trimmed(genres.first(), "name");
  return title;
}

MavuMoviePage mavuMoviePage(const QJsonObject& data) {
  MavuMoviePage page;
  page.items = movieRecordsOf(data.value(QLatin1String("items")));
  page.nextPage = mavuJsonWhole(data.value(QLatin1String("next_page")));
  // Tests for the key rather than the value, so that a showcase of null still counts as present
  // and gives an empty list instead of none.
  if (data.contains(QLatin1String("showcase")))
    page.showcase = movieRecordsOf(data.value(QLatin1String("showcase")));
  return page;
}

QList<MavuCinemaGenre> mavuMovieGenres(const QList<QJsonObject>& records) {
  QList<MavuCinemaGenre> genres;
  for (const QJsonObject& genre : records) {
    bool whole = false;
    // Goes through text, so an id written as "12" is accepted like the number 12. The flag is
    // cleared for text that is not a number and for one too large for qint64.
    const qint64 id = mavuValueText(genre.value(QLatin1String("id"))).toLongLong(&whole);
    const QString name = trimmed(genre, "name");
    if (whole && id > 0 && !name.isEmpty()) genres.append({id, name});
  }
  return genres;
}

MavuMovieDetail mavuMovieDetail(const QJsonObject& record) {
  MavuMovieDetail detail;
  const QString type = mavuValueText(record.value(QLatin1String("content_type")));
  // Any other type, an absent one included, is taken as a film.
  detail.kind = type == QLatin1String("series")    ? MavuCinemaKind::series
                : type == QLatin1String("episode") ? MavuCinemaKind::episode
                                                   : MavuCinemaKind::film;
  detail.title = trimmed(record, "title");
  detail.description = trimmed(record, "description");
  detail.poster = mavuValueText(record.value(QLatin1String("poster")));
  const QJsonValue artworkValue = record.value(QLatin1String("artwork"));
  // Artwork that is not an object is replaced by an empty one, so the logo, frames and status
  // below are handled like absent keys.
  const QJsonObject artwork = artworkValue.isObject() ? artworkValue.toObject() : QJsonObject();
  detail.logo = cinemaArtworkUrl(artwork.value(QLatin1String("logo")));
  for (const QJsonObject& frame : asRecords(artwork.value(QLatin1String("frames")))) {
    // Each frame adds a still without a check of its addresses, so the list keeps the frames'
    // count and order.
    detail.stills.append({cinemaArtworkUrl(frame.value(QLatin1String("url"))),
                          cinemaArtworkUrl(frame.value(QLatin1String("preview")))});
  }
  detail.stillsStatus = mavuValueText(artwork.value(QLatin1String("status")));
  detail.year = mavuCinemaNumber(record.value(QLatin1String("year")));
  detail.duration = mavuCinemaNumber(record.value(QLatin1String("duration")));
  for (const QJsonObject& genre : asRecords(record.value(QLatin1String("genres")))) {
    const QString name = trimmed(genre, "name");
    if (!name.isEmpty()) detail.genres.append(name);
  }
  detail.actors = MavuCinemaActor::fromMovie(record);
  for (const QJsonObject& related : asRecords(record.value(QLatin1String("related")))) {
    // Related titles stay in the list even when their id reads as 0, unlike the records of a
    // catalogue page.
    detail.related.append({recordId(related), trimmed(related, "title"),
                           mavuValueText(related.value(QLatin1String("poster")))});
  }
  const QJsonValue views = record.value(QLatin1String("views"));
  detail.viewsText = mavuValueText(views);
  detail.views = mavuCinemaNumber(views);
  const QList<QJsonObject> seasons = asRecords(record.value(QLatin1String("seasons")));
  for (qsizetype i = 0; i < seasons.size(); ++i) detail.seasons.append(seasonOf(seasons.at(i), i));
  detail.seriesTitle = trimmed(record, "series_title");
  detail.seasonNumber = mavuCinemaNumber(record.value(QLatin1String("season_number")));
  detail.episodeNumber = mavuCinemaNumber(record.value(QLatin1String("episode_number")));
  detail.watchUrl = mavuValueText(record.value(QLatin1String("watch_url")));
  return detail;
}

QJsonObject mavuMovieListMap(const MavuMovieDetail& detail) {
  // Uses the type names mavuMovieDetail reads. A film is written as "movie", which that reader
  // maps back to a film through its default case.
  const QString type = detail.kind == MavuCinemaKind::series    ? QStringLiteral("series")
                       : detail.kind == MavuCinemaKind::episode ? QStringLiteral("episode")
                                                                : QStringLiteral("movie");
  return QJsonObject{{QStringLiteral("title"), detail.title},
                     {QStringLiteral("content_type"), type},
                     {QStringLiteral("year"), detail.year},
                     {QStringLiteral("poster"), detail.poster}};
}

MavuMoviePlaybackReply mavuMoviePlaybackReply(const QJsonObject& reply, qint64 titleId) {
  using mavu::operations::textForm;
  MavuMoviePlaybackReply read;
  read.playback = MavuCinemaPlayback::read(reply);
  for (const QJsonObject& track : read.playback.audioTracks) {
    read.audioDescriptions.append({track.value(QLatin1String("name")).toString(),
                                   track.value(QLatin1String("label")).toString(),
                                   track.value(QLatin1String("language")).toString()});
  }
  const QJsonValue title = reply.value(QLatin1String("title"));
  // Only an absent key leaves the title unset; a null value still sets it, to whatever text
  // textForm gives.
  if (!title.isUndefined()) read.title = textForm(title);
  read.answeredSource = textForm(reply.value(QLatin1String("active_source")));
  read.poster = textForm(reply.value(QLatin1String("poster")));
  read.startSeconds = textForm(reply.value(QLatin1String("start_seconds")));
  read.nextEpisode = MavuNextEpisode::from(reply.value(QLatin1String("next_episode")), titleId);
  return read;
}

MavuPlayerAdReply mavuPlayerAdReply(const QJsonObject& answer) {
  using mavu::operations::integerValue;
  using mavu::operations::textForm;
  MavuPlayerAdReply read;
  // The default is applied first, then the clamp, and only then the cast, which is therefore
  // within int's range: absent gives 5, 45 gives 30 and -3 gives 0.
  read.skipAfterSeconds = static_cast<int>(std::clamp<qint64>(
      integerValue(answer.value(QLatin1String("skip_after_seconds"))).value_or(5), 0, 30));
  const QJsonValue ad = answer.value(QLatin1String("ad"));
  // Any object counts as an ad, even one whose fields are all empty, so a reader of the result
  // can't take a set ad as proof of a video address.
  if (ad.isObject()) {
    const QJsonObject record = ad.toObject();
    // The title and click address are converted through QVariant: the number 7 becomes "7", while
    // an object or a list becomes an empty text.
    read.ad = MavuPlayerAd{record.value(QLatin1String("title")).toVariant().toString(),
                           textForm(record.value(QLatin1String("video_url"))),
                           record.value(QLatin1String("click_url")).toVariant().toString()};
  }
  return read;
}

std::optional<MavuMovieRecord> mavuPickedMovieRecord(const QJsonObject& record) {
  QJsonObject listed = record;
  // Works on a copy, so that mavuMovieRecord finds the id under its usual key. If movie_id is
  // absent as well, inserting the undefined value adds no key and the record is rejected below.
  if (!record.contains(QLatin1String("id")))
    listed.insert(QLatin1String("id"), record.value(QLatin1String("movie_id")));
  std::optional<MavuMovieRecord> title = mavuMovieRecord(listed);
  if (!title) return std::nullopt;
  const auto released = mavuJsonWhole(record.value(QLatin1String("release_year")));
  // Overrides the year only when positive: a release_year of 0 beside a year of 1999 leaves 1999.
  if (released && *released > 0) title->year = *released;
  return title;
}

// Leaves the showcase unset even when the answer carries one, and reads each item with the
// picker's own id and year rules.
MavuMoviePage mavuPickedMoviePage(const QJsonObject& data) {
  MavuMoviePage page;
  for (const QJsonObject& record : asRecords(data.value(QLatin1String("items")))) {
    if (auto title = mavuPickedMovieRecord(record)) page.items.append(std::move(*title));
  }
  page.nextPage = mavuJsonWhole(data.value(QLatin1String("next_page")));
  return page;
}
