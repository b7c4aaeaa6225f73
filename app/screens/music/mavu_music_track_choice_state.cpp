/*
 * Keeps a playlist's opening ids apart from the current ticks, so that the library is not touched
 * before save. Ticks, searches and the player's own changes all end in changed, after which a view
 * reads the matches and ticks again. The player is held weakly: once it is gone, there are no
 * matches and save does nothing.
 */
#include "screens/music/mavu_music_track_choice_state.h"

#include "services/music/mavu_music_library.h"
#include "services/music/mavu_music_player.h"

MavuMusicTrackChoiceState::MavuMusicTrackChoiceState(MavuMusicPlayer& player, QString playlist,
                                                     QObject* parent)
    : QObject(parent), _player(&player), _playlist(std::move(playlist)) {
  for (const auto& entry : player.library().playlists()) {
    if (entry.first == _playlist) _initial = entry.second;
  }
  // toggle removes one occurrence, so a repeated id would stay selected after unticking: [a, b, a]
  // would become [b, a].
  _initial.removeDuplicates();
  _selection = _initial;
  connect(&player, &MavuMusicPlayer::changed, this, &MavuMusicTrackChoiceState::changed);
}

QList<MavuTrackEntry> MavuMusicTrackChoiceState::matching() const {
  if (!_player) return {};
  // The music tab's one search form on both sides, per field: "ёлка" finds "Елка".
  const QString needle = MavuMusicTabState::searchText(_search);
  QList<MavuTrackEntry> out;
  const QList<MavuTrackRecord>& tracks = _player->records();
  for (int i = 0; i < tracks.size(); ++i) {
    const MavuTrackRecord& track = tracks.at(i);
    if (!needle.isEmpty() &&
        !MavuMusicTabState::searchText(MavuMusicTabState::song(track)).contains(needle) &&
        !MavuMusicTabState::searchText(MavuMusicTabState::artist(track)).contains(needle) &&
        !MavuMusicTabState::searchText(MavuMusicTabState::album(track)).contains(needle)) {
      continue;
    }
    // i is the position in the player's whole list, not among the matches.
    out.append({i, track});
  }
  return out;
}

void MavuMusicTrackChoiceState::toggle(const QString& id) {
  if (!_selection.removeOne(id)) _selection.append(id);
  Q_EMIT changed();
}

void MavuMusicTrackChoiceState::setSearch(const QString& text) {
  if (text == _search) return;
  _search = text;
  Q_EMIT changed();
}

void MavuMusicTrackChoiceState::save() {
  if (!_player) return;
  MavuMusicLibrary& library = _player->library();
  // With [a, b, c] at the start and [a, c, d] ticked, b is removed, then d is added. An id
  // unticked and ticked again causes no call.
  for (const QString& id : std::as_const(_initial)) {
    if (!_selection.contains(id)) library.setPlaylistTrack(_playlist, id, false);
  }
  for (const QString& id : std::as_const(_selection)) {
    if (!_initial.contains(id)) library.setPlaylistTrack(_playlist, id, true);
  }
}
