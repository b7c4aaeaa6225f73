/*
 * Drives one player through a single opening and turns its signals into the ready and failed
 * flags. The constructor connects the signals before anything is loaded; open() then stores the
 * entry number from loadMemory(), and the handlers compare against it and reset it to -1. That
 * number also tells the destructor whether the player can go at once or has to wait. Failure is
 * final: fail() clears readiness and no later step restores it.
 */
#include "services/stories/mavu_story_video_preview_state.h"

#include <QtCore/QMetaObject>

#include <array>
#include <memory>
#include <utility>

#include "services/media_player/mavu_media_player.h"

MavuStoryVideoPreviewState::MavuStoryVideoPreviewState(QByteArray bytes, bool foreground,
                                                       Opening opening, QObject* parent)
    : QObject(parent), _bytes(std::move(bytes)), _foreground(foreground) {
  // Never registered with the playback focus: it makes no sound, so it
  // neither pauses other players nor is paused by them.
  _player = new MavuMediaPlayer(MavuMediaPlayer::Output::Video);
  connect(_player, &MavuMediaPlayer::errorOccurred, this, [this](const QString& message) {
    if (!message.isEmpty()) fail();
  });
  connect(_player, &MavuMediaPlayer::entryLoaded, this, [this](qint64 entry) {
    if (entry != _entry) return;
    _entry = -1;
    // An error reported during the opening wins over a load that completes after it.
    _ready = !_failed;
    Q_EMIT changed();
  });
  connect(_player, &MavuMediaPlayer::entryEnded, this, [this](qint64 entry, const QString&) {
    if (entry != _entry) return;
    // Ended before it opened: nothing to play.
    _entry = -1;
    fail();
  });
  if (!_player->isReady()) {
    // Leaves _held false and _entry at -1, so opened() is true at once and open() does nothing.
    fail();
    return;
  }
  _player->setVolume(0);
  _player->setLoopFile(true);
  _held = true;
  if (opening == Opening::AtOnce) open();
}

void MavuStoryVideoPreviewState::open() {
  if (!_held || _failed) return;
  _held = false;
  _entry = _player->loadMemory(_bytes, _foreground);
  if (_entry < 0) fail();
}

MavuStoryVideoPreviewState::~MavuStoryVideoPreviewState() {
  MavuMediaPlayer* player = std::exchange(_player, nullptr);
  player->disconnect(this);
  player->setPaused(true);
  if (_entry < 0) {
    MavuMediaPlayer::disposeInBackground(player);
    return;
  }
  // Still opening: the player goes once the opening has ended, after the
  // signal that says so has returned.
  const qint64 entry = _entry;
  // Shared because the connections are stored after the lambda has copied the pointer; whichever
  // signal comes first drops both. The player is the context object, so the waits outlive this
  // preview.
  auto waits = std::make_shared<std::array<QMetaObject::Connection, 2>>();
  const auto settled = [player, entry, waits](qint64 ended) {
    if (ended != entry) return;
    for (const QMetaObject::Connection& wait : *waits) QObject::disconnect(wait);
    QMetaObject::invokeMethod(
        player, [player] { MavuMediaPlayer::disposeInBackground(player); }, Qt::QueuedConnection);
  };
  (*waits)[0] = connect(player, &MavuMediaPlayer::entryLoaded, player, settled);
  (*waits)[1] = connect(player, &MavuMediaPlayer::entryEnded, player,
                        [settled](qint64 ended, const QString&) { settled(ended); });
}

void MavuStoryVideoPreviewState::setForeground(bool resumed) {
  if (resumed == _foreground) return;
  _foreground = resumed;
  if (_ready) _player->setPaused(!resumed);
  Q_EMIT changed();
}

void MavuStoryVideoPreviewState::fail() {
  if (_failed) return;
  _failed = true;
  _ready = false;
  Q_EMIT changed();
}
