/*
 * Turns microphone chunks into pitches on the song's time slots. start sets the window, add cuts
 * the sound into frames and dates them by a clock that counts samples, and advance checks that the
 * player moves at normal speed. The clock is corrected by the player's position when the two drift
 * apart.
 */
#include "services/karaoke/mavu_karaoke_take.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kRate = 16000;
constexpr double kResync = 120;
constexpr double kLag = 250;

}  // namespace

MavuKaraokeTake::MavuKaraokeTake(QString trackId, QString title, QList<float> reference,
                                 QList<MavuLyricLine> lines,
                                 std::optional<MavuKaraokePhrase> phrase,
                                 std::unique_ptr<MavuMicrophoneCapture> recorder)
    : _trackId(std::move(trackId)),
      _title(std::move(title)),
      _reference(std::move(reference)),
      _lines(std::move(lines)),
      _phrase(std::move(phrase)),
      _recorder(std::move(recorder)) {}

MavuKaraokePitchGuide& MavuKaraokeTake::guide() {
  if (!_guide) _guide = std::make_unique<MavuKaraokePitchGuide>(_reference);
  return *_guide;
}

void MavuKaraokeTake::start(qint64 positionMs) {
  // A phrase take may begin playing earlier; frames before the phrase are not scored.
  _startMs = _phrase ? _phrase->startMs : positionMs;
  _positionMs = positionMs;
  _wall.start();
}

bool MavuKaraokeTake::add(const QByteArray& chunk, qint64 positionMs) {
  const qsizetype samples = chunk.size() / 2;
  const double duration = static_cast<double>(samples) * 1000 / kRate;
  // The position marks the chunk's end: 1600 samples at 5000 start the clock at 4900, and adding
  // their 100 ms gives 5000.
  if (!_audioClock) _audioClock = static_cast<double>(positionMs) - duration;
  *_audioClock += duration;
  if (std::abs(*_audioClock - static_cast<double>(positionMs)) > kResync) {
    _audioClock = static_cast<double>(positionMs);
    // The partial frame belongs to the old timeline.
    _fill = 0;
    _pending.reset();
  }
  bool completed = false;
  const auto* bytes = reinterpret_cast<const uchar*>(chunk.constData());
  for (qsizetype i = 0; i < samples; ++i) {
    const qint16 sample = qFromLittleEndian<qint16>(bytes + 2 * i);
    if (!_pending) {
      _pending = sample;
      continue;
    }
    // Averages two samples, halving the rate to 8 kHz, and scales to -1..1.
    _frame[_fill++] = static_cast<float>((static_cast<int>(*_pending) + sample) / 65536.0);
    _pending.reset();
    if (_fill < MavuPitchDetector::kFrame) continue;
    _fill = 0;
    const double pitch = _detector.detect(_frame);
    const double level = std::clamp(
        std::sqrt(std::max(3 * (_detector.rms() - MavuPitchDetector::kSilence), 0.0)), 0.0, 1.0);
    _ring[_levelIndex] = static_cast<float>(level);
    _levelIndex = (_levelIndex + 1) % kLevels;
    // Dates the frame by its middle: with the clock at 5000 and 1600 samples, a frame ending at
    // sample 799 gets 4925.
    const double frameTime =
        *_audioClock - static_cast<double>(samples - 1 - i) * 1000 / kRate - 25;
    if (frameTime >= static_cast<double>(_startMs)) {
      const int slot = static_cast<int>(frameTime / kMavuKaraokeSlotMs);
      if (pitch > 0) _pitches.insert(slot, pitch);
      guide().update(slot, pitch);
    }
    completed = true;
  }
  if (completed) {
    QList<double> levels;
    levels.reserve(kLevels);
    // _levelIndex now points at the oldest level, so the list runs oldest to newest.
    for (int k = 0; k < kLevels; ++k) levels.append(_ring[(_levelIndex + k) % kLevels]);
    _levelList = levels;
  }
  return completed;
}

bool MavuKaraokeTake::advance(qint64 positionMs) {
  const qint64 d = positionMs - _positionMs;
  if (d < -100) return false;
  // After 300 ms, a move of 650 passes and 651 fails; a failure leaves the stored position
  // unchanged.
  if (d - _wall.elapsed() > 350) return false;
  _positionMs = positionMs;
  _wall.restart();
  return true;
}

std::optional<double> MavuKaraokeTake::pitchDeviation() const {
  // Hides a stale deviation when the sound lags behind the music.
  if (!_audioClock || static_cast<double>(_positionMs) - *_audioClock > kLag) return std::nullopt;
  return _guide ? _guide->deviation() : std::nullopt;
}
