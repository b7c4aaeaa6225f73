/*
 * Runs one practice take at a time, from preparation through singing to scoring, as coroutines on
 * the player's signals. startTake() gathers what a take needs and publishes it in _take; from then
 * on position signals and microphone chunks feed it until finish() removes it, puts the borrowed
 * resources back through release() and compares the pitches. Any await may outlive the track, the
 * mix or this object, so the code checks again after each one. _preparingId is the start's token:
 * clearing it makes the start give up at its next check.
 */
#include "services/karaoke/mavu_karaoke_practice.h"

#include <QDebug>
#include <QGuiApplication>

#include <typeinfo>

#include "base/mavu_assistant_mic.h"
#include "base/mavu_launch.h"
#include "services/gateway/mavu_json.h"
#include "services/music/mavu_music_native_player.h"
#include "services/music/mavu_music_player.h"

using namespace std::chrono;

namespace {

// Logs the exception's type name, not its what() text.
void logFailure(const char* what, const std::exception& error) {
  qDebug().noquote() << QStringLiteral("MAVU karaoke %1 (%2)")
                            .arg(QLatin1String(what), QLatin1String(typeid(error).name()));
}

// Drops the fraction of a millisecond: 1999 µs gives 1.
qint64 wholeMs(microseconds time) { return time.count() / 1000; }

std::optional<QString> currentIdOf(const MavuMusicPlayer* player) {
  if (!player) return std::nullopt;
  const QJsonObject* current = player->current();
  if (!current) return std::nullopt;
  const QJsonValue id = current->value(QLatin1String("id"));
  if (id.isUndefined() || id.isNull()) return std::nullopt;
  return mavuValueText(id);
}

// The id must be that of the current track; of the player's mix id just its presence is tested.
bool mixOn(const MavuMusicPlayer* player, const std::optional<QString>& id) {
  return player && id && currentIdOf(player) == id && player->karaokeMixTrackId().has_value();
}

}  // namespace

// Subscribes to the player, its backend and the application state; the remembered position and
// playing values filter out repeated signals. Both start empty, so the first signal of each kind
// passes.
MavuKaraokePractice::MavuKaraokePractice(MavuMusicPlayer& player, LinesSource lines,
                                         MavuMicrophoneCaptureFactory recorders, QObject* parent)
    : QObject(parent),
      _player(&player),
      _lines(std::move(lines)),
      _recorders(std::move(recorders)) {
  _lastTrackId = currentId();
  connect(&player, &MavuMusicPlayer::changed, this, &MavuKaraokePractice::musicChanged);
  MavuMusicBackend& media = player.mediaPlayer();
  connect(&media, &MavuMusicBackend::positionChanged, this, [this](milliseconds position) {
    if (_lastPosition == position.count()) return;
    _lastPosition = position.count();
    positionChanged(position.count());
  });
  connect(&media, &MavuMusicBackend::playingChanged, this, [this](bool playing) {
    if (_lastPlaying == playing) return;
    _lastPlaying = playing;
    // Playback that stops for whatever reason ends the take. With no take running, finish()
    // returns at once.
    if (!playing) mavuLaunch(this, finish(), "karaoke take finish");
  });
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended) background();
          });
}

MavuKaraokePractice::~MavuKaraokePractice() { dispose(); }

std::optional<QString> MavuKaraokePractice::currentId() const { return currentIdOf(_player); }

bool MavuKaraokePractice::hasMix(const std::optional<QString>& id) const {
  return mixOn(_player, id);
}

// A switch under way (another track, or the same one opened again) ends
// the start as surely as its result: the player would not start the song.
bool MavuKaraokePractice::canStart(const QString& id) const {
  return !_disposed && _preparingId == id && hasMix(id) && !_player->switching();
}

// Gives null when the player runs on another backend; then no take can start and chunks are
// dropped.
MavuMusicNativePlayer* MavuKaraokePractice::native() const {
  return _player ? qobject_cast<MavuMusicNativePlayer*>(&_player->mediaPlayer()) : nullptr;
}

void MavuKaraokePractice::notify() {
  if (!_disposed) Q_EMIT changed();
}

// Whole seconds until scoring starts, rounded up so that the count reaches 0 just when the wait is
// over: 1800 ms shows 2, 1000 ms shows 1, 1 ms still shows 1.
int MavuKaraokePractice::countdown() const {
  if (!_take) return 0;
  const qint64 wait = std::max<qint64>(_take->startMs() - _take->positionMs(), 0);
  return static_cast<int>((wait + 999) / 1000);
}

// Stays 0 through the countdown, while the position is still before the take's start.
qint64 MavuKaraokePractice::elapsedMs() const {
  return _take ? std::max<qint64>(_take->positionMs() - _take->startMs(), 0) : 0;
}

std::optional<double> MavuKaraokePractice::pitchDeviation() const {
  return _take ? _take->pitchDeviation() : std::nullopt;
}

QList<double> MavuKaraokePractice::levels() const {
  return _take ? _take->levels() : QList<double>();
}

QCoro::Task<> MavuKaraokePractice::start() {
  auto starting = startTake(std::nullopt);
  co_await std::move(starting);
}

QCoro::Task<> MavuKaraokePractice::retry(std::shared_ptr<const MavuKaraokeResult> result,
                                         MavuKaraokePhrase phrase) {
  // canRetry() also rejects a null result, so it has to come before the dereference.
  if (!canRetry(result) || !result->phraseList.contains(phrase)) co_return;
  auto starting = startTake(phrase);
  co_await std::move(starting);
}

// Compares pointers, not contents: a result replaced by a later take can't be retried even if its
// numbers are the same. The scored track must still be current and have a mix.
bool MavuKaraokePractice::canRetry(const std::shared_ptr<const MavuKaraokeResult>& result) const {
  return result && result == _result && _status == KaraokePracticeStatus::idle && _resultTrackId &&
         _resultTrackId == currentId() && _player && _player->karaokeMixTrackId().has_value();
}

// Prepares a take in steps, each undone by release() if a later one fails. An exception serves as
// the common exit: logic_error leaves quietly or with _message already set, and its handler must
// stay ahead of the std::exception one, which would otherwise catch it too.
QCoro::Task<> MavuKaraokePractice::startTake(std::optional<MavuKaraokePhrase> phrase) {
  const std::optional<QString> id = currentId();
  MavuMusicNativePlayer* engine = native();
  if (_disposed || _status != KaraokePracticeStatus::idle || !id || !hasMix(id) || !engine) {
    co_return;
  }
  // Guarded pointers and copies are taken before the first await, because after it this object,
  // the player or the engine may be gone.
  QPointer<MavuKaraokePractice> self(this);
  QPointer<MavuMusicNativePlayer> nativePlayer(engine);
  QPointer<MavuMusicPlayer> player = _player;
  const QString trackId = *id;
  const QString title = _player->currentTitle();
  const QList<MavuLyricLine> lines = _lines ? _lines() : QList<MavuLyricLine>();
  _preparingId = trackId;
  _status = KaraokePracticeStatus::preparing;
  _message.reset();
  notify();

  std::shared_ptr<MavuKaraokeTake> take;
  // A failure here is shown; an abandoned start shows nothing.
  try {
    auto analysing = engine->karaokeReference();
    const QList<float> reference = co_await std::move(analysing);
    if (!self || !canStart(trackId)) throw std::logic_error("abandoned");
    // Counts voiced slots just up to the minimum; a song with fewer could never be scored, so it
    // is turned down before the microphone is touched.
    int voiced = 0;
    for (const float pitch : reference) {
      if (pitch > 0 && ++voiced >= MavuKaraokeResult::kMinVoiced) break;
    }
    if (voiced < MavuKaraokeResult::kMinVoiced) {
      _message = QStringLiteral("В дорожке мало вокала для оценки. Попробуйте другую песню.");
      throw std::logic_error("abandoned");
    }
    take =
        std::make_shared<MavuKaraokeTake>(trackId, title, reference, lines, phrase, _recorders());
    // Permission comes before the assistant's block, so a refusal doesn't interrupt the assistant.
    auto asking = take->recorder()->hasPermission();
    const bool allowed = co_await std::move(asking);
    if (!self || !canStart(trackId)) throw std::logic_error("abandoned");
    if (!allowed) {
      _message = QStringLiteral("Разрешите MAVU доступ к микрофону в настройках устройства.");
      throw std::logic_error("abandoned");
    }
    auto blocking = blockMavuAssistantMic();
    // Kept in the take, so that release() gives the microphone back even if the start is abandoned
    // right after this.
    take->micHold = co_await std::move(blocking);
    if (!self || !canStart(trackId)) throw std::logic_error("abandoned");
    auto recording = take->recorder()->start();
    co_await std::move(recording);
    if (!self || !canStart(trackId)) throw std::logic_error("abandoned");
    // The handlers capture a raw pointer because the take owns the recorder: a shared pointer
    // stored in the recorder's connections would keep the take alive in a cycle. release() cuts
    // these connections before it closes the recorder.
    MavuKaraokeTake* raw = take.get();
    connect(take->recorder(), &MavuMicrophoneCapture::chunk, this,
            [this, raw](const QByteArray& pcm) { onChunk(raw, pcm); });
    connect(take->recorder(), &MavuMicrophoneCapture::stopped, this, [this, raw](const QString&) {
      // Before _take is set this flag is the sole trace of a stopped recorder, and the last check
      // of the start reads it; afterwards the take is finished directly.
      raw->interrupted = true;
      if (_take.get() == raw) mavuLaunch(this, finish(), "karaoke take finish");
    });
    // Saved before muting, so the volume can be restored even if the mute throws or the start is
    // abandoned.
    take->savedVocalVolume = _player->karaokeVocalVolume();
    auto muting = _player->setKaraokeVocalVolume(0);
    co_await std::move(muting);
    if (!self || !canStart(trackId) || !nativePlayer) throw std::logic_error("abandoned");
    if (phrase) {
      if (nativePlayer->playing()) {
        auto pausing = nativePlayer->pause();
        co_await std::move(pausing);
        if (!self || !canStart(trackId)) throw std::logic_error("abandoned");
      }
      // Leads in 1.8 s before the phrase, but not before the song's beginning: a phrase at 5000 ms
      // seeks to 3200, one at 1000 ms seeks to 0.
      auto seeking = _player->seek(milliseconds(std::max(phrase->startMs - 1800, 0)));
      co_await std::move(seeking);
      if (!self || !canStart(trackId)) throw std::logic_error("abandoned");
    }
    // toggle() would pause a song that already plays, hence the check.
    if (!nativePlayer->playing()) {
      auto toggling = _player->toggle();
      co_await std::move(toggling);
      if (!self || !canStart(trackId) || !nativePlayer) throw std::logic_error("abandoned");
    }
    // The calls above may return without the song playing, and the recorder may have stopped
    // meanwhile; either would give an empty take.
    if (!nativePlayer->playing() || take->interrupted) {
      _message = QStringLiteral("Не удалось начать запись. Проверьте микрофон и плеер.");
      throw std::logic_error("abandoned");
    }
    // The take gets its start position before it is published in _take, since the position and
    // chunk handlers begin using it from then on. No await follows the last check, so the start
    // can't be abandoned halfway through these lines.
    take->start(wholeMs(nativePlayer->karaokePosition()));
    _take = take;
    // Makes the next "not playing" signal count as a change. With a stale false here the filter
    // would swallow it and the take would not end.
    _lastPlaying = true;
    _player->karaokePracticeTrackId = trackId;
    _status = KaraokePracticeStatus::singing;
  } catch (const std::logic_error&) {
    // Abandoned, or ended with the message already set.
  } catch (const std::exception& error) {
    logFailure("practice start failed", error);
    // An error that arrives after the start was abandoned, for example by a track change, is
    // logged but not shown.
    if (self && canStart(trackId)) {
      _message = QStringLiteral("Не удалось включить анализ пения. Попробуйте ещё раз.");
    }
  }
  if (!self) {
    // The practice went mid-start: what the take holds is still put back.
    if (take) mavuLaunch(nullptr, release(player, take), "MAVU karaoke take release");
    co_return;
  }
  _preparingId.reset();
  // Still preparing means the take was never published, so finish() won't release it and this
  // must. Without a take nothing was borrowed yet.
  if (_status == KaraokePracticeStatus::preparing) {
    _status = KaraokePracticeStatus::idle;
    if (take) mavuLaunch(this, release(_player, take), "MAVU karaoke take release");
  }
  notify();
}

// Drops chunks from a take that is not the running one, and those that arrive while the song is
// paused or the mix is off. The rest are placed by the playback position at arrival.
void MavuKaraokePractice::onChunk(MavuKaraokeTake* take, const QByteArray& pcm) {
  MavuMusicNativePlayer* engine = native();
  if (!_take || _take.get() != take || !engine || !engine->playing() || !hasMix(take->trackId())) {
    return;
  }
  if (take->add(pcm, wholeMs(engine->karaokePosition()))) notify();
}

// Positions arrive often, so listeners are told just when the countdown or the deviation changes.
// A phrase take ends itself at the phrase's end and pauses the song; a take of the whole song has
// no such limit.
void MavuKaraokePractice::positionChanged(qint64 positionMs) {
  if (!_take) return;
  const int countdownBefore = countdown();
  const std::optional<double> deviationBefore = pitchDeviation();
  if (!_take->advance(positionMs)) {
    mavuLaunch(this, finish(), "karaoke take finish");
    return;
  }
  const std::optional<MavuKaraokePhrase>& phrase = _take->phrase();
  if (!phrase || _take->positionMs() < phrase->endMs) {
    if (countdown() != countdownBefore || pitchDeviation() != deviationBefore) notify();
    return;
  }
  mavuLaunch(this, finish(true), "karaoke phrase finish");
}

void MavuKaraokePractice::musicChanged() {
  const std::optional<QString> id = currentId();
  if (id != _lastTrackId) {
    _lastTrackId = id;
    // The message concerned the previous track, so it goes when the track changes.
    if (_message) {
      _message.reset();
      notify();
    }
  }
  if (_preparingId && !hasMix(_preparingId)) _preparingId.reset();
  if (_take && !hasMix(_take->trackId())) mavuLaunch(this, finish(), "karaoke take finish");
}

void MavuKaraokePractice::background() {
  // Cancels a start under way; a running take is finished and still scored unless the practice is
  // disposed.
  _preparingId.reset();
  mavuLaunch(this, finish(), "karaoke take finish");
}

// Ends the running take, waits until everything is put back, then scores it. Calling it without a
// take does nothing.
QCoro::Task<> MavuKaraokePractice::finish(bool pausePlayback) {
  if (!_take) co_return;
  // Taken out before the first await: the pause below can signal "not playing", which calls
  // finish() again, and that call must find no take.
  std::shared_ptr<MavuKaraokeTake> take = std::move(_take);
  _take.reset();
  _status = KaraokePracticeStatus::finishing;
  notify();
  QPointer<MavuKaraokePractice> self(this);
  QPointer<MavuMusicPlayer> player = _player;
  if (pausePlayback && hasMix(take->trackId()) && player && player->mediaPlayer().playing()) {
    try {
      auto pausing = player->mediaPlayer().pause();
      co_await std::move(pausing);
    } catch (const std::exception& error) {
      logFailure("fragment pause failed", error);
    }
  }
  auto releasing = release(player, take);
  co_await std::move(releasing);
  if (player) player->karaokePracticeTrackId.reset();
  // The pointer is tested first, since reading _disposed on a destroyed object would be invalid.
  if (!self || _disposed) co_return;
  qint64 end = take->positionMs();
  // The last position can lie past the phrase: with an end of 12000 and a position of 12040,
  // scoring stops at 12000.
  if (take->phrase()) end = std::min<qint64>(end, take->phrase()->endMs);
  const bool sameTrack = currentId() == take->trackId();
  // Prefers the lyrics as they are now, which may have loaded or changed during the take; the
  // take's own copy serves when the track has changed or there are none.
  QList<MavuLyricLine> lines = sameTrack && _lines ? _lines() : QList<MavuLyricLine>();
  if (lines.isEmpty()) lines = take->lines();
  const std::optional<MavuKaraokeResult> result =
      MavuKaraokeResult::compare(take->reference(), take->pitches(),
                                 static_cast<int>(take->startMs()), static_cast<int>(end), lines);
  // A take that can't be scored leaves the previous result in place, and the message about it
  // appears just while its track is still current.
  if (result) {
    _result = std::make_shared<const MavuKaraokeResult>(*result);
    _resultTitle = take->title();
    _resultTrackId = take->trackId();
  }
  _message = !result && sameTrack
                 ? std::optional<QString>(QStringLiteral(
                       "Мало слышимого пения для оценки. Попробуйте спеть несколько строк."))
                 : std::nullopt;
  _status = KaraokePracticeStatus::idle;
  notify();
}

// Runs to its end even when the practice has gone: the microphone, the
// assistant's block and the vocal are put back in every case.
QCoro::Task<> MavuKaraokePractice::release(QPointer<MavuMusicPlayer> player,
                                           std::shared_ptr<MavuKaraokeTake> take) {
  if (std::unique_ptr<MavuMicrophoneCapture> recorder = take->takeRecorder()) {
    // Without this, a stop signal sent while closing would reach the handler that finishes takes.
    recorder->disconnect();
    try {
      auto disposing = recorder->dispose();
      co_await std::move(disposing);
    } catch (const std::exception& error) {
      logFailure("microphone close failed", error);
    }
  }
  // Follows the closing, so the assistant gets the microphone once the recorder has let go.
  // Failures are caught step by step, so one doesn't skip the next.
  take->micHold.release();
  // When the mix is gone there is no vocal to restore.
  if (take->savedVocalVolume && mixOn(player, take->trackId())) {
    try {
      auto restoring = player->setKaraokeVocalVolume(*take->savedVocalVolume);
      co_await std::move(restoring);
    } catch (const std::exception& error) {
      logFailure("vocal restore failed", error);
    }
  }
}

void MavuKaraokePractice::dispose() {
  if (_disposed) return;
  // Set first: it silences notify() and makes the finish() started by background() stop before
  // scoring.
  _disposed = true;
  // The running take is released without a score; a start is abandoned.
  background();
  disconnect(qGuiApp, nullptr, this, nullptr);
  if (_player) {
    disconnect(_player, nullptr, this, nullptr);
    disconnect(&_player->mediaPlayer(), nullptr, this, nullptr);
  }
}
