/*
 * Derives a playlist page's rows and texts from the playlist's name on demand: ids come from the
 * library, are matched against the player's records and then filtered by the search words. No
 * result is cached, so every getter runs the chain again, and a change signal without arguments is
 * enough to make a page read anew. Once the player is gone, the lists come back empty.
 */
#include "screens/music/mavu_music_playlist_state.h"

#include <QtCore/QHash>

#include "screens/music/mavu_music_player_rules.h"
#include "services/music/mavu_music_library.h"
#include "services/music/mavu_music_player.h"

MavuMusicPlaylistState::MavuMusicPlaylistState(MavuMusicPlayer& player, QString name,
                                               QObject* parent)
    : QObject(parent), _player(&player), _name(std::move(name)) {
  connect(&player, &MavuMusicPlayer::changed, this, &MavuMusicPlaylistState::changed);
  connect(&player.library(), &MavuMusicLibrary::changed, this, &MavuMusicPlaylistState::changed);
}

bool MavuMusicPlaylistState::builtIn() const {
  return _name.compare(MavuMusicLibrary::kMyMusic, Qt::CaseInsensitive) == 0;
}

QStringList MavuMusicPlaylistState::ids() const {
  if (!_player) return {};
  for (const auto& playlist : _player->library().playlists()) {
    // Exact comparison, unlike builtIn(): the name must be spelled as the library holds it.
    if (playlist.first == _name) return playlist.second;
  }
  return {};
}

QList<MavuTrackEntry> MavuMusicPlaylistState::available() const {
  if (!_player) return {};
  // Indexing the records first makes each playlist id a single lookup. An entry carries the index
  // in the player's records, not the playlist row: ids a, b, c against records c, a give {1, a},
  // {0, c}, and b is dropped.
  QHash<QString, int> byId;
  const QList<MavuTrackRecord>& tracks = _player->records();
  for (int i = 0; i < tracks.size(); ++i) byId.insert(tracks.at(i).id(), i);
  QList<MavuTrackEntry> out;
  for (const QString& id : ids()) {
    const auto found = byId.constFind(id);
    if (found != byId.constEnd()) out.append({*found, tracks.at(*found)});
  }
  return out;
}

QList<MavuTrackEntry> MavuMusicPlaylistState::visible() const {
  const QStringList words = MavuMusicTabState::searchTokens(_search);
  QList<MavuTrackEntry> out;
  for (const MavuTrackEntry& entry : available()) {
    if (MavuMusicTabState::matchesTrack(entry.track, words)) out.append(entry);
  }
  return out;
}

void MavuMusicPlaylistState::setSearch(const QString& text) {
  if (text == _search) return;
  _search = text;
  Q_EMIT changed();
}

QString MavuMusicPlaylistState::countLine() const {
  const qsizetype all = ids().size();
  const qsizetype shown = available().size();
  if (shown == all) return mavuMusicTrackCount(int(all));
  return QStringLiteral("Доступно %1 из %2").arg(shown).arg(all);
}

QString MavuMusicPlaylistState::emptyText() const {
  // The checks run from the narrowest list to the widest, so the first match names the real cause:
  // the search, then an empty playlist, then tracks missing from the player's list.
  if (!visible().isEmpty()) return {};
  if (!available().isEmpty()) return QStringLiteral("По этому запросу ничего не найдено");
  if (ids().isEmpty())
    return QStringLiteral("Здесь пока нет треков. Добавьте их из списка музыки.");
  return QStringLiteral("Треки появятся, когда станут доступны в каталоге.");
}

void MavuMusicPlaylistState::remove(const QString& id) {
  if (_player) _player->library().setPlaylistTrack(_name, id, false);
}
