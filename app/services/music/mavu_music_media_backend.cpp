/*
 * Plays music through one audio-only media player and turns the player's signals into the
 * backend's own. Opening a track is asynchronous: open() loads an entry and waits until the player
 * reports it loaded or ended, or until a newer open or a stop gives it up. Each of these outcomes
 * passes through openSettled, which stores the error text under the entry number and then wakes
 * the waiting coroutines. _opening holds the entry still being awaited and _opened the one that
 * loaded, with -1 for none, so signals about other entries are ignored.
 */
#include "services/music/mavu_music_media_backend.h"

#include <QCoro/QCoroSignal>

#include "base/mavu_signal_wait.h"

#include <cmath>
#include <stdexcept>

namespace {

// Fractions of a millisecond are cut off, so 1.2345 s gives 1234 ms. NaN, infinity and negatives
// become zero before the cast, which is undefined for values an integer cannot hold.
std::chrono::milliseconds millisecondsOfSeconds(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return std::chrono::milliseconds(0);
  return std::chrono::milliseconds(static_cast<qint64>(seconds * 1000));
}

}  // namespace

QString mavuMusicEngineFailure(const QString& engineError) {
  // libmpv's words for MPV_ERROR_AO_INIT_FAILED: no sound server or device.
  if (engineError == QLatin1String("audio output initialization failed")) {
    return QStringLiteral("нет устройства для вывода звука");
  }
  return engineError;
}

MavuMusicMediaBackend::MavuMusicMediaBackend(QObject* parent)
    : MavuMusicBackend(parent), _player(new MavuMediaPlayer(MavuMediaPlayer::Output::Audio, this)) {
  connect(_player, &MavuMediaPlayer::pausedChanged, this, &MavuMusicMediaBackend::updatePlaying);
  connect(_player, &MavuMediaPlayer::volumeChanged, this, &MavuMusicBackend::volumeChanged);
  connect(_player, &MavuMediaPlayer::idleChanged, this, &MavuMusicMediaBackend::updatePlaying);
  connect(_player, &MavuMediaPlayer::eofChanged, this,
          [this](bool atEnd) { Q_EMIT completedChanged(atEnd); });
  connect(_player, &MavuMediaPlayer::positionChanged, this,
          [this](double seconds) { Q_EMIT positionChanged(millisecondsOfSeconds(seconds)); });
  connect(_player, &MavuMediaPlayer::durationChanged, this,
          [this](double seconds) { Q_EMIT durationChanged(millisecondsOfSeconds(seconds)); });
  // The open waiting for this entry reads its error; the others are dropped.
  connect(this, &MavuMusicMediaBackend::openSettled, this,
          [this](qint64 entry, const QString& error) {
            // The error must be stored before entrySettled goes out, because open() takes it from
            // here when it wakes.
            _settledErrors.insert(entry, error);
            Q_EMIT entrySettled(entry);
          });
  connect(_player, &MavuMediaPlayer::entryLoaded, this, [this](qint64 entry) {
    if (entry != _opening) return;
    _opened = entry;
    // The exchange clears _opening before the signal is sent, so an entry settles only once and a
    // later end of it is not taken for a failed open.
    Q_EMIT openSettled(std::exchange(_opening, -1), {});
  });
  connect(_player, &MavuMediaPlayer::entryEnded, this, [this](qint64 entry, const QString& error) {
    if (entry == _opened) {
      // Loaded, then stopped: libmpv opens the sound device only once the
      // first sound is decoded, so a missing device ends the track here.
      _opened = -1;
      // An end without an error is not a failure; reaching the end of a track is reported through
      // eofChanged.
      if (!error.isEmpty()) Q_EMIT failed(mavuMusicEngineFailure(error));
      return;
    }
    if (entry != _opening) return;
    Q_EMIT openSettled(std::exchange(_opening, -1),
                       error.isEmpty() ? QStringLiteral("Трек закончился до начала")
                                       : mavuMusicEngineFailure(error));
  });
}

// An open still waiting fails when this backend goes.
MavuMusicMediaBackend::~MavuMusicMediaBackend() = default;

void MavuMusicMediaBackend::requireReady() const {
  if (!_player->isReady()) throw std::runtime_error(_player->errorText().toStdString());
}

void MavuMusicMediaBackend::updatePlaying() {
  // Unpausing an idle player does not count as playing, so both the pause and the idle signals
  // lead here.
  const bool now = !_player->isPaused() && !_player->isIdle();
  if (now == _playing) return;
  _playing = now;
  Q_EMIT playingChanged(now);
}

bool MavuMusicMediaBackend::playing() const { return _playing; }

std::chrono::milliseconds MavuMusicMediaBackend::position() const {
  return millisecondsOfSeconds(_player->position());
}

std::chrono::milliseconds MavuMusicMediaBackend::duration() const {
  return millisecondsOfSeconds(_player->duration());
}

QCoro::Task<void> MavuMusicMediaBackend::open(QString source, std::chrono::milliseconds startAt) {
  requireReady();
  // A newer open replaces one still waiting, which then fails.
  if (_opening >= 0) {
    Q_EMIT openSettled(std::exchange(_opening, -1), QStringLiteral("Открыт другой трек"));
  }
  // Forgetting the loaded entry first keeps its end, brought on by the new load, from being
  // reported as a failure of playback.
  _opened = -1;
  const qint64 entry = _player->load(source, static_cast<double>(startAt.count()) / 1000.0);
  if (entry < 0) throw std::runtime_error(_player->errorText().toStdString());
  _opening = entry;
  // The backend may be destroyed while the coroutine is suspended, so this guard is checked before
  // any member is touched again.
  QPointer<MavuMusicMediaBackend> self(this);
  while (true) {
    auto settling = mavuSignalOrGone(this, &MavuMusicMediaBackend::entrySettled);
    const std::optional<qint64> settled = co_await std::move(settling);
    if (!settled || !self) throw std::runtime_error("the player is gone");
    // entrySettled wakes every waiting open, so one woken by another entry's number goes back to
    // waiting.
    if (*settled != entry) continue;
    const QString error = _settledErrors.take(entry);
    // Older entries have no open waiting any more.
    _settledErrors.removeIf([entry](const auto& item) { return item.key() < entry; });
    if (!error.isEmpty()) throw std::runtime_error(error.toStdString());
    co_return;
  }
}

QCoro::Task<void> MavuMusicMediaBackend::play() {
  requireReady();
  _player->setPaused(false);
  co_return;
}

QCoro::Task<void> MavuMusicMediaBackend::pause() {
  requireReady();
  _player->setPaused(true);
  co_return;
}

QCoro::Task<void> MavuMusicMediaBackend::stop() {
  // Settling the open before stopping gives its caller this message; the end that the player then
  // reports finds no open waiting. There is no readiness check, so stopping does not throw when
  // the player is not ready.
  if (_opening >= 0) {
    Q_EMIT openSettled(std::exchange(_opening, -1), QStringLiteral("Воспроизведение остановлено"));
  }
  _player->stop();
  co_return;
}

QCoro::Task<void> MavuMusicMediaBackend::seek(std::chrono::milliseconds position) {
  requireReady();
  _player->seek(static_cast<double>(position.count()) / 1000.0);
  co_return;
}

QCoro::Task<void> MavuMusicMediaBackend::setVolume(double volume) {
  requireReady();
  _player->setVolume(volume);
  co_return;
}
