/*
 * Plays music through one of two sources: the wrapped engine, or a karaoke mixer over a stems
 * file. Whether _karaoke holds a value picks the route for the getters and the transport calls,
 * and decides whether the engine's signals are passed on. openKaraoke stops the engine and sets up
 * the mixer with that state; leaveKaraoke takes both down and hands the volume back to the engine.
 * In karaoke mode a timer asks the mixer for its position and its end.
 */
#include "services/music/mavu_music_native_player.h"

#include <QCoro/QCoroFuture>

#include <algorithm>

#include "base/mavu_launch.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/karaoke_engine/mavu_karaoke_stems.h"
#include "services/music/mavu_music_media_backend.h"

using namespace std::chrono;

namespace {

// The mixer counts in microseconds and the backend contract in milliseconds. The cast cuts toward
// zero, so 40999 µs reads as 40 ms and a reported position does not run ahead of the mixer.
milliseconds truncatedToMilliseconds(microseconds time) {
  return duration_cast<milliseconds>(time);
}

}  // namespace

MavuMusicNativePlayer::MavuMusicNativePlayer(std::unique_ptr<MavuMusicBackend> engine,
                                             Options options, QObject* parent)
    : MavuMusicBackend(parent),
      _engine(engine ? std::move(engine) : std::make_unique<MavuMusicMediaBackend>()),
      _library(options.library ? options.library : &MavuKaraokeLibrary::shared()) {
  _positionTimer.setInterval(options.positionPeriod);
  connect(&_positionTimer, &QTimer::timeout, this, &MavuMusicNativePlayer::updatePosition);
  // The engine's reports count only while it plays.
  MavuMusicBackend* source = _engine.get();
  connect(source, &MavuMusicBackend::playingChanged, this, [this](bool v) {
    if (!_karaoke) Q_EMIT playingChanged(v);
  });
  connect(source, &MavuMusicBackend::completedChanged, this, [this](bool v) {
    if (!_karaoke) Q_EMIT completedChanged(v);
  });
  connect(source, &MavuMusicBackend::positionChanged, this, [this](milliseconds v) {
    if (!_karaoke) Q_EMIT positionChanged(v);
  });
  connect(source, &MavuMusicBackend::durationChanged, this, [this](milliseconds v) {
    if (!_karaoke) Q_EMIT durationChanged(v);
  });
  connect(source, &MavuMusicBackend::failed, this, [this](const QString& message) {
    if (!_karaoke) Q_EMIT failed(message);
  });
  connect(source, &MavuMusicBackend::volumeChanged, this, [this](double v) {
    if (!_karaoke) Q_EMIT volumeChanged(v);
  });
}

MavuMusicNativePlayer::~MavuMusicNativePlayer() { dispose(); }

// The destructor calls this as well, so the flag turns a second call into nothing. The stems file
// is released last, after the mixer that plays it has closed.
void MavuMusicNativePlayer::dispose() {
  if (_disposed) return;
  _disposed = true;
  _positionTimer.stop();
  if (_mixer) _mixer->close();
  _mixer.reset();
  _karaoke.reset();
  releaseStems();
}

// The stems file goes now, or once the analysis reading it has ended.
void MavuMusicNativePlayer::releaseStems() {
  // Both members are emptied before anything is deleted, so a repeated call finds no file and
  // returns.
  const std::optional<QString> file = std::exchange(_stems, std::nullopt);
  const std::optional<MavuKaraokeReferenceRun> analysis = std::exchange(_analysis, std::nullopt);
  if (!file) return;
  if (!analysis || analysis->isFinished()) {
    deleteKaraokeAudio(*file);
    return;
  }
  // No context: it must outlive this player.
  mavuLaunch(nullptr, deleteKaraokeAudioAfter(*file, analysis), "MAVU karaoke stems deletion");
}

bool MavuMusicNativePlayer::playing() const {
  return _karaoke ? _karaoke->playing : _engine->playing();
}
bool MavuMusicNativePlayer::completed() const {
  return _karaoke ? _karaoke->completed : _engine->completed();
}
milliseconds MavuMusicNativePlayer::position() const {
  return _karaoke ? _karaoke->position : _engine->position();
}
milliseconds MavuMusicNativePlayer::duration() const {
  return _karaoke ? _karaoke->duration : _engine->duration();
}
double MavuMusicNativePlayer::volume() const {
  return _karaoke ? _karaoke->volume : _engine->volume();
}

QCoro::Task<void> MavuMusicNativePlayer::open(QString source, milliseconds startAt) {
  QPointer<MavuMusicNativePlayer> self(this);
  auto leaving = leaveKaraoke();
  co_await std::move(leaving);
  // Leaving can wait for the engine to take its volume back, and the player may be destroyed
  // meanwhile; _engine must not be touched then.
  if (!self) throw MavuStateError(QStringLiteral("Плеер закрыт"));
  auto opening = _engine->open(std::move(source), startAt);
  co_await std::move(opening);
}

QCoro::Task<void> MavuMusicNativePlayer::openKaraoke(QString file) {
  if (_disposed) throw MavuStateError(QStringLiteral("Плеер закрыт"));
  // Built before the engine is stopped: if this throws, the engine has not been touched.
  auto mixer = std::make_unique<MavuKaraokeAudio>(*_library, file);
  const double volume = _volume.value_or(_engine->volume());
  QPointer<MavuMusicNativePlayer> self(this);
  try {
    auto stopping = _engine->stop();
    co_await std::move(stopping);
  } catch (...) {
    mixer->close();
    throw;
  }
  // The mixer is still a local and the file is not adopted yet, so the mixer is closed here and
  // the file stays the caller's to delete.
  if (!self || _disposed) {
    mixer->close();
    throw MavuStateError(QStringLiteral("Плеер закрыт"));
  }
  // One mixer at a time: a second open replaces the first one's file too.
  if (_mixer) {
    _positionTimer.stop();
    _mixer->close();
    _mixer.reset();
    // Must come before _stems takes the new path, because it deletes the file _stems names.
    releaseStems();
  }
  _mixer = std::move(mixer);
  _stems = file;
  // Volumes run from 0 to 100 here while the mixer takes a factor: 80 becomes 0.8.
  _mixer->master(volume / 100);
  _karaoke = KaraokeState{.playing = false,
                          .completed = false,
                          .position = milliseconds(0),
                          .duration = truncatedToMilliseconds(_mixer->duration()),
                          .volume = volume};
  Q_EMIT durationChanged(_karaoke->duration);
  Q_EMIT volumeChanged(volume);
}

QCoro::Task<void> MavuMusicNativePlayer::play() {
  if (!_karaoke) {
    auto playing = _engine->play();
    co_await std::move(playing);
    co_return;
  }
  if (_karaoke->playing) co_return;
  MavuKaraokeAudio* mixer = _mixer.get();
  if (_karaoke->completed) {
    QPointer<MavuMusicNativePlayer> self(this);
    auto seeking = seek(milliseconds(0));
    co_await std::move(seeking);
    // Slots run during the rewind and may have closed or replaced the mixer, so playing goes on
    // only with the same one.
    if (!self || _mixer.get() != mixer) co_return;
  }
  _mixer->play();
  _karaoke->playing = true;
  _karaoke->completed = false;
  Q_EMIT playingChanged(true);
  _positionTimer.start();
}

// Runs on each timer tick. A slot may leave the karaoke mode in the middle of an emit, so _mixer
// and _karaoke are tested again after the signals. At the end the pause comes first, so listeners
// hear that playing stopped before they hear of completion.
void MavuMusicNativePlayer::updatePosition() {
  if (!_mixer || !_karaoke) return;
  _karaoke->position = truncatedToMilliseconds(_mixer->position());
  Q_EMIT positionChanged(_karaoke->position);
  if (!_mixer || !_mixer->ended()) return;
  pauseKaraoke();
  if (!_karaoke) return;
  _karaoke->completed = true;
  Q_EMIT completedChanged(true);
}

void MavuMusicNativePlayer::pauseKaraoke() {
  _positionTimer.stop();
  if (!_mixer || !_karaoke) return;
  _mixer->pause();
  _karaoke->playing = false;
  // Read after the mixer has paused, so the last reported position is the one it stopped at.
  _karaoke->position = truncatedToMilliseconds(_mixer->position());
  Q_EMIT positionChanged(_karaoke->position);
  if (_karaoke) Q_EMIT playingChanged(false);
}

QCoro::Task<void> MavuMusicNativePlayer::pause() {
  if (!_karaoke) {
    auto pausing = _engine->pause();
    co_await std::move(pausing);
    co_return;
  }
  pauseKaraoke();
}

QCoro::Task<void> MavuMusicNativePlayer::seek(milliseconds position) {
  if (!_karaoke) {
    auto seeking = _engine->seek(position);
    co_await std::move(seeking);
    co_return;
  }
  const bool wasPlaying = _karaoke->playing;
  // The mixer rests during the jump but _karaoke->playing stays true, so no playingChanged goes
  // out unless the restart fails.
  if (wasPlaying) _mixer->pause();
  const milliseconds clamped = std::clamp(position, milliseconds(0), _karaoke->duration);
  _mixer->seek(clamped);
  _karaoke->completed = false;
  Q_EMIT completedChanged(false);
  if (!_karaoke) co_return;
  _karaoke->position = clamped;
  Q_EMIT positionChanged(clamped);
  if (!wasPlaying || !_mixer) co_return;
  try {
    _mixer->play();
  } catch (...) {
    // The device stays stopped: the state says so, rather than playing
    // with a position that never moves.
    pauseKaraoke();
    throw;
  }
}

QCoro::Task<void> MavuMusicNativePlayer::setVolume(double volume) {
  // Kept in both modes, so that openKaraoke can start the mixer at the last volume asked for.
  _volume = volume;
  if (!_karaoke) {
    auto setting = _engine->setVolume(volume);
    co_await std::move(setting);
    co_return;
  }
  _mixer->master(volume / 100);
  _karaoke->volume = volume;
  Q_EMIT volumeChanged(volume);
}

// The volume is read before the state is cleared, and the mixer moves to a local, so by the first
// wait every call already goes to the engine. With no mixer there is no volume to carry back.
QCoro::Task<void> MavuMusicNativePlayer::leaveKaraoke() {
  _positionTimer.stop();
  std::unique_ptr<MavuKaraokeAudio> mixer = std::move(_mixer);
  const double volume = _karaoke ? _karaoke->volume : _engine->volume();
  _karaoke.reset();
  if (mixer) mixer->close();
  releaseStems();
  if (!mixer) co_return;
  auto restoring = _engine->setVolume(volume);
  co_await std::move(restoring);
}

QCoro::Task<void> MavuMusicNativePlayer::stop() {
  QPointer<MavuMusicNativePlayer> self(this);
  auto leaving = leaveKaraoke();
  co_await std::move(leaving);
  if (!self) co_return;
  auto stopping = _engine->stop();
  co_await std::move(stopping);
}

void MavuMusicNativePlayer::setVocalVolume(double gain) {
  if (_mixer) _mixer->vocal(gain);
}

// Asks the mixer directly instead of using the position stored at the last tick, so the value is
// finer than the timer's period.
microseconds MavuMusicNativePlayer::karaokePosition() const {
  if (_mixer) return _mixer->position();
  return duration_cast<microseconds>(position());
}

QCoro::Task<QList<float>> MavuMusicNativePlayer::karaokeReference() {
  if (!_stems) throw MavuStateError(QStringLiteral("Дорожки караоке не подключены"));
  // Calls made while an analysis runs, or after one succeeded, share that run.
  if (!_analysis) {
    _analysis = mavuStartKaraokeReference(*_library, *_stems);
    ++_analysisNumber;
  }
  // The run and its number are copied because the stems may be replaced during the wait. If run 1
  // fails after run 2 has started, the numbers differ and run 2 is kept.
  MavuKaraokeReferenceRun run = *_analysis;
  const int number = _analysisNumber;
  QPointer<MavuMusicNativePlayer> self(this);
  co_await run;
  try {
    QList<float> curve = mavuKaraokeReferenceCurve(run);
    co_return curve;
  } catch (...) {
    // A failed analysis is not kept: the next call starts again.
    if (self && _analysis && _analysisNumber == number) _analysis.reset();
    throw;
  }
}
