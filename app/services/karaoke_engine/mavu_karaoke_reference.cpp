/*
 * Turns a reference track into a curve of pitches and compares a sung pitch with it. The analysis
 * runs on a worker and carries its curve or its failure back as one outcome. The guide takes a
 * target from steady stretches of the curve, settles the singer's octave by votes and then smooths
 * the deviation.
 */
#include "services/karaoke_engine/mavu_karaoke_reference.h"

#include <QtConcurrent/QtConcurrent>

#include <algorithm>
#include <cmath>
#include <vector>

#include "services/gateway/mavu_api_exception.h"
#include "services/karaoke_engine/mavu_karaoke_library.h"
#include "services/karaoke_engine/mavu_pitch_detector.h"

namespace {

constexpr uint32_t kReadFrames = 16000;
constexpr double kSteadySpread = 0.55;

// Closes the decoder on every way out.
struct OpenReference {
  const MavuKaraokeLibrary::Functions& f;
  MavuKaraokeLibrary::Reference* handle;
  ~OpenReference() { f.referenceClose(handle); }
};

}  // namespace

QList<float> mavuAnalyzeKaraokeReference(MavuKaraokeLibrary& library, const QString& path) {
  const MavuKaraokeLibrary::Functions& f = library.functions();
  const QByteArray native = path.toUtf8();
  MavuKaraokeLibrary::Reference* handle =
      f.referenceOpen(native.constData(), MavuPitchDetector::kSampleRate);
  if (!handle) throw MavuStateError(QStringLiteral("Не удалось прочитать вокал"));
  OpenReference open{f, handle};
  std::vector<float> buffer(static_cast<size_t>(kReadFrames) * 4, 0.0f);
  std::array<float, MavuPitchDetector::kFrame> window{};
  // Kept across reads, so a window can span two of them. Windows do not overlap, and an incomplete
  // last one adds nothing to the curve.
  int position = 0;
  MavuPitchDetector detector;
  QList<float> curve;
  while (true) {
    const int32_t n = f.referenceRead(handle, buffer.data(), kReadFrames);
    if (n < 0) throw MavuStateError(QStringLiteral("Ошибка чтения вокальной дорожки"));
    if (n == 0) break;
    for (int32_t i = 0; i < n; ++i) {
      // Frames hold four interleaved samples; the mean of the third and fourth makes the mono
      // signal.
      window[position] = (buffer[i * 4 + 2] + buffer[i * 4 + 3]) * 0.5f;
      if (position == MavuPitchDetector::kFrame - 1) {
        curve.append(static_cast<float>(detector.detect(window)));
        position = 0;
      } else {
        ++position;
      }
    }
  }
  return curve;
}

MavuKaraokeReferenceRun mavuStartKaraokeReference(MavuKaraokeLibrary& library, QString path) {
  // The library is captured by reference and must outlive the run; the path is copied.
  return QtConcurrent::run([&library, path]() {
    MavuKaraokeReferenceOutcome outcome;
    try {
      outcome.curve = mavuAnalyzeKaraokeReference(library, path);
    } catch (...) {
      outcome.failure = std::current_exception();
    }
    return outcome;
  });
}

QList<float> mavuKaraokeReferenceCurve(const MavuKaraokeReferenceRun& run) {
  // Blocks until the run has finished, then rethrows its failure in the caller's thread.
  MavuKaraokeReferenceOutcome outcome = run.result();
  if (outcome.failure) std::rethrow_exception(outcome.failure);
  return outcome.curve;
}

std::optional<double> MavuKaraokePitchGuide::stableTarget(int slot) const {
  if (slot < 3 || slot >= _reference.size()) return std::nullopt;
  float low = _reference[slot];
  float high = low;
  double sum = 0;
  // Four slots must all be above zero and lie within 0.55: 60.0, 60.2, 60.1 and 60.3 give 60.15,
  // while a jump to 61 gives no target.
  for (int i = slot - 3; i <= slot; ++i) {
    const float value = _reference[i];
    if (value <= 0) return std::nullopt;
    low = std::min(low, value);
    high = std::max(high, value);
    sum += value;
  }
  if (static_cast<double>(high) - low > kSteadySpread) return std::nullopt;
  return sum / 4;
}

void MavuKaraokePitchGuide::update(int slot, double pitch) {
  const std::optional<double> target = stableTarget(slot);
  if (!target || !std::isfinite(pitch) || pitch <= 0) {
    _lastTarget.reset();
    _deviation.reset();
    return;
  }
  if (!_octave) {
    // std::round takes halves away from zero.
    const int vote = static_cast<int>(std::round((pitch - *target) / 12));
    if (_candidate == vote) {
      ++_votes;
    } else {
      _candidate = vote;
      _votes = 1;
    }
    // Five equal votes in a row fix the octave; calls without a usable pitch or target leave the
    // count alone.
    if (_votes < 5) return;
    _octave = vote;
  }
  const double raw = pitch - *target - 12.0 * *_octave;
  if (_deviation && _lastTarget && std::abs(*target - *_lastTarget) <= kSteadySpread) {
    // Moves 42% of the way to the new value, so 0.5 followed by 0 gives 0.29. A target that has
    // moved further starts afresh, free of the previous note's deviation.
    _deviation = *_deviation + (raw - *_deviation) * 0.42;
  } else {
    _deviation = raw;
  }
  _lastTarget = target;
}
