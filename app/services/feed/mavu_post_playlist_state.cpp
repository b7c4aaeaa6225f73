/*
 * Plays a post's tracks through a player it does not own and tests for before use. Both play
 * operations turn track ids into positions through mavuFindPlayerTracks and hand those to the
 * player's playCollection. They are coroutines, so after a wait they check again that the objects
 * they still need exist. Only playAll sets the busy flag; what the player itself does reaches
 * listeners through the forwarded changed signal.
 */
#include "services/feed/mavu_post_playlist_state.h"

#include <QtCore/QSet>

#include <stdexcept>

#include "services/feed/mavu_feed_rules.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/music/mavu_music_player.h"

namespace {

// Positions come out ascending, and a repeated id gives each of its places: ids {b, c} in the list
// a, b, c, b yield 1, 2, 3.
QList<int> positionsOf(const MavuMusicPlayer& player, const QSet<QString>& ids) {
  QList<int> out;
  const QList<QJsonObject>& list = player.tracks();
  for (int i = 0; i < list.size(); ++i) {
    if (ids.contains(mavu::feed::trackId(list.at(i)))) out.append(i);
  }
  return out;
}

}  // namespace

// A partial match counts as found: with one of three ids present, its position is returned at once
// and no reload happens.
QCoro::Task<QList<int>> mavuFindPlayerTracks(QPointer<MavuMusicPlayer> player, QSet<QString> ids) {
  if (!player) co_return QList<int>();
  QList<int> found = positionsOf(*player, ids);
  if (!found.isEmpty()) co_return found;
  auto refreshing = player->refresh();
  co_await std::move(refreshing);
  // The player may have been destroyed during the reload, so the pointer is tested again before it
  // is dereferenced.
  if (!player) co_return QList<int>();
  QList<int> again = positionsOf(*player, ids);
  co_return again;
}

MavuPostPlaylistState::MavuPostPlaylistState(MavuMusicPlayer* player, QString title,
                                             QList<MavuTrackRecord> tracks, QObject* parent)
    : QObject(parent), _player(player), _title(std::move(title)), _tracks(std::move(tracks)) {
  if (player) connect(player, &MavuMusicPlayer::changed, this, &MavuPostPlaylistState::changed);
}

MavuMusicPlayer* MavuPostPlaylistState::player() const { return _player.data(); }

// Trimming only decides whether the title is blank; a title with text is returned with its own
// spaces.
QString MavuPostPlaylistState::title() const {
  const QString trimmed = _title.trimmed();
  return trimmed.isEmpty() ? QStringLiteral("Музыкальный плейлист") : _title;
}

bool MavuPostPlaylistState::isPlaying(const MavuTrackRecord& track) const {
  if (!_player) return false;
  const QJsonObject* current = _player->current();
  return current && mavu::feed::trackId(*current) == track.id() && _player->mediaPlayer().playing();
}

QCoro::Task<void> MavuPostPlaylistState::playTrack(MavuTrackRecord track) {
  // A local copy stays readable after a wait even if this object, and its _player with it, has
  // been destroyed.
  QPointer<MavuMusicPlayer> player = _player;
  if (!player) co_return;
  QPointer<MavuPostPlaylistState> self(this);
  try {
    const QString id = track.id();
    const QJsonObject* current = player->current();
    // The track that is already current is toggled in place, with no search and no new collection.
    if (current && mavu::feed::trackId(*current) == id) {
      auto toggling = player->toggle();
      co_await std::move(toggling);
      co_return;
    }
    auto finding = mavuFindPlayerTracks(player, QSet<QString>{id});
    const QList<int> found = co_await std::move(finding);
    if (!self || !player) co_return;
    if (found.isEmpty())
      throw MavuApiException(QStringLiteral("Трек пока недоступен в MAVU Музыке"));
    // When the id occurs several times in the player's list, the first occurrence is played.
    const int position = found.first();
    auto playing = player->playCollection({position}, position);
    co_await std::move(playing);
    // A failure the player keeps in error() becomes an exception here, so it reaches the user by
    // the same path as a thrown one.
    if (player && player->error()) throw MavuApiException(*player->error());
  } catch (const std::exception&) {
    const QString why = mavu::feed::failureText(std::current_exception());
    if (self && _shown) Q_EMIT message(QStringLiteral("Не удалось включить песню: ") + why);
  }
}

QCoro::Task<void> MavuPostPlaylistState::playAll() {
  QPointer<MavuMusicPlayer> player = _player;
  if (!player || _tracks.isEmpty() || _busy) co_return;
  QPointer<MavuPostPlaylistState> self(this);
  // Calls made while this is set return at once, so the paths below have to reach the reset at the
  // end as long as the object lives.
  _busy = true;
  Q_EMIT changed();
  try {
    QSet<QString> ids;
    for (const MavuTrackRecord& track : _tracks) ids.insert(track.id());
    auto finding = mavuFindPlayerTracks(player, ids);
    const QList<int> found = co_await std::move(finding);
    if (!self) co_return;
    // Throwing instead of returning leads through the handler to the reset of _busy.
    if (!player) throw MavuApiException(QStringLiteral("Плеер недоступен"));
    if (found.isEmpty())
      throw MavuApiException(QStringLiteral("Треки пока не появились в разделе «Музыка»"));
    auto playing = player->playCollection(found, found.first());
    co_await std::move(playing);
  } catch (const std::exception&) {
    const QString why = mavu::feed::failureText(std::current_exception());
    if (self && _shown) Q_EMIT message(QStringLiteral("Не удалось запустить плейлист: ") + why);
  }
  if (!self) co_return;
  _busy = false;
  Q_EMIT changed();
}
