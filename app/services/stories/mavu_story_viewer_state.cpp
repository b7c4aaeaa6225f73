/*
 * Shows a list of stories one at a time. open() starts a new generation, drops the old players and
 * launches openVideo() or openPicture(), and each of these launches startMusic() once its own part
 * has succeeded. Pictures advance on clock-driven progress checked by tick(), videos on the
 * player's position and end signals, and both finish in move(). That method only emits a request:
 * after construction the index changes in open() alone, so the host has to call it. After a wait,
 * the coroutines check that the object still exists and that their opening, or the viewer, is
 * still live.
 */
#include "services/stories/mavu_story_viewer_state.h"

#include <QtCore/QElapsedTimer>

#include <algorithm>

#include "base/mavu_launch.h"
#include "services/gateway/mavu_playback_focus.h"
#include "services/stories/mavu_story_operations.h"
#include "services/stories/mavu_story_records.h"

using namespace mavu::stories;

namespace {

// Counts from the first call; only differences between two readings matter to the progress.
qint64 steadyNow() {
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return timer.elapsed();
}

}  // namespace

MavuStoryViewerState::MavuStoryViewerState(QList<StoryRecord> stories, int initialIndex,
                                           MavuStoryViewerActions actions, QObject* parent)
    : QObject(parent), _stories(std::move(stories)), _actions(std::move(actions)) {
  // The empty list is handled apart because its upper bound would be -1, and std::clamp needs a
  // lower bound no greater than the upper one.
  _index = _stories.isEmpty() ? 0 : std::clamp(initialIndex, 0, int(_stories.size()) - 1);
  // The tick only decides how often progress is looked at. The value comes from the clock, so late
  // ticks do not slow a story down.
  _ticker.setInterval(16);
  connect(&_ticker, &QTimer::timeout, this, &MavuStoryViewerState::tick);
}

MavuStoryViewerState::~MavuStoryViewerState() { close(); }

// The static empty record lets this return a reference even without stories.
const StoryRecord& MavuStoryViewerState::current() const {
  static const StoryRecord none;
  return _stories.isEmpty() ? none : _stories.at(_index);
}

qint64 MavuStoryViewerState::now() const { return _clock ? _clock() : steadyNow(); }

void MavuStoryViewerState::start() {
  if (!_closed && !_stories.isEmpty()) open(_index);
}

// Final, since _closed is never cleared. Raising the generation as well makes every pending step
// of the last opening stale.
void MavuStoryViewerState::close() {
  if (_closed) return;
  _closed = true;
  ++_generation;
  releaseMedia();
  resetProgress();
}

bool MavuStoryViewerState::musicPlaying() const {
  return _music && !_music->isPaused() && !_music->isIdle();
}

// Adds the time since the last start to the value kept at the last stop. With a duration of 6000
// ms, a story stopped at 0.25 and running again for 1500 ms gives 0.25 + 0.25 = 0.5. A clock that
// steps back counts as no time, and a zero duration is divided as 1 ms.
double MavuStoryViewerState::progress() const {
  if (!_running) return _value;
  const qint64 elapsed = std::max<qint64>(0, now() - _startedAt);
  return std::min(1.0, _value + double(elapsed) / double(std::max<qint64>(1, _durationMs)));
}

void MavuStoryViewerState::runProgress() {
  if (_running || _closed) return;
  _startedAt = now();
  _running = true;
  _ticker.start();
}

void MavuStoryViewerState::stopProgress() {
  if (!_running) return;
  // Must be read while _running is still true, or progress() would return the old value and the
  // time since the last start would be lost.
  _value = progress();
  _running = false;
  _ticker.stop();
  Q_EMIT progressChanged();
}

void MavuStoryViewerState::resetProgress() {
  _running = false;
  _ticker.stop();
  _value = 0;
  Q_EMIT progressChanged();
}

void MavuStoryViewerState::tick() {
  if (!_running) return;
  const double value = progress();
  Q_EMIT progressChanged();
  if (value >= 1) {
    _value = 1;
    // Cleared before move(), whose signal may lead straight into open() and a new run; clearing it
    // afterwards would stop that one.
    _running = false;
    _ticker.stop();
    move(+1);
  }
}

// Takes the member by reference so that it is null afterwards. Deletion is deferred because this
// can run inside one of the player's own signals: the end of a video calls move(), and a slot may
// answer with open().
void MavuStoryViewerState::disposePlayer(MavuMediaPlayer*& player) {
  if (!player) return;
  MavuPlaybackFocus::release(player);
  player->disconnect(this);
  player->deleteLater();
  player = nullptr;
}

void MavuStoryViewerState::releaseMedia() {
  for (const QMetaObject::Connection& connection : std::as_const(_subscriptions))
    disconnect(connection);
  _subscriptions.clear();
  disposePlayer(_video);
  disposePlayer(_music);
}

void MavuStoryViewerState::open(int index) {
  if (_closed || _stories.isEmpty()) return;
  // Steps of the previous opening carry the older number, so alive() turns false for them from
  // here on.
  const int g = ++_generation;
  resetProgress();
  releaseMedia();
  _index = std::clamp(index, 0, int(_stories.size()) - 1);
  _holding = false;
  _ready = false;
  _failed = false;
  _viewReported = false;
  _musicMuted = false;
  _musicFailed = false;
  _musicLoading = false;
  const StoryRecord& story = current();
  _durationMs = qint64(story.durationSeconds) * 1000;
  // Copied before changed() is emitted, as a slot may replace the record behind the reference,
  // which setViewsCount() does.
  const QString source = story.mediaAddress;
  const bool photo = story.photo;
  const bool video = story.video;
  Q_EMIT changed();

  if (video) {
    if (!validStoryUrl(source)) {
      _failed = true;
      Q_EMIT changed();
      return;
    }
    mavuLaunch(this, openVideo(g, source), "story video");
    return;
  }
  mavuLaunch(this, openPicture(g, source, photo), "story picture");
}

void MavuStoryViewerState::becameReady() {
  // Set first, because notifyViewed() reports nothing until the story is ready.
  _ready = true;
  notifyViewed();
  Q_EMIT changed();
}

QCoro::Task<void> MavuStoryViewerState::openVideo(int g, QString source) {
  MavuMediaPlayer* player = _makePlayer ? _makePlayer(MavuMediaPlayer::Output::Video)
                                        : new MavuMediaPlayer(MavuMediaPlayer::Output::Video);
  _video = player;
  _subscriptions.append(
      connect(player, &MavuMediaPlayer::durationChanged, this, [this, g](double seconds) {
        // A positive duration is the sign that the video has opened. Later duration changes are
        // ignored once the story is ready.
        if (alive(g) && seconds > 0 && !_failed && !_ready) becameReady();
      }));
  _subscriptions.append(
      connect(player, &MavuMediaPlayer::positionChanged, this, [this, g, player](double seconds) {
        const qint64 duration = qint64(player->duration() * 1000);
        if (!alive(g) || duration < 1) return;
        // Held below 1 because a video moves on through eofChanged, not through its progress: 2.5
        // s of 10 s gives 0.25, while the full 10 s gives 0.999.
        _value = std::clamp(double(qint64(seconds * 1000)) / double(duration), 0.0, 0.999);
        Q_EMIT progressChanged();
      }));
  _subscriptions.append(connect(player, &MavuMediaPlayer::eofChanged, this, [this, g](bool end) {
    if (alive(g) && end) move(+1);
  }));
  _subscriptions.append(
      connect(player, &MavuMediaPlayer::errorOccurred, this, [this, g](const QString& error) {
        if (!alive(g) || error.isEmpty()) return;
        _failed = true;
        Q_EMIT changed();
      }));
  QPointer<MavuStoryViewerState> self(this);
  bool failed = !player->isReady();
  if (!failed) {
    try {
      auto focusing = MavuPlaybackFocus::activate(player);
      co_await std::move(focusing);
    } catch (...) {
      failed = true;
    }
  }
  // The pointer is tested first, since alive() reads members of an object that may be gone after
  // the wait.
  if (!self || !alive(g)) co_return;
  if (failed) {
    _failed = true;
    Q_EMIT changed();
    co_return;
  }
  Q_EMIT changed();
  // Taken from the flags now, because a hold or a move to the background may have come during the
  // wait for the focus.
  player->setPaused(_holding || !_foreground);
  if (player->load(source) < 0) {
    _failed = true;
    Q_EMIT changed();
    co_return;
  }
  mavuLaunch(this, startMusic(g, true), "story music");
}

QCoro::Task<void> MavuStoryViewerState::openPicture(int g, QString source, bool photo) {
  QPointer<MavuStoryViewerState> self(this);
  if (validStoryUrl(source)) {
    bool loaded = true;
    // Without a loader the picture counts as loaded.
    if (_loadImage) {
      try {
        auto loading = _loadImage(QUrl(source));
        loaded = co_await std::move(loading);
      } catch (...) {
        loaded = false;
      }
    }
    if (!self || !alive(g)) co_return;
    if (!loaded) {
      _failed = true;
      Q_EMIT changed();
      co_return;
    }
  } else if (photo) {
    // Only a photo needs an address. A story that is neither photo nor video goes on without one
    // and becomes ready at once.
    _failed = true;
    Q_EMIT changed();
    co_return;
  }
  if (!alive(g)) co_return;
  becameReady();
  mavuLaunch(this, startMusic(g, false), "story music");
  if (!_holding && _foreground) runProgress();
}

QCoro::Task<void> MavuStoryViewerState::startMusic(int g, bool withVideo) {
  if (!alive(g)) co_return;
  // A copy, so the source used after the wait does not depend on the record in the list.
  const std::optional<StoryMusic> music = current().music;
  if (!music) co_return;
  if (music->source.isEmpty()) {
    _musicFailed = true;
    Q_EMIT changed();
    co_return;
  }
  MavuMediaPlayer* player = _makePlayer ? _makePlayer(MavuMediaPlayer::Output::Audio)
                                        : new MavuMediaPlayer(MavuMediaPlayer::Output::Audio);
  _music = player;
  // Becomes null when the player is deleted during the wait, so a later player at the same address
  // cannot be mistaken for this one.
  QPointer<MavuMediaPlayer> created(player);
  _subscriptions.append(connect(player, &MavuMediaPlayer::pausedChanged, this, [this, g] {
    if (alive(g)) Q_EMIT changed();
  }));
  _subscriptions.append(
      connect(player, &MavuMediaPlayer::errorOccurred, this, [this, g](const QString& error) {
        if (!alive(g) || error.isEmpty()) return;
        _musicFailed = true;
        _musicLoading = false;
        Q_EMIT changed();
      }));
  _musicLoading = true;
  Q_EMIT changed();
  QPointer<MavuStoryViewerState> self(this);
  bool failed = !player->isReady();
  if (!failed) {
    try {
      if (withVideo && _video) {
        // The story's music replaces the video's sound.
        _video->setVolume(0);
        // Both take the focus in one call because the video has to keep running under the music.
        auto focusing = MavuPlaybackFocus::activateTogether({_video, player});
        co_await std::move(focusing);
      } else {
        auto focusing = MavuPlaybackFocus::activate(player);
        co_await std::move(focusing);
      }
    } catch (...) {
      failed = true;
    }
  }
  if (!self) co_return;
  // A player that is no longer current was already disposed by the opening
  // or the disposal that replaced it: only the current one is ours to drop.
  const bool current = created && _music == created.data();
  if (!alive(g)) {
    if (current) disposePlayer(_music);
    co_return;
  }
  if (!failed && current) {
    player->setPaused(_holding || !_foreground || _musicMuted);
    failed = player->load(music->source) < 0;
  }
  if (failed) {
    if (current) disposePlayer(_music);
    // Kept apart from _failed: the story itself goes on without its music.
    _musicFailed = true;
  }
  _musicLoading = false;
  Q_EMIT changed();
}

void MavuStoryViewerState::notifyViewed() {
  if (_closed || !_foreground || !_ready || _failed || _viewReported) return;
  // Set before the callback so that each opening reports at most once, even if the callback leads
  // back here. A story that became ready in the background is reported when hold(false) or
  // setForeground(true) calls this again.
  _viewReported = true;
  if (_actions.onViewed) _actions.onViewed(current());
}

void MavuStoryViewerState::move(int step) {
  if (_closed || _stories.isEmpty()) return;
  const int target = _index + step;
  if (target >= _stories.size()) {
    Q_EMIT closeRequested();
  } else if (target < 0) {
    // Going back from the first story restarts it. A held picture stays at 0 until the hold ends.
    resetProgress();
    if (!_video) {
      if (_ready && !_holding && _foreground && !_failed) runProgress();
    } else {
      _video->seek(0);
    }
  } else {
    Q_EMIT pageRequested(target);
  }
}

void MavuStoryViewerState::hold(bool on) {
  if (_closed) return;
  _holding = on;
  if (on) {
    stopProgress();
    if (_video) _video->setPaused(true);
    // The mute flag is left alone, so releasing the hold restarts only music the user had not
    // muted.
    if (_music) _music->setPaused(true);
  } else if (!_failed && _foreground) {
    notifyViewed();
    if (_video) {
      _video->play();
    } else if (_ready) {
      runProgress();
    }
    if (_music && !_musicMuted) _music->play();
  }
  Q_EMIT changed();
}

void MavuStoryViewerState::setForeground(bool resumed) {
  if (_closed || resumed == _foreground) return;
  _foreground = resumed;
  if (!resumed) {
    stopProgress();
    if (_video) _video->setPaused(true);
    if (_music) _music->setPaused(true);
  } else if (!_holding && _ready && !_failed) {
    notifyViewed();
    if (_video) {
      _video->play();
    } else {
      runProgress();
    }
    if (_music && !_musicMuted) _music->play();
  }
  Q_EMIT changed();
}

void MavuStoryViewerState::toggleMusic() {
  if (_closed || !_music || _musicLoading) return;
  if (_music->isPaused()) {
    _musicMuted = false;
    QList<MavuPausable*> together;
    if (_video) together.append(_video);
    together.append(_music);
    auto focusing = MavuPlaybackFocus::activateTogether(together);
    mavuLaunch(this, std::move(focusing), "story music focus");
    // While held or in the background only the mute flag changes, and the music starts when
    // playback resumes.
    if (!_holding && _foreground) _music->play();
  } else {
    _musicMuted = true;
    _music->setPaused(true);
  }
  Q_EMIT changed();
}

QCoro::Task<void> MavuStoryViewerState::vote(int option) {
  if (_closed || _voting || !_actions.onVote || option < 1 || _stories.isEmpty()) co_return;
  QPointer<MavuStoryViewerState> self(this);
  // Kept because the user may page on during the request; the poll must go to the story voted on.
  // The list never changes length, so the index stays valid.
  const int index = _index;
  _voting = true;
  Q_EMIT changed();
  bool failed = false;
  try {
    auto voting = _actions.onVote(_stories.at(index), option);
    const StoryPoll poll = co_await std::move(voting);
    if (!self || _closed) co_return;
    _stories[index] = _stories.at(index).withPoll(poll);
  } catch (...) {
    failed = true;
  }
  if (!self || _closed) co_return;
  if (failed) Q_EMIT notice(QStringLiteral("Не удалось отправить голос"));
  _voting = false;
  Q_EMIT changed();
}

QCoro::Task<void> MavuStoryViewerState::deleteCurrent() {
  if (_closed || _deleting || _stories.isEmpty() || !current().mine) co_return;
  QPointer<MavuStoryViewerState> self(this);
  _deleting = true;
  Q_EMIT changed();
  // A host without a delete action is treated like a failed deletion, so the user gets the notice.
  bool failed = !_actions.onDelete;
  if (!failed) {
    try {
      auto deleting = _actions.onDelete(current());
      co_await std::move(deleting);
    } catch (...) {
      failed = true;
    }
  }
  if (!self || _closed) co_return;
  if (!failed) {
    Q_EMIT closeRequested();
    co_return;
  }
  Q_EMIT notice(QStringLiteral("Не удалось удалить историю. Попробуйте ещё раз."));
  _deleting = false;
  // Resumes playback, and its changed() also announces the cleared _deleting flag.
  hold(false);
}

void MavuStoryViewerState::setViewsCount(int index, qint64 total) {
  if (index < 0 || index >= _stories.size()) return;
  _stories[index] = _stories.at(index).withViewsCount(total);
  Q_EMIT changed();
}

// On a page 400 wide the boundary is at 140: a tap at 100 goes back, one at 200 goes forward.
void MavuStoryViewerState::tap(double x, double width) { move(x < kBackZone * width ? -1 : +1); }

void MavuStoryViewerState::dragStart() {
  _dragging = true;
  hold(true);
}

void MavuStoryViewerState::dragUpdate(double dy, double screenHeight) {
  // Upward steps are ignored, so the offset never shrinks during a drag. On a screen 800 high it
  // stops at 440.
  if (!_dragging || dy <= 0) return;
  _dragOffset = std::clamp(_dragOffset + dy, 0.0, kDragLimit * screenHeight);
  Q_EMIT changed();
}

void MavuStoryViewerState::dragEnd(double velocity, double screenHeight) {
  if (!_dragging) return;
  _dragging = false;
  // Distance or speed is enough: at a height of 800 the drag closes beyond 144, and a shorter one
  // closes when faster than kFlingSpeed.
  if (_dragOffset > kDragClose * screenHeight || velocity > kFlingSpeed) {
    Q_EMIT closeRequested();
    return;
  }
  _dragOffset = 0;
  hold(false);
}

namespace {

// The parameters are values, so the coroutine frame keeps the operations and the story alive until
// the answer arrives.
QCoro::Task<StoryPoll> voteThrough(MavuStoryOperations stories, StoryRecord story, int option) {
  auto voting = stories.voteStory(story.id, option);
  co_return co_await std::move(voting);
}

QCoro::Task<MavuStoryViewersPage> viewersThrough(MavuStoryOperations stories, StoryRecord story,
                                                 int page) {
  auto loading = stories.storyViewers(story.id, page);
  co_return co_await std::move(loading);
}

}  // namespace

// Fill the actions before building the viewer, which keeps its own copy. With `votes` false,
// onVote stays as the host left it.
void mavuAddStoryServiceActions(MavuStoryViewerActions& actions,
                                const MavuStoryOperations& operations, bool votes) {
  if (votes) {
    // A plain function that hands copies to the coroutine. Were the lambda itself a coroutine, its
    // captures would live in the closure and could be gone after a wait.
    actions.onVote = [operations](StoryRecord story, int option) {
      return voteThrough(operations, std::move(story), option);
    };
  }
  actions.loadViewers = [operations](StoryRecord story, int page) {
    return viewersThrough(operations, std::move(story), page);
  };
}
