/*
 * Runs the attempts to play one chat video and reports them through changed and playerChanged. An
 * attempt finds a source, makes a player, takes the playback focus and calls load(), then waits
 * for the first frame under a timer. Each open() takes a new attempt number, and player callbacks
 * or a resumed open() carrying an older one do nothing. A failure keeps the position, so a retry
 * starts there with the chosen speed and mute.
 */
#include "screens/messenger/chat_video_viewer_state.h"

#include <QPointer>
#include <QUrl>

#include <stdexcept>

#include "base/mavu_launch.h"
#include "services/gateway/mavu_playback_focus.h"
#include "services/media_cache/mavu_cache_store.h"
#include "services/media_player/mavu_media_player.h"
#include "services/messenger/mavu_chat_operations.h"
#include "services/messenger/mavu_chat_video_cache.h"

namespace {

int gCopies = 0;

// The strings are taken by value because the coroutine can outlive the state that started it.
// videos is a plain pointer, so the cache must outlive the copy.
QCoro::Task<void> keepCopy(MavuChatVideoCache* videos, QString id, QString address) {
  // Fire and forget: the download runs on without the page, failures unseen.
  ++gCopies;
  auto caching = videos->cacheVideo(std::move(id), std::move(address));
  co_await std::move(caching);
  --gCopies;
}

}  // namespace

ChatVideoViewerState::ChatVideoViewerState(MavuChatOperations& chat, MavuChatVideoCache* videos,
                                           QString attachmentId, ChatVideoViewerTimings timings,
                                           QObject* parent)
    : QObject(parent),
      _chat(chat),
      _videos(videos),
      _id(std::move(attachmentId)),
      _timings(timings) {
  _limit.setSingleShot(true);
}

ChatVideoViewerState::~ChatVideoViewerState() {
  // Every await of an attempt checks the attempt number after it resumes.
  ++_attempt;
  releasePlayer();
}

int ChatVideoViewerState::copiesRunning() { return gCopies; }

const QList<double>& ChatVideoViewerState::speeds() {
  static const QList<double> list = {0.5, 0.75, 1.0, 1.25, 1.5, 2.0};
  return list;
}

QString ChatVideoViewerState::speedLabel(double rate) {
  // Three significant digits are enough for the list: 1.25 stays "1.25", while 1.0 prints as "1"
  // and gets ".0" added.
  QString number = QString::number(rate, 'g', 3);
  if (!number.contains(QLatin1Char('.'))) number += QStringLiteral(".0");
  return number + QStringLiteral("×");
}

void ChatVideoViewerState::start() { mavuLaunch(this, open(false), "Chat video"); }

void ChatVideoViewerState::retry() {
  // Reset and announced first, so the cover returns before the address is asked for again.
  _opening = true;
  _failed = false;
  Q_EMIT changed();
  mavuLaunch(this, open(true), "Chat video retry");
}

QCoro::Task<QString> ChatVideoViewerState::findSource(bool retry) {
  QPointer<ChatVideoViewerState> self(this);
  // A retry skips the cache, since the cached copy may be what failed.
  if (!retry && _videos) {
    auto finding = _videos->cachedVideo(_id);
    const std::optional<QString> cached = co_await std::move(finding);
    // open() catches this and, finding the state gone, ends without reporting a failure.
    if (!self) throw std::runtime_error("closed");
    if (cached) co_return *cached;
  }
  auto asking = _chat.chatAttachmentUrl(_id);
  const QString address = co_await std::move(asking);
  if (!self) throw std::runtime_error("closed");
  const QUrl url(address, QUrl::StrictMode);
  if (!url.isValid() || !mavu::cache::isCacheableSource(_chat.siteUrl(), url)) {
    throw std::runtime_error("Invalid chat video URL");
  }
  co_return address;
}

QCoro::Task<void> ChatVideoViewerState::open(bool retry) {
  QPointer<ChatVideoViewerState> self(this);
  // Makes an earlier open() stale: it compares its own number when it resumes.
  const int attempt = ++_attempt;
  try {
    auto finding = findSource(retry);
    const QString source = co_await std::move(finding);
    if (!self || attempt != _attempt) co_return;
    releasePlayer();
    _source = source;
    _player = std::make_unique<MavuMediaPlayer>(MavuMediaPlayer::Output::Video);
    MavuMediaPlayer* player = _player.get();
    // The page makes its picture inside this signal, ahead of load(). A listener could also
    // destroy the state or replace the player, hence the check that follows.
    Q_EMIT playerChanged();
    if (!self || player != _player.get()) co_return;
    connect(player, &MavuMediaPlayer::errorOccurred, this,
            [this, attempt](const QString&) { reportFailure(attempt); });
    if (!player->isReady()) {
      reportFailure(attempt);
      co_return;
    }
    auto focusing = MavuPlaybackFocus::activate(player);
    co_await std::move(focusing);
    if (!self || attempt != _attempt || _failed || player != _player.get()) co_return;
    // Mute and speed live in the state, so each new player has to be given them again.
    if (_muted) player->setVolume(0);
    if (_rate != 1.0) player->setSpeed(_rate);
    connect(player, &MavuMediaPlayer::entryLoaded, this, [this, attempt] {
      if (attempt != _attempt || _failed) return;
      // Restarts the timer: with the default timings, a source that loads after 10 s has 20 s more
      // for its first frame, so 30 s in all.
      _limit.start(_timings.firstFrameMs);
    });
    connect(player, &MavuMediaPlayer::firstFrame, this,
            [this, attempt] { firstFrameShown(attempt); });
    // Drops the previous attempt's timeout handler; otherwise one more would stay connected after
    // each retry.
    _limit.disconnect(this);
    connect(&_limit, &QTimer::timeout, this, [this, attempt] { reportFailure(attempt); });
    _limit.start(_timings.openMs);
    if (player->load(source, _startPosition) < 0) reportFailure(attempt);
  } catch (...) {
    if (self) reportFailure(attempt);
  }
}

void ChatVideoViewerState::firstFrameShown(int attempt) {
  if (attempt != _attempt || _failed || !_opening) return;
  _limit.stop();
  _opening = false;
  Q_EMIT changed();
  // Only what streamed is copied: a local source is that copy already.
  const QUrl url(_source);
  if (_videos && url.scheme() == QLatin1String("https")) {
    mavuLaunch(this, keepCopy(_videos, _id, _source), "Chat video copy");
  }
}

void ChatVideoViewerState::reportFailure(int attempt) {
  if (attempt != _attempt || _failed) return;
  // Read before releasePlayer() takes the player away; the next load() starts from it.
  if (_player) _startPosition = _player->position();
  _limit.stop();
  _opening = false;
  _failed = true;
  releasePlayer();
  Q_EMIT changed();
}

void ChatVideoViewerState::releasePlayer() {
  _limit.stop();
  if (!_player) return;
  // Possibly inside one of the player's own signals: let it finish first.
  _player->disconnect(this);
  MavuPlaybackFocus::release(_player.get());
  // _player is empty before the signal, so listeners see no player, while the old object lives on
  // until the event loop deletes it.
  _player.release()->deleteLater();
  Q_EMIT playerChanged();
}

void ChatVideoViewerState::setSpeed(double rate) {
  if (!_player) return;
  if (_player->setSpeed(rate)) {
    _rate = rate;
    Q_EMIT changed();
  }
}

void ChatVideoViewerState::toggleMute() {
  if (!_player) return;
  // When muted, or when the volume is already 0, the else branch sets the last saved volume, or
  // 100 if none was saved.
  const double volume = _muted ? 0.0 : _player->volume();
  if (volume > 0) {
    _restoreVolume = volume;
    _player->setVolume(0);
    _muted = true;
  } else {
    _player->setVolume(_restoreVolume);
    _muted = false;
  }
  Q_EMIT changed();
}
