/*
 * Narrows a music catalogue to the tracks a post may carry and keeps an ordered tick list over
 * them. prepare() gathers track records and saved ids and hands them to the constructor, which
 * fixes the candidates, the user's own subset and the id index. After that only the ticks, the
 * list choice and the query change, each announced by changed() when it really differs. visible()
 * is worked out from these on each call. preview() and previewTip() keep nothing here and act on
 * the player they are given.
 */
#include "services/feed/mavu_news_music_picker_state.h"

#include <QtCore/QJsonArray>
#include <QtCore/QPointer>

#include "services/feed/mavu_feed_rules.h"
#include "services/feed/mavu_post_playlist_state.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_json.h"
#include "services/music/mavu_music_library.h"
#include "services/music/mavu_music_operations.h"
#include "services/music/mavu_music_player.h"

MavuNewsMusicPickerState::MavuNewsMusicPickerState(const QList<MavuTrackRecord>& tracks,
                                                   const QSet<QString>& savedIds,
                                                   const QList<MavuTrackRecord>& chosen,
                                                   QObject* parent)
    : QObject(parent) {
  for (const MavuTrackRecord& track : tracks) {
    // Ticks and lookups go by id, so a track without a text id could not be chosen.
    if (!track.hasTextId()) continue;
    // Someone else's unpublished track is not offered.
    if (!track.isOwner() && !track.isPublished()) continue;
    _candidates.append(track);
    _byId.insert(track.id(), track);
    if (MavuMusicLibrary::belongsToMyMusic(track.map(), savedIds)) _mine.append(track);
  }
  // Earlier choices that are no longer candidates are dropped, and a repeated one is ticked once;
  // the composer's order is kept.
  for (const MavuTrackRecord& track : chosen) {
    const QString id = track.id();
    if (_byId.contains(id) && !_selection.contains(id)) _selection.append(id);
  }
}

QCoro::Task<std::unique_ptr<MavuNewsMusicPickerState>> MavuNewsMusicPickerState::prepare(
    MavuMusicOperations music, MavuMusicPlayer* player, QList<MavuTrackRecord> chosen) {
  // The player may be destroyed during the synchronisation, so it is looked at again through the
  // guard afterwards.
  QPointer<MavuMusicPlayer> guard(player);
  QList<QJsonObject> tracks;
  QSet<QString> saved;
  bool fromLibrary = false;
  if (guard) {
    auto syncing = guard->library().synchronize();
    co_await std::move(syncing);
    // A library without a catalogue even after synchronising leads to the server request below, as
    // a missing player does.
    if (guard && guard->library().hasCatalog() && guard->library().tracks()) {
      tracks = *guard->library().tracks();
      saved = guard->library().savedTrackIds();
      fromLibrary = true;
    }
  }
  // Tracks and saved ids come from the same source, either both from the library or both from the
  // server's answer.
  if (!fromLibrary) {
    auto asking = music.musicLibrary();
    const QJsonObject data = co_await std::move(asking);
    saved = MavuMusicLibrary::savedTrackIdsFromPlaylists(data.value(QLatin1String("playlists")));
    tracks = asRecords(data.value(QLatin1String("tracks")));
  }
  QList<MavuTrackRecord> records;
  records.reserve(tracks.size());
  for (const QJsonObject& track : std::as_const(tracks)) records.append(MavuTrackRecord(track));
  auto made = std::make_unique<MavuNewsMusicPickerState>(records, saved, chosen);
  // Tested after the filtering: a catalogue with tracks of which none may be posted fails too, so
  // a returned state has at least one candidate.
  if (made->candidates().isEmpty())
    throw MavuApiException(QStringLiteral("Сначала добавьте песни в раздел «Музыка»"));
  co_return made;
}

void MavuNewsMusicPickerState::setShowMine(bool mine) {
  if (mine == _showMine) return;
  _showMine = mine;
  Q_EMIT changed();
}

QString MavuNewsMusicPickerState::normalise(const QString& text) {
  QString out = text.trimmed().toLower();
  // Lower-casing comes first and turns the capital "Ё" into "ё", so one replacement covers both: "
  // Ёлка " becomes "елка".
  out.replace(QChar(0x0451), QChar(0x0435));
  return out;
}

// Must fold letters exactly as normalise() does, or queries would miss. The fields are joined by
// blanks, so a query can run from the end of the title into the artist.
QString MavuNewsMusicPickerState::searchText(const MavuTrackRecord& track) {
  QString out =
      track.title() + QLatin1Char(' ') + track.artist() + QLatin1Char(' ') + track.album();
  out = out.toLower();
  out.replace(QChar(0x0451), QChar(0x0435));
  return out;
}

void MavuNewsMusicPickerState::setQuery(const QString& text) {
  const QString query = normalise(text);
  // Compared after normalising, so a typed trailing blank or a change of case announces nothing.
  if (query == _query) return;
  _query = query;
  Q_EMIT changed();
}

QList<MavuTrackRecord> MavuNewsMusicPickerState::visible() const {
  const QList<MavuTrackRecord>& base = _showMine ? _mine : _candidates;
  if (_query.isEmpty()) return base;
  QList<MavuTrackRecord> out;
  for (const MavuTrackRecord& track : base) {
    if (searchText(track).contains(_query)) out.append(track);
  }
  return out;
}

bool MavuNewsMusicPickerState::canToggle(const QString& id) const {
  // The second test matters only for unticked ids: at the limit a ticked track can still be taken
  // off.
  return _selection.contains(id) || _selection.size() < kMaxTracks;
}

void MavuNewsMusicPickerState::toggle(const QString& id) {
  // Refusing unknown ids here, as the constructor does, keeps each selected id resolvable in
  // result().
  if (!_byId.contains(id) || !canToggle(id)) return;
  // removeOne() is false when the id was not ticked, and then it is added at the end. Unticking
  // and ticking again therefore moves a track to the last place.
  if (!_selection.removeOne(id)) _selection.append(id);
  Q_EMIT changed();
}

QString MavuNewsMusicPickerState::emptyText() const {
  if (!visible().isEmpty()) return {};
  // Only when the user's own list is empty in itself; a search without hits in a filled list gets
  // the other text.
  if (offersShowAll())
    return QStringLiteral("Здесь будут ваши загрузки и треки, добавленные кнопкой «+».");
  return QStringLiteral("Треки не найдены.");
}

QString MavuNewsMusicPickerState::addLabel() const {
  return QStringLiteral("Добавить · %1/%2").arg(_selection.size()).arg(kMaxTracks);
}

QList<MavuTrackRecord> MavuNewsMusicPickerState::result() const {
  QList<MavuTrackRecord> out;
  for (const QString& id : _selection) out.append(_byId.value(id));
  return out;
}

QCoro::Task<void> MavuNewsMusicPickerState::preview(MavuMusicPlayer* player,
                                                    MavuTrackRecord track) {
  QPointer<MavuMusicPlayer> guard(player);
  if (!guard) co_return;
  const QString id = track.id();
  const QJsonObject* current = guard->current();
  // The row of the current track pauses or resumes it instead of starting it over.
  if (current && mavu::feed::trackId(*current) == id) {
    auto toggling = guard->toggle();
    co_await std::move(toggling);
    co_return;
  }
  auto finding = mavuFindPlayerTracks(guard, QSet<QString>{id});
  const QList<int> found = co_await std::move(finding);
  // The search for the track is awaited, and the player may be gone by then; the preview then ends
  // without an error.
  if (!guard) co_return;
  if (found.isEmpty())
    throw MavuApiException(
        QStringLiteral("Трек не найден в музыкальной библиотеке. Обновите её и попробуйте снова."));
  auto playing = guard->playIndex(found.first());
  co_await std::move(playing);
  // A failure the player keeps in error() is turned into an exception, so the caller sees it like
  // the others.
  if (guard && guard->error()) throw MavuApiException(*guard->error());
}

QString MavuNewsMusicPickerState::previewTip(MavuMusicPlayer* player,
                                             const MavuTrackRecord& track) {
  const QJsonObject* current = player ? player->current() : nullptr;
  // Without a player there is no current track, so this return also keeps the line below from
  // using a null pointer.
  if (!current || mavu::feed::trackId(*current) != track.id()) return QStringLiteral("Послушать");
  return player->mediaPlayer().playing() ? QStringLiteral("Пауза") : QStringLiteral("Продолжить");
}
