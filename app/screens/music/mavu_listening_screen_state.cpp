/*
 * Keeps one player in step with the track a watch party plays. The party's changes arrive in
 * roomChanged(), which compares the room's track key with the one last asked for and launches
 * prepare() when they differ. prepare() fetches the stream address, opens a backend and, once it
 * is ready, installs it and attaches it to the party. The host's actions run through
 * changePlayback(), one at a time, and an ended track leads to advanceQueue() through
 * maybeAdvanceCompletedTrack(). Since the state may be gone or a newer load begun after a
 * co_await, the coroutines check a QPointer, and prepare() its number too, before they touch
 * members.
 */
#include "screens/music/mavu_listening_screen_state.h"

#include <QtCore/QUrl>

#include <chrono>
#include <memory>

#include "base/mavu_launch.h"
#include "screens/music/mavu_music_texts.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_playback_focus.h"
#include "services/media_cache/mavu_cache_store.h"
#include "services/music/mavu_music_media_backend.h"

namespace {

// A failure whose text is shown as it stands.
struct ShownFailure {
  QString text;
};

}  // namespace

// The party reads _args, not the moved-from parameter, so _args must stay declared before _party
// in the class.
MavuListeningScreenState::MavuListeningScreenState(MavuListeningServices services,
                                                   MavuListeningRoomArgs args,
                                                   MavuWatchTimings timings, QObject* parent)
    : QObject(parent),
      _services(services),
      _args(std::move(args)),
      _party(MavuWatchParty::music(_services.rooms, _args.trackId, timings)),
      _focus(&MavuPlaybackFocus::activate),
      _title(_args.title),
      _artist(_args.artist),
      _cover(_args.cover) {
  connect(_party.get(), &MavuWatchParty::changed, this, &MavuListeningScreenState::roomChanged);
}

// dispose() returns at once the second time, so an explicit call before destruction does no harm.
MavuListeningScreenState::~MavuListeningScreenState() { dispose(); }

// With a room id nothing is prepared here: the track becomes known once the party is in the room,
// and roomChanged() then launches prepare().
void MavuListeningScreenState::start() {
  if (_disposed) return;
  if (_args.roomId) {
    mavuLaunch(this, _party->join(*_args.roomId), "listening room join");
  } else {
    mavuLaunch(this, prepare(), "listening room track");
  }
}

void MavuListeningScreenState::dispose() {
  if (_disposed) return;
  _disposed = true;
  // Cut off first, so that detaching the player and leaving the room cannot call back into
  // roomChanged().
  disconnect(_party.get(), nullptr, this, nullptr);
  releasePlayer();
  // The leave runs on without the party's owner.
  _party->dispose();
}

MavuMusicMediaBackend* MavuListeningScreenState::player() const { return _player.data(); }

QUrl MavuListeningScreenState::site() const { return _services.rooms.siteUrl(); }

void MavuListeningScreenState::notify() {
  if (!_disposed) Q_EMIT changed();
}

// Falls back to the track from the arguments until the party names one. The revision is part of
// the key, so ("a", 3) and ("a", 4) are different keys and the second one is loaded anew.
MavuListeningScreenState::TrackKey MavuListeningScreenState::currentKey() const {
  return {_party->trackId().value_or(_args.trackId), _party->trackRevision()};
}

bool MavuListeningScreenState::controlsEnabled() const {
  return isHost() && !_changingPlayback && !_selectingTrack;
}

bool MavuListeningScreenState::canAdvance() const {
  return !_disposed && _foreground && isHost() && !_selectingTrack && !_changingPlayback &&
         !_party->queueBusy() && !_party->listeningQueue().isEmpty();
}

bool MavuListeningScreenState::canSelectTrack() const {
  return isHost() && !_loading && !_changingPlayback && !_selectingTrack && !_party->queueBusy();
}

void MavuListeningScreenState::roomChanged() {
  if (_disposed) return;
  const bool has = _party->room().has_value();
  // The room ended or was left: the track stops here too.
  if (_inRoom && !has) mavuLaunch(this, pause(), "listening room pause");
  // The old value is kept to tell the first change inside a room from later ones.
  const bool wasInRoom = std::exchange(_inRoom, has);
  if (has) {
    // Compared with _requested rather than _prepared: prepare() sets it before its first wait, so
    // further changes during a load do not start the same load again. The second half forces a
    // load on entering an invitation's room even if the key is the same.
    if (currentKey() != _requested || (!wasInRoom && _args.roomId)) {
      const MavuListeningTrack track = _party->listeningTrack().value_or(MavuListeningTrack{});
      _title = track.title.value_or(mavuMusicText(QStringLiteral("Трек")));
      _artist = track.artist.value_or(QString());
      _cover = track.poster.value_or(QString());
      mavuLaunch(this, prepare(), "listening room track");
    } else {
      // Same track, but the queue may have gained an entry or become free since the track ended.
      maybeAdvanceCompletedTrack();
    }
  }
  notify();
}

void MavuListeningScreenState::releasePlayer() {
  MavuMusicMediaBackend* player = _player;
  // Detached only if the party still holds this very wrapper, and before the player under it is
  // stopped.
  if (_watchPlayer && _party->attachedPlayer() == _watchPlayer.data()) _party->detach();
  _player = nullptr;
  MavuWatchMediaPlayer* watch = std::exchange(_watchPlayer, nullptr);
  if (player) MavuPlaybackFocus::release(&player->mediaPlayer());
  // Dropped before the stop below, so no position or completion signal it raises can change
  // _lastPositionMs or advance the queue.
  for (const QMetaObject::Connection& connection : std::as_const(_subscriptions))
    disconnect(connection);
  _subscriptions.clear();
  if (watch) watch->deleteLater();
  if (player) {
    // Silent at once; it goes with the next turn, never inside its own signal.
    player->mediaPlayer().stop();
    player->deleteLater();
  }
}

// Loads the current track into a new player and installs it, replacing the old one. It also serves
// as the retry after an error.
QCoro::Task<> MavuListeningScreenState::prepare() {
  if (_disposed) co_return;
  QPointer<MavuListeningScreenState> self(this);
  const TrackKey key = currentKey();
  // The newest number wins. If load 1 still waits for its address when load 2 begins, latest(1) is
  // false on its return and it leaves without touching the state.
  const int number = ++_preparation;
  _requested = key;
  _loading = true;
  _error.reset();
  notify();
  // A retry or a re-join of the same track keeps its place.
  std::optional<qint64> startMs;
  // Read before releasePlayer() and the reset clear what it depends on. A player that failed at
  // 42000 ms is reopened at 42000, while another revision opens at 0.
  if (_prepared == key && _player) startMs = _lastPositionMs;
  releasePlayer();
  _prepared.reset();

  // Owned here until installed; an abandoned one goes with this frame.
  std::unique_ptr<MavuMusicMediaBackend> made;
  // Shared with the error handler, whose connection lives as long as the player and so outlasts
  // this coroutine's frame.
  auto failed = std::make_shared<bool>(false);
  std::optional<QString> failure;
  try {
    // A copy in the frame, so the request does not depend on _services while it waits.
    MavuMusicOperations music = _services.music;
    auto streaming = music.musicStreamUrl(key.first);
    const QUrl source = co_await std::move(streaming);
    if (!self || !latest(number)) co_return;
    // Checked before a player exists, so a refused address is never opened.
    if (!mavu::cache::isCacheableSource(site(), source))
      throw ShownFailure{mavuMusicText(QStringLiteral("Трек недоступен для воспроизведения"))};

    made = std::make_unique<MavuMusicMediaBackend>();
    MavuMusicMediaBackend* raw = made.get();
    connect(&raw->mediaPlayer(), &MavuMediaPlayer::errorOccurred, this,
            [this, number, raw, failed](const QString& text) {
              // A blank text is not taken as a failure, and a replaced load no longer reports.
              if (text.trimmed().isEmpty() || !latest(number)) return;
              *failed = true;
              // Before installation the flag is enough: the check after the focus wait turns it
              // into the failure. Afterwards the handler has to pause and show the error itself.
              if (_player != raw) return;
              raw->mediaPlayer().setPaused(true);
              _error = mavuMusicText(QStringLiteral("Не удалось воспроизвести трек"));
              notify();
            });
    auto opening = raw->open(source.toString(QUrl::FullyEncoded),
                             std::chrono::milliseconds(startMs.value_or(0)));
    // The load has been asked for and unpauses: paused again before the file
    // is open, since the room, not the load, decides when it plays.
    raw->mediaPlayer().setPaused(true);
    co_await std::move(opening);
    if (!self || !latest(number)) co_return;
    auto focusing = _focus(&raw->mediaPlayer());
    co_await std::move(focusing);
    if (!self || !latest(number)) co_return;
    // Player errors come by signal, so an open that returned normally may still have failed.
    if (*failed) throw ShownFailure{mavuMusicText(QStringLiteral("Не удалось воспроизвести трек"))};

    // Installed: the state owns it from here on.
    MavuMusicMediaBackend* owned = made.release();
    owned->setParent(this);
    _player = raw;
    _prepared = key;
    _lastPositionMs = raw->position().count();
    _watchPlayer = new MavuWatchMediaPlayer(&raw->mediaPlayer(), this);
    _subscriptions.append(connect(raw, &MavuMusicBackend::positionChanged, this,
                                  [this](std::chrono::milliseconds at) {
                                    // A failed player reports 0; its place stays.
                                    if (!_error) _lastPositionMs = at.count();
                                  }));
    _subscriptions.append(
        connect(raw, &MavuMusicBackend::completedChanged, this, [this, number](bool completed) {
          if (!completed || !latest(number) || !isHost()) return;
          // The state is passed as a parameter because parameters are copied into the coroutine's
          // frame; a capture would die with the temporary lambda at the first wait.
          mavuLaunch(
              this,
              [](QPointer<MavuListeningScreenState> state) -> QCoro::Task<> {
                auto pausing = state->pause();
                co_await std::move(pausing);
                if (state) state->maybeAdvanceCompletedTrack();
              }(this),
              "listening room track end");
        }));
    _party->attach(_watchPlayer);
    // A member who is not the host takes the room's playback through resync(). This path skips the
    // end of the function, so it ends the loading itself.
    if (_party->room() && !isHost()) {
      _loading = false;
      notify();
      auto following = _party->resync();
      co_await std::move(following);
      co_return;
    }
    const std::optional<qint64> autoplay = _party->queuedAutoplayRevision();
    if (isHost() && _foreground && autoplay == key.second) {
      // Room and revision together mark an autoplay as used. If revision 5 is to start by itself,
      // its first load plays, but a retry of revision 5 in the same room stays paused.
      const TrackKey started{_party->roomId(), key.second};
      if (_lastAutoplay != started) {
        _lastAutoplay = started;
        raw->mediaPlayer().setPaused(false);
      }
    }
  } catch (const ShownFailure& shown) {
    failure = shown.text;
  } catch (const MavuApiException& error) {
    failure = error.message();
  } catch (...) {
    failure = *failed ? mavuMusicText(QStringLiteral("Не удалось воспроизвести трек"))
                      : mavuMusicText(QStringLiteral("Не удалось загрузить трек"));
  }
  // Still set only if the load failed before installation. The player belongs to this frame and
  // may already hold the focus, so it is released whether or not the state still exists.
  if (made) {
    MavuPlaybackFocus::release(&made->mediaPlayer());
    made->mediaPlayer().stop();
  }
  // An outdated load leaves _loading and _error to the newer one.
  if (!self || !latest(number)) co_return;
  if (failure) _error = failure;
  _loading = false;
  notify();
}

// Errors are swallowed so that the step after a pause, such as the queue advance, still runs.
QCoro::Task<> MavuListeningScreenState::pause() {
  if (!_player) co_return;
  try {
    auto pausing = _player->pause();
    co_await std::move(pausing);
  } catch (...) {
  }
}

// Runs one host action with the controls closed, and does nothing if another change, a selection
// or a load is under way. The action is held by value in this frame, which keeps its captures
// alive while it waits.
QCoro::Task<> MavuListeningScreenState::changePlayback(std::function<QCoro::Task<>()> action) {
  if (!_player || !isHost() || _changingPlayback || _selectingTrack || _loading) co_return;
  QPointer<MavuListeningScreenState> self(this);
  _changingPlayback = true;
  notify();
  bool failed = false;
  try {
    auto running = action();
    co_await std::move(running);
  } catch (...) {
    failed = true;
  }
  if (!self || _disposed) co_return;
  if (failed) Q_EMIT message(mavuMusicText(QStringLiteral("Не удалось изменить воспроизведение")));
  _changingPlayback = false;
  notify();
  // A track that ended during the action was held back by _changingPlayback, so it is asked about
  // again.
  maybeAdvanceCompletedTrack();
}

QCoro::Task<> MavuListeningScreenState::toggle() {
  QPointer<MavuListeningScreenState> self(this);
  auto changing = changePlayback([self]() -> QCoro::Task<> {
    QPointer<MavuMusicMediaBackend> player = self ? self->_player : nullptr;
    if (!player) throw std::runtime_error("no player");
    // A completed player counts as stopped even if it still says it is playing, so a toggle at the
    // end replays from 0.
    if (player->playing() && !player->completed()) {
      auto pausing = player->pause();
      co_await std::move(pausing);
      co_return;
    }
    if (!self) co_return;
    auto focusing = self->_focus(&player->mediaPlayer());
    co_await std::move(focusing);
    if (!player) throw std::runtime_error("the player is gone");
    if (player->completed()) {
      auto rewinding = player->seek(std::chrono::milliseconds(0));
      co_await std::move(rewinding);
    }
    // The host role or the player may have gone during the waits above.
    if (!self || self->_disposed || !self->isHost() || !player) co_return;
    auto playing = player->play();
    co_await std::move(playing);
  });
  co_await std::move(changing);
}

QCoro::Task<> MavuListeningScreenState::seek(qint64 positionMs) {
  QPointer<MavuListeningScreenState> self(this);
  auto changing = changePlayback([self, positionMs]() -> QCoro::Task<> {
    QPointer<MavuMusicMediaBackend> player = self ? self->_player : nullptr;
    if (!player) throw std::runtime_error("no player");
    // A negative target becomes 0, so -500 seeks to the start.
    auto seeking = player->seek(std::chrono::milliseconds(std::max<qint64>(positionMs, 0)));
    co_await std::move(seeking);
  });
  co_await std::move(changing);
}

void MavuListeningScreenState::maybeAdvanceCompletedTrack() {
  // The key check keeps a finished player from counting as the end of a newer track that has not
  // been loaded yet.
  if (!canAdvance() || _loading || !_player || !_player->completed() || _prepared != currentKey())
    return;
  const TrackKey ended{_party->roomId(), _party->trackRevision()};
  // Several paths lead here for one ending. With revision 5 marked, a second call for 5 stops, and
  // revision 6 may advance again. An empty queue returns earlier and marks nothing, so a track
  // added later still advances.
  if (_lastAdvance == ended) return;
  _lastAdvance = ended;
  mavuLaunch(this, advanceQueue(), "listening queue advance");
}

QCoro::Task<> MavuListeningScreenState::advanceQueue() {
  if (!canAdvance()) co_return;
  QPointer<MavuListeningScreenState> self(this);
  auto advancing = _party->updateListeningQueue(MavuListeningQueueAction::advance, true);
  co_await std::move(advancing);
  // While the queue sheet is open, the notice is not sent as a message.
  if (!self || _disposed || _queueOpen) co_return;
  if (const std::optional<QString>& notice = _party->queueNotice(); notice) Q_EMIT message(*notice);
}

QCoro::Task<> MavuListeningScreenState::addToQueue() {
  if (_addingToQueue || !isHost() || _party->queueBusy() || !_pickTrack) co_return;
  QPointer<MavuListeningScreenState> self(this);
  _addingToQueue = true;
  notify();
  // With "a" playing and "b" and "c" queued, the picker leaves out all three.
  QSet<QString> excluded{currentKey().first};
  for (const MavuListeningTrack& entry : _party->listeningQueue()) excluded.insert(entry.trackId);
  try {
    auto picking = _pickTrack(MavuListeningPickerMode::enqueue, excluded);
    const std::optional<QString> chosen = co_await std::move(picking);
    // Asked again because the role may have changed while the picker was open.
    if (self && !_disposed && chosen && isHost()) {
      auto adding = _party->updateListeningQueue(MavuListeningQueueAction::add, false, *chosen);
      co_await std::move(adding);
    }
  } catch (...) {
  }
  if (!self) co_return;
  _addingToQueue = false;
  notify();
}

QCoro::Task<> MavuListeningScreenState::selectTrack() {
  if (!canSelectTrack() || !_pickTrack) co_return;
  QPointer<MavuListeningScreenState> self(this);
  // Closes the controls and holds back the queue advance while the picker is open; the last call
  // below catches up on a track that ended meanwhile.
  _selectingTrack = true;
  notify();
  try {
    auto picking = _pickTrack(MavuListeningPickerMode::change, {currentKey().first});
    const std::optional<QString> chosen = co_await std::move(picking);
    if (self && !_disposed && chosen && isHost()) {
      auto switching = _party->selectTrack(*chosen);
      const bool switched = co_await std::move(switching);
      if (self && !_disposed && !switched && _party->error()) Q_EMIT message(*_party->error());
    }
  } catch (...) {
  }
  if (!self || _disposed) co_return;
  _selectingTrack = false;
  notify();
  maybeAdvanceCompletedTrack();
}

bool MavuListeningScreenState::openQueue() {
  if (_disposed || _queueOpen || !_party->hasListeningQueue()) return false;
  _queueOpen = true;
  notify();
  return true;
}

void MavuListeningScreenState::queueClosed() {
  if (!_queueOpen) return;
  _queueOpen = false;
  notify();
}

void MavuListeningScreenState::setForeground(bool foreground) {
  if (_disposed || foreground == _foreground) return;
  _foreground = foreground;
  // Pauses for any member, host or not. Coming back does not resume the player here; the party is
  // just told of it.
  if (!foreground) mavuLaunch(this, pause(), "listening room pause");
  mavuLaunch(this, _party->foreground(foreground), "listening room foreground");
  notify();
}
