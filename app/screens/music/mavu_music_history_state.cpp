/*
 * Narrows the tab's recent entries by download state and search words, and picks the text for an
 * empty result. Nothing is cached: each call of visible() filters afresh, and the changed signal
 * tells the page to ask again.
 */
#include "screens/music/mavu_music_history_state.h"

#include "services/music/mavu_music_library.h"
#include "services/music/mavu_music_player.h"

MavuMusicHistoryState::MavuMusicHistoryState(MavuMusicPlayer& player, MavuMusicTabState& tab,
                                             QObject* parent)
    : QObject(parent), _player(&player), _tab(&tab) {
  connect(&player, &MavuMusicPlayer::changed, this, &MavuMusicHistoryState::changed);
  connect(&player.library(), &MavuMusicLibrary::changed, this, &MavuMusicHistoryState::changed);
}

// Keeps the order of the recent entries and passes them on unmodified. The result is empty once
// the player or the tab is gone.
QList<MavuTrackEntry> MavuMusicHistoryState::visible() const {
  if (!_player || !_tab) return {};
  const QStringList words = MavuMusicTabState::searchTokens(_search);
  QList<MavuTrackEntry> out;
  for (const MavuTrackEntry& entry : _tab->recent()) {
    if (_onlyDownloaded && !_player->isTrackOffline(entry.track.id())) continue;
    if (MavuMusicTabState::matchesTrack(entry.track, words)) out.append(entry);
  }
  return out;
}

void MavuMusicHistoryState::setOnlyDownloaded(bool only) {
  // Setting the same value again emits nothing, which spares the page a rebuild.
  if (only == _onlyDownloaded) return;
  _onlyDownloaded = only;
  Q_EMIT changed();
}

void MavuMusicHistoryState::setSearch(const QString& text) {
  if (text == _search) return;
  _search = text;
  Q_EMIT changed();
}

// Tells a filtered-out history from an empty one: with five recent tracks, none downloaded and the
// filter on, the first text is chosen; with no recent tracks, the second.
QString MavuMusicHistoryState::emptyText() const {
  if (!visible().isEmpty()) return {};
  const bool any = _tab && !_tab->recent().isEmpty();
  return any ? QStringLiteral("Подходящих треков нет")
             : QStringLiteral("В истории пока нет треков");
}
