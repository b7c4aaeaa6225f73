/*
 * Mirrors a media player's signals into plain members and derives from them what a video overlay
 * shows. Signals from the player overwrite the copies and emit changed(); user actions go the
 * other way, calling the player and then mostly re-arming the hide timer. That single-shot timer
 * is started only while _playing is true, and a drag or an open menu stops it. The player is held
 * weakly, so actions test the pointer before each call.
 */
#include "services/feed/mavu_video_controls_state.h"

#include <algorithm>
#include <cmath>

#include "services/media_player/mavu_media_player.h"

namespace {

// Paused, idle and ended are separate flags of the player, and playback counts as running only
// when all three are clear. That is why three signals lead to readPlaying().
bool playerPlaying(const MavuMediaPlayer& player) {
  return !player.isPaused() && !player.isIdle() && !player.atEnd();
}

}  // namespace

MavuVideoControlsState::MavuVideoControlsState(MavuMediaPlayer* player, QObject* parent)
    : QObject(parent), _player(player) {
  _hideTimer.setSingleShot(true);
  _hideTimer.setInterval(kHideDelay);
  connect(&_hideTimer, &QTimer::timeout, this, [this] {
    _visible = false;
    Q_EMIT changed();
  });
  if (!player) return;
  // Connecting to a signal does not replay earlier emissions, so the present values are read here
  // first.
  _position = player->position();
  _duration = player->duration();
  _playing = playerPlaying(*player);
  _buffering = player->isBuffering();
  _volume = player->volume();
  _rate = player->speed();
  connect(player, &MavuMediaPlayer::positionChanged, this, [this](double seconds) {
    _position = seconds;
    Q_EMIT changed();
  });
  connect(player, &MavuMediaPlayer::durationChanged, this, [this](double seconds) {
    _duration = seconds;
    Q_EMIT changed();
  });
  connect(player, &MavuMediaPlayer::pausedChanged, this, &MavuVideoControlsState::readPlaying);
  connect(player, &MavuMediaPlayer::idleChanged, this, &MavuVideoControlsState::readPlaying);
  connect(player, &MavuMediaPlayer::eofChanged, this, &MavuVideoControlsState::readPlaying);
  connect(player, &MavuMediaPlayer::bufferingChanged, this, [this](bool buffering) {
    _buffering = buffering;
    Q_EMIT changed();
  });
  connect(player, &MavuMediaPlayer::volumeChanged, this, [this](double volume) {
    _volume = volume;
    Q_EMIT changed();
  });
  connect(player, &MavuMediaPlayer::speedChanged, this, [this](double rate) {
    _rate = rate;
    Q_EMIT changed();
  });
  // Has to come after _playing is read, because the timer starts only when it is true.
  scheduleHide();
}

MavuMediaPlayer* MavuVideoControlsState::player() const { return _player.data(); }

void MavuVideoControlsState::readPlaying() {
  if (!_player) return;
  const bool playing = playerPlaying(*_player);
  // Several of the three signals may fire for one transition. Stopping here when the combined
  // result is the same keeps them from restarting the timer.
  if (playing == _playing) return;
  _playing = playing;
  if (!playing) _visible = true;
  if (playing) {
    scheduleHide();
  } else {
    _hideTimer.stop();
  }
  Q_EMIT changed();
}

void MavuVideoControlsState::scheduleHide() {
  // Stopping first makes the full delay count again from the latest interaction.
  _hideTimer.stop();
  if (_playing) _hideTimer.start();
}

void MavuVideoControlsState::reveal() {
  _visible = true;
  scheduleHide();
  Q_EMIT changed();
}

void MavuVideoControlsState::toggleVisible() {
  _visible = !_visible;
  if (_visible) {
    scheduleHide();
  } else {
    _hideTimer.stop();
  }
  Q_EMIT changed();
}

// For a width of 400, x = 250 lies beyond 200 and skips +10 s; exactly 200 still counts as the
// left half and skips -10 s.
void MavuVideoControlsState::doubleTap(double x, double width) { skip(x > width / 2 ? 10 : -10); }

void MavuVideoControlsState::skip(double seconds) {
  // The upper bound applies only once the duration is known, since a duration of 0 would pull each
  // skip back to the start. At 55 s of 60, +10 gives 65 and is cut to 60.
  double target = std::max(0.0, _position + seconds);
  if (_duration > 0) target = std::min(target, _duration);
  if (_player) _player->seek(target);
  // Set without waiting for the player's signal, so a second quick skip adds to the new target.
  _position = target;
  reveal();
}

void MavuVideoControlsState::togglePlaying() {
  // _playing itself changes later, when the player's signals reach readPlaying().
  if (_player) _player->setPaused(_playing);
  reveal();
}

qint64 MavuVideoControlsState::sliderMaximum() const {
  // The minimum of 1 keeps a usable range, and valid bounds for the clamp in sliderValue(), while
  // the duration is 0.
  return std::max<qint64>(1, std::llround(_duration * 1000));
}

qint64 MavuVideoControlsState::sliderValue() const {
  // During a drag the dragged value wins, so incoming positions do not move the handle under the
  // finger.
  const qint64 value = _dragValue ? *_dragValue : std::llround(_position * 1000);
  return std::clamp<qint64>(value, 0, sliderMaximum());
}

void MavuVideoControlsState::startDrag() {
  _hideTimer.stop();
  _dragValue = sliderValue();
  Q_EMIT changed();
}

void MavuVideoControlsState::drag(qint64 milliseconds) {
  _dragValue = milliseconds;
  Q_EMIT changed();
}

void MavuVideoControlsState::release(qint64 milliseconds) {
  // From here the slider follows _position again, which is set below to the released point so that
  // the handle does not jump back.
  _dragValue.reset();
  if (_player) _player->seek(double(milliseconds) / 1000);
  _position = double(milliseconds) / 1000;
  scheduleHide();
  Q_EMIT changed();
}

void MavuVideoControlsState::toggleMute() {
  if (_player) _player->setVolume(_volume != 0 ? 0 : 100);
}

void MavuVideoControlsState::chooseSpeed(double rate) {
  if (_player) _player->setSpeed(rate);
  reveal();
}

void MavuVideoControlsState::holdOpen() { _hideTimer.stop(); }

QString MavuVideoControlsState::timeText() const {
  return clock(_position) + QStringLiteral(" / ") + clock(_duration);
}

QString MavuVideoControlsState::clock(double seconds) {
  // NaN, infinity and negative values count as 0, and fractions are cut off. 3723.9 becomes 3723:
  // 1 hour, 62 % 60 = 2 minutes, 3 seconds, so "1:02:03".
  const qint64 total = std::isfinite(seconds) && seconds > 0 ? qint64(seconds) : 0;
  const qint64 hours = total / 3600;
  const QString minSec = QStringLiteral("%1:%2")
                             .arg((total / 60) % 60, 2, 10, QLatin1Char('0'))
                             .arg(total % 60, 2, 10, QLatin1Char('0'));
  return hours > 0 ? QString::number(hours) + QLatin1Char(':') + minSec : minSec;
}

QString MavuVideoControlsState::speedLabel(double rate) {
  // The 'g' format drops trailing zeros, so 1.0 comes out as "1" and needs ".0" added, while 0.75
  // keeps its own point.
  QString text = QString::number(rate, 'g', 6);
  if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
  return text + QLatin1Char('x');
}
