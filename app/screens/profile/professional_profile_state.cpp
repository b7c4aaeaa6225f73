/*
 * Turns a role's loaded items into what the screen shows and starts its tracks in the shared
 * player. Free functions do the filtering, sorting and text building without touching state; the
 * state object keeps the raw lists with the query, album and order, and runs the filters anew on
 * each call, so the stored items stay unchanged. Setters and loads announce themselves through
 * changed(), playback through startingChanged() and message(). The coroutines hold a QPointer to
 * the state and test it after a wait before they touch members again, because the object can be
 * deleted while they are suspended.
 */
#include "screens/profile/professional_profile_state.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <algorithm>
#include <cmath>

#include "base/mavu_launch.h"
#include "screens/profile/mavu_profile_texts.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/music/mavu_music_player.h"

namespace mavu::professional {

namespace {

// The match is exact and case-sensitive; every other value, the empty string included, takes the
// singer's branch in the functions below.
bool critic(const QString& role) { return role == QLatin1String("critic"); }

}  // namespace

QString label(const QString& role) {
  return critic(role) ? mavuProfileText("Кинокритик") : mavuProfileText("Певец");
}

QString title(const QString& role) {
  return critic(role) ? mavuProfileText("Рецензии") : mavuProfileText("Музыка");
}

QString icon(const QString& role) {
  return critic(role) ? QStringLiteral("theaters") : QStringLiteral("graphic_eq");
}

QStringList albums(const QList<MavuTrackRecord>& tracks) {
  QStringList list;
  for (const MavuTrackRecord& track : tracks) {
    const QString album = track.album().trimmed();
    // Duplicates are compared with case, so "Live" and "live" both stay in the list.
    if (!album.isEmpty() && !list.contains(album)) list << album;
  }
  // The sort ignores case, and being stable it leaves names that differ only in case in the order
  // they were first met.
  std::stable_sort(list.begin(), list.end(),
                   [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
  return list;
}

namespace {

// Expects a query already trimmed and lower-cased, since only the fields are lowered here. An
// empty query passes everything; otherwise one field containing it is enough.
bool matches(const QString& query, const QStringList& fields) {
  return query.isEmpty() || std::any_of(fields.begin(), fields.end(), [&](const QString& text) {
           return text.toLower().contains(query);
         });
}

}  // namespace

QList<MavuTrackRecord> shownTracks(const QList<MavuTrackRecord>& tracks, const QString& query,
                                   const std::optional<QString>& album) {
  const QString q = query.trimmed().toLower();
  std::optional<QString> filter;
  // The album is checked against the whole list, before the query narrows it. One that is not
  // there is dropped, so a stale choice shows all tracks instead of none.
  if (album && albums(tracks).contains(*album)) filter = album;
  QList<MavuTrackRecord> kept;
  for (const MavuTrackRecord& track : tracks) {
    // Trimmed like the entries of albums(); without that, a track sent as " Live " would miss the
    // filter "Live".
    if (filter && track.album().trimmed() != *filter) continue;
    if (!matches(q, {track.sentTitle().value_or(QString()), track.artist(), track.album()})) {
      continue;
    }
    kept.append(track);
  }
  return kept;
}

QList<MavuProfessionalReview> shownReviews(const QList<MavuProfessionalReview>& reviews,
                                           const QString& query, MavuReviewOrder order) {
  const QString q = query.trimmed().toLower();
  QList<MavuProfessionalReview> kept;
  for (const MavuProfessionalReview& review : reviews) {
    if (matches(q, {review.title, review.text})) kept.append(review);
  }
  // Nothing here sorts by date: recent keeps the order received and oldest reverses it, so both
  // depend on the list arriving newest first.
  if (order == MavuReviewOrder::oldest) std::reverse(kept.begin(), kept.end());
  if (order == MavuReviewOrder::title) {
    std::stable_sort(kept.begin(), kept.end(),
                     [](const MavuProfessionalReview& a, const MavuProfessionalReview& b) {
                       const QString ta = a.title.toLower();
                       const QString tb = b.title.toLower();
                       if (ta != tb) return ta < tb;
                       // Equal titles put the greater time first. The times are compared as text,
                       // which follows the calendar only while they share one ISO format and
                       // offset.
                       return a.time > b.time;
                     });
  }
  return kept;
}

QString orderLabel(MavuReviewOrder order) {
  switch (order) {
    case MavuReviewOrder::recent:
      return mavuProfileText("Сначала новые");
    case MavuReviewOrder::oldest:
      return mavuProfileText("Сначала ранние");
    // The title order leaves the switch for the return below, which also gives any value outside
    // the enum a label.
    case MavuReviewOrder::title:
      break;
  }
  return mavuProfileText("По названию фильма");
}

// Only one ending is removed, in any case: "Song.MP3" gives "Song", and "a.mp3.mp3" gives "a.mp3".
QString trackTitle(const MavuTrackRecord& track) {
  QString text = track.sentTitle().value_or(mavuProfileText("Трек"));
  static const QRegularExpression mp3(QStringLiteral("\\.mp3$"),
                                      QRegularExpression::CaseInsensitiveOption);
  return text.remove(mp3);
}

QString trackLine(const MavuTrackRecord& track) {
  QStringList parts;
  for (const QString& text : {track.artist().trimmed(), track.album().trimmed()}) {
    if (!text.isEmpty()) parts << text;
  }
  // Whole seconds only; anything else leaves the time out.
  const std::optional<double> length = track.durationSeconds();
  // The upper bound keeps the cast to qint64 in range, and NaN fails the first comparison.
  if (length && *length >= 1 && *length < 1e15 && std::floor(*length) == *length) {
    const auto seconds = static_cast<qint64>(*length);
    // Seconds are padded to two digits and minutes never roll over into hours: 185 gives "3:05",
    // 3725 gives "62:05".
    parts << QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
  }
  return parts.join(QStringLiteral(" · "));
}

QString reviewLine(const MavuProfessionalReview& review) {
  QStringList parts;
  if (review.year > 0) parts << QString::number(review.year);
  const QDateTime time = QDateTime::fromString(review.time, Qt::ISODate);
  if (time.isValid()) {
    // The date is taken after the change to local time, so 23:30 UTC on 31 January shows as 1
    // February at UTC+3.
    parts << QLocale().toString(time.toLocalTime().date(), QLocale::ShortFormat);
  }
  return parts.join(QStringLiteral(" · "));
}

}  // namespace mavu::professional

ProfessionalProfileState::ProfessionalProfileState(MavuProfileOperations operations, QString userId,
                                                   QString displayName, QString role,
                                                   MavuMusicPlaybackSource playback,
                                                   QObject* parent)
    : QObject(parent),
      _operations(operations),
      _playback(std::move(playback)),
      _userId(std::move(userId)),
      _displayName(std::move(displayName)),
      _role(std::move(role)) {}

ProfessionalProfileState::~ProfessionalProfileState() { ++_generation; }

void ProfessionalProfileState::start() { mavuLaunch(this, refresh(), "Professional profile"); }

// The copy shares the role, user and player source, but not the items, query, album or order. It
// has no parent, so the caller must take ownership, and it loads nothing until start() or
// refresh() is called.
ProfessionalProfileState* ProfessionalProfileState::makePage() const {
  return new ProfessionalProfileState(_operations, _userId, _displayName, _role, _playback);
}

void ProfessionalProfileState::setQuery(const QString& query) {
  if (query == _query) return;
  _query = query;
  Q_EMIT changed();
}

// The choice is kept even while its album is absent, so it takes effect again if a later refresh
// brings the album back.
std::optional<QString> ProfessionalProfileState::effectiveAlbum() const {
  if (_album && mavu::professional::albums(_tracks).contains(*_album)) return _album;
  return std::nullopt;
}

void ProfessionalProfileState::setAlbum(std::optional<QString> album) {
  // The empty text of "Все альбомы" matches no album: no filter.
  if (album && album->isEmpty()) album.reset();
  _album = std::move(album);
  Q_EMIT changed();
}

void ProfessionalProfileState::setOrder(MavuReviewOrder order) {
  _order = order;
  Q_EMIT changed();
}

QList<MavuProfessionalReview> ProfessionalProfileState::shownReviews() const {
  return mavu::professional::shownReviews(_reviews, _query, _order);
}

QList<MavuTrackRecord> ProfessionalProfileState::shownTracks() const {
  return mavu::professional::shownTracks(_tracks, _query, _album);
}

QCoro::Task<void> ProfessionalProfileState::refresh() {
  QPointer<ProfessionalProfileState> self(this);
  // Each call takes a new number; a result whose number is no longer the latest is discarded
  // below, so a slow earlier load cannot overwrite a newer one.
  const quint64 generation = ++_generation;
  _loading = true;
  _error.reset();
  // Sent before the wait, so listeners see the loading flag while the previous items are still in
  // place.
  Q_EMIT changed();
  std::optional<QList<MavuProfessionalReview>> reviews;
  std::optional<QList<MavuTrackRecord>> tracks;
  QString failure;
  try {
    if (_role == QLatin1String("critic")) {
      auto pending = mavuCriticReviews(_operations, _userId);
      reviews = co_await std::move(pending);
    } else {
      auto pending = _operations.professionalProfile(_userId, _role);
      // The track maps stay whole in the music area's records.
      tracks.emplace();
      for (auto& map : co_await std::move(pending)) tracks->append(MavuTrackRecord(std::move(map)));
    }
  } catch (const MavuApiException& error) {
    failure = error.statusCode() == 404 ? mavuProfileText("Раздел недоступен · Проверить снова")
                                        : mavuProfileText("Не удалось загрузить · Повторить");
  } catch (...) {
    failure = mavuProfileText("Не удалось загрузить · Повторить");
  }
  // The pointer is tested first because _generation belongs to the object.
  if (!self || generation != _generation) co_return;
  _loading = false;
  // Both lists are replaced, so the one this role does not load ends up empty.
  _reviews = reviews.value_or(QList<MavuProfessionalReview>());
  _tracks = tracks.value_or(QList<MavuTrackRecord>());
  if (!reviews && !tracks) _error = failure;
  Q_EMIT changed();
}

QCoro::Task<void> ProfessionalProfileState::play(QString trackId, QList<MavuTrackRecord> tracks,
                                                 bool restart) {
  // A set _startingId is the lock that admits one start at a time; further calls return without a
  // message. It is set before the first wait and released below after success and failure alike.
  if (_startingId || !playback()) co_return;
  QPointer<ProfessionalProfileState> self(this);
  _startingId = trackId;
  Q_EMIT startingChanged();
  try {
    auto starting = start(std::move(trackId), std::move(tracks), restart);
    co_await std::move(starting);
  } catch (...) {
    const QString text = mavuFailureText(std::current_exception(), QString());
    // An exception with no text for the user ends the start silently.
    if (self && !text.isEmpty()) Q_EMIT message(text);
  }
  if (!self) co_return;
  _startingId.reset();
  Q_EMIT startingChanged();
}

QCoro::Task<void> ProfessionalProfileState::start(QString trackId, QList<MavuTrackRecord> tracks,
                                                  bool restart) {
  QPointer<ProfessionalProfileState> self(this);
  MavuMusicPlayback* player = playback();
  if (!player) co_return;
  const MavuTrackRecord* current = player->currentRecord();
  // Taken before any catalogue lookup, so the current track toggles even when it is not in the
  // given tracks.
  if (!restart && current && current->id() == trackId) {
    auto toggling = player->toggle();
    co_await std::move(toggling);
    co_return;
  }
  const auto known = [&trackId](const QList<MavuTrackRecord>& list) {
    return std::any_of(list.begin(), list.end(),
                       [&](const MavuTrackRecord& track) { return track.id() == trackId; });
  };
  if (!known(player->records())) {
    auto refreshing = player->refresh();
    co_await std::move(refreshing);
    // The page closed, or the session's player went, meanwhile.
    if (!self || !(player = playback())) co_return;
  }
  // The player addresses tracks by their index in its own records, so the ids on screen are first
  // mapped to those indices. Should an id occur twice in the records, the later index wins.
  QSet<QString> wanted;
  for (const MavuTrackRecord& track : tracks) wanted.insert(track.id());
  QHash<QString, int> positions;
  const QList<MavuTrackRecord>& list = player->records();
  for (int i = 0; i < list.size(); ++i) {
    const QString id = list.at(i).id();
    if (wanted.contains(id)) positions.insert(id, i);
  }
  const auto startAt = positions.constFind(trackId);
  // Also reached when the player knows the track but the given list does not hold it, as only
  // wanted ids get a position. play() catches this and emits the text.
  if (startAt == positions.constEnd()) {
    throw MavuStateError(mavuProfileText("Этот трек сейчас недоступен."));
  }
  QList<int> indices;
  QSet<int> taken;
  // The queue follows the order on screen, skipping repeats and tracks the player lacks. With a,
  // b, a, c on screen and records c, a, x, the indices are 1, 0; starting c passes 0, its index in
  // the records and not its place in the queue.
  for (const MavuTrackRecord& track : tracks) {
    const auto at = positions.constFind(track.id());
    if (at == positions.constEnd() || taken.contains(*at)) continue;
    taken.insert(*at);
    indices.append(*at);
  }
  auto playing = player->playCollection(indices, *startAt);
  co_await std::move(playing);
  // The player is fetched again after the wait, as the earlier pointer may no longer be the
  // current one. An error it holds is reported here, since it does not arrive as an exception.
  if (!self || !(player = playback())) co_return;
  if (player->error()) Q_EMIT message(*player->error());
}
