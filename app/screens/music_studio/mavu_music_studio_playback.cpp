/*
 * Starts tracks through the music player and decides what the preview shows beside them: either
 * versions to compare or a queue of tracks. The player finishes its work asynchronously, so the
 * coroutines mark themselves as busy, wait, check that this object still exists, and compare the
 * player's current track with what was asked before they touch the preview. Ids are the lasting
 * names here; list indices are looked up just before the player needs them. The player is held
 * weakly, and without one the methods do nothing or answer empty.
 */
#include "screens/music_studio/mavu_music_studio_playback.h"

#include "services/music/mavu_music_backend.h"

MavuMusicStudioPlayback::MavuMusicStudioPlayback(MavuMusicPlayer& player, QObject* parent)
    : QObject(parent), _player(&player) {
  // The player's own changes leave as the same signal, so a listener needs one connection for
  // both.
  player.onChange(this, [this] { Q_EMIT changed(); });
}

std::optional<QString> MavuMusicStudioPlayback::currentId() const {
  const MavuTrackRecord* current = _player ? _player->currentRecord() : nullptr;
  if (!current || !current->hasTextId()) return std::nullopt;
  return current->id();
}

bool MavuMusicStudioPlayback::isPlaying(const QString& id) const {
  // An empty optional equals no string, so without a current text id this is false even for an
  // empty id.
  return currentId() == id && _player && _player->playing();
}

bool MavuMusicStudioPlayback::previewShown() const {
  const std::optional<QString> id = currentId();
  // The stored preview is not cleared when the player moves to another track; it just stops
  // showing, and shows again if that track comes back.
  return id && (id == _previewTrackId || _studioQueueIds.contains(*id));
}

std::optional<int> MavuMusicStudioPlayback::queuePosition() const {
  const std::optional<QString> id = currentId();
  if (!id) return std::nullopt;
  const qsizetype at = _studioQueueIds.indexOf(*id);
  if (at < 0) return std::nullopt;
  return int(at);
}

QString MavuMusicStudioPlayback::previewLine() const {
  // A single version gives nothing to compare. With a queue of three and the current track at
  // index 1, the line below reads "2 из 3"; a current track outside the queue gets the comparison
  // heading.
  if (_previewVersions.size() < 2 && _studioQueueIds.isEmpty()) return {};
  const std::optional<int> position = queuePosition();
  if (!position) return QStringLiteral("Сравнение версий");
  return QStringLiteral("Очередь треков · %1 из %2").arg(*position + 1).arg(_studioQueueIds.size());
}

int MavuMusicStudioPlayback::indexOf(const QString& id) const {
  if (!_player) return -1;
  const QList<MavuTrackRecord>& tracks = _player->records();
  for (int i = 0; i < tracks.size(); ++i) {
    if (tracks.at(i).hasTextId() && tracks.at(i).id() == id) return i;
  }
  return -1;
}

// Looks in the loaded records first and refreshes the player's list at most once, then looks
// again. Gives -1 when the id is still missing or this object went away meanwhile. The id is taken
// by value because the coroutine outlives the caller's argument.
QCoro::Task<int> MavuMusicStudioPlayback::findIndex(QString id) {
  int index = indexOf(id);
  if (index >= 0 || !_player) co_return index;
  QPointer<MavuMusicStudioPlayback> self(this);
  auto refreshing = _player->refresh();
  co_await std::move(refreshing);
  if (!self) co_return -1;
  co_return indexOf(id);
}

QStringList MavuMusicStudioPlayback::queueIds() const {
  QStringList ids;
  if (!_player) return ids;
  const QList<MavuTrackRecord>& tracks = _player->records();
  for (int index : _player->queueIndices()) {
    // A queue index may point outside the records or at a track without a text id; such entries
    // are skipped, so the result can be shorter than the player's queue.
    if (index >= 0 && index < tracks.size() && tracks.at(index).hasTextId())
      ids.append(tracks.at(index).id());
  }
  return ids;
}

QList<MavuStudioPreviewVersion> MavuMusicStudioPlayback::versionsOf(const MavuSongJob& job) {
  QList<MavuStudioPreviewVersion> versions;
  for (const MavuSongVersion& version : job.versions())
    versions.append({version.id, version.variant, false});
  return versions;
}

void MavuMusicStudioPlayback::showTrackPreview(const QString& id,
                                               const QList<MavuStudioPreviewVersion>& variants,
                                               const std::optional<QString>& sourceId) {
  // Asking again for the same track without variants keeps the versions already listed. Otherwise
  // the list is rebuilt with the source in front, unless the variants hold it already: source s
  // with variants a and b gives s, a, b.
  if (_previewTrackId != id || !variants.isEmpty()) {
    _previewVersions.clear();
    const bool sourceListed = sourceId && std::any_of(variants.begin(), variants.end(),
                                                      [&](const MavuStudioPreviewVersion& v) {
                                                        return v.id == *sourceId;
                                                      });
    if (sourceId && !sourceListed) _previewVersions.append({*sourceId, std::nullopt, true});
    _previewVersions.append(variants);
  }
  // A track picked from the shown queue without variants leaves that queue in place; in the other
  // cases the single preview replaces it.
  if (variants.isEmpty() && _studioQueueIds.contains(id)) return Q_EMIT changed();
  _previewTrackId = id;
  _studioQueueIds.clear();
  Q_EMIT changed();
}

void MavuMusicStudioPlayback::hidePreview() {
  _previewTrackId.reset();
  _previewVersions.clear();
  _studioQueueIds.clear();
  Q_EMIT changed();
}

QCoro::Task<> MavuMusicStudioPlayback::play(QString id, QList<MavuStudioPreviewVersion> variants,
                                            std::optional<QString> sourceId,
                                            std::optional<std::chrono::milliseconds> startAt,
                                            bool toggleCurrent) {
  if (_startingTrackId || !_player) co_return;
  QPointer<MavuMusicStudioPlayback> self(this);
  // Serves as the lock for play and playStudioQueue: while it is set, another start returns
  // without a word. It is set before the first wait so that a second click already finds it.
  _startingTrackId = id;
  Q_EMIT changed();
  bool failed = false;
  try {
    // A track that has run to its end is not toggled but started anew in the other branch. With
    // toggleCurrent false a current track plays on untouched and only the preview changes.
    if (currentId() == id && !_player->mediaPlayer().completed()) {
      if (toggleCurrent) {
        auto toggling = _player->toggle();
        co_await std::move(toggling);
      }
      if (self) showTrackPreview(id, variants, sourceId);
    } else {
      auto finding = findIndex(id);
      const int index = co_await std::move(finding);
      if (!self) co_return;
      if (index < 0) {
        failed = true;
      } else {
        std::optional<std::chrono::microseconds> start;
        if (startAt) start = std::chrono::duration_cast<std::chrono::microseconds>(*startAt);
        auto playing = _player->playCollection({index}, index, false, start);
        co_await std::move(playing);
        if (!self) co_return;
        // The call coming back is no proof of a start: the asked track must be current and the
        // player without an error.
        if (currentId() != id || _player->error()) {
          failed = true;
        } else {
          showTrackPreview(id, variants, sourceId);
        }
      }
    }
  } catch (...) {
    failed = true;
  }
  if (!self) co_return;
  if (failed) Q_EMIT notice(QStringLiteral("Не удалось включить песню. Попробуйте ещё раз."));
  // Reached after success, failure and exception alike, so the lock is released while this object
  // lives; the earlier returns leave it only when the object is gone.
  _startingTrackId.reset();
  Q_EMIT changed();
}

QCoro::Task<> MavuMusicStudioPlayback::playStudioQueue(QList<MavuTrackRecord> tracks) {
  if (tracks.isEmpty() || _startingTrackId || !_player) co_return;
  QStringList ids;
  for (const MavuTrackRecord& track : tracks) {
    // Keeps the first of equal ids and their order: a, b, a becomes a, b.
    if (track.hasTextId() && !ids.contains(track.id())) ids.append(track.id());
  }
  if (ids.isEmpty()) co_return;
  QPointer<MavuMusicStudioPlayback> self(this);
  _startingTrackId = ids.first();
  Q_EMIT changed();
  QList<int> indices;
  QStringList found;
  // Uses the loaded records without a refresh. Unknown tracks are dropped from both lists
  // together: a, b, c with b unknown plays a and c, and the preview counts two.
  for (const QString& id : std::as_const(ids)) {
    const int index = indexOf(id);
    if (index < 0) continue;
    indices.append(index);
    found.append(id);
  }
  bool failed = indices.isEmpty();
  if (!failed) {
    try {
      auto playing = _player->playCollection(indices, indices.first());
      co_await std::move(playing);
      if (!self) co_return;
      const std::optional<QString> current = currentId();
      // Any of the found tracks may be current by now, not just the first.
      if (!current || !found.contains(*current) || _player->error()) {
        failed = true;
      } else {
        // Queue and comparison exclude each other, so starting one clears the other.
        _previewTrackId.reset();
        _previewVersions.clear();
        _studioQueueIds = found;
      }
    } catch (...) {
      failed = true;
    }
  }
  if (!self) co_return;
  if (failed) Q_EMIT notice(QStringLiteral("Не удалось запустить очередь треков."));
  _startingTrackId.reset();
  Q_EMIT changed();
}

QCoro::Task<> MavuMusicStudioPlayback::runTrackAction(MavuStudioTrackAction action,
                                                      MavuTrackRecord track) {
  if (action == MavuStudioTrackAction::remix || !_player) co_return;
  const QString id = track.id();
  // The lock here is per track: actions on different tracks may overlap, a second one on the same
  // track is ignored.
  if (_trackActionIds.contains(id)) co_return;
  QPointer<MavuMusicStudioPlayback> self(this);
  _trackActionIds.insert(id);
  Q_EMIT changed();
  QString text;
  bool failed = false;
  try {
    auto finding = findIndex(id);
    const int index = co_await std::move(finding);
    if (!self) co_return;
    if (index < 0) {
      failed = true;
    } else if (action == MavuStudioTrackAction::offline) {
      auto caching = _player->cacheTrack(_player->tracks().at(index));
      co_await std::move(caching);
      if (!self) co_return;
      _offlineSavedIds.insert(id);
      text = QStringLiteral("Трек доступен офлайн");
    } else {
      // Read before the queue changes, since adding to an idle player may make this very track
      // current.
      const bool hadCurrent = currentId().has_value();
      auto queueing = action == MavuStudioTrackAction::next ? _player->playNext(index)
                                                            : _player->enqueue(index);
      const bool queued = co_await std::move(queueing);
      if (!self) co_return;
      // With nothing current before, the added track is expected to start; if it is not current
      // now, the action counts as failed.
      if (queued && !hadCurrent && currentId() != id) {
        failed = true;
      } else if (queued) {
        // Takes the player's real queue when a queue is on show or playback has just begun. A
        // comparison shown over a running track is left alone.
        if (!_studioQueueIds.isEmpty() || !hadCurrent) {
          _previewTrackId.reset();
          _previewVersions.clear();
          _studioQueueIds = queueIds();
        }
        text = !hadCurrent ? QStringLiteral("Воспроизведение началось")
               : action == MavuStudioTrackAction::next ? QStringLiteral("Трек будет следующим")
                                                       : QStringLiteral("Трек добавлен в очередь");
      } else {
        text = QStringLiteral("Трек уже играет или находится в очереди");
      }
    }
  } catch (...) {
    failed = true;
  }
  if (!self) co_return;
  if (failed) {
    text = action == MavuStudioTrackAction::offline
               ? QStringLiteral("Не удалось сохранить трек офлайн")
               : QStringLiteral("Не удалось изменить очередь");
  }
  // Removed before the signal, so listeners that ask actionRunning already get false.
  _trackActionIds.remove(id);
  Q_EMIT changed();
  Q_EMIT message(text);
}
