/*
 * Tries the lags in rising order and returns at the first dip below the threshold, so a later,
 * deeper dip is never considered.
 */
#include "services/karaoke_engine/mavu_pitch_detector.h"

#include <cmath>
#include <stdexcept>

double MavuPitchDetector::detect(std::span<const float> frame) {
  if (frame.size() != kFrame) throw std::invalid_argument("a pitch frame has 400 samples");
  double sum = 0;
  double squares = 0;
  for (const float x : frame) {
    sum += x;
    squares += static_cast<double>(x) * x;
  }
  const double mean = sum / kFrame;
  // Rounding can push the difference slightly below zero, which sqrt would turn into NaN.
  const double variance = std::max(0.0, squares / kFrame - mean * mean);
  _rms = std::sqrt(variance);
  if (_rms < kSilence) return 0;

  _difference[0] = 1;
  double running = 0;
  for (int j = 1; j <= kMaxLag; ++j) {
    double d = 0;
    for (int k = 0; k < kWindow; ++k) {
      const double delta = static_cast<double>(frame[k]) - frame[k + j];
      d += delta * delta;
    }
    running += d;
    _difference[j] = running == 0 ? 1 : d * j / running;
    // A dip shows only one lag later, so the minimum is at j - 1.
    if (j > kMinLag && _difference[j - 1] < kThreshold && _difference[j] >= _difference[j - 1]) {
      const double a = _difference[j - 2];
      const double b = _difference[j - 1];
      const double c = _difference[j];
      const double curvature = a + c - 2 * b;
      // Vertex of the parabola through the three points: 0.2, 0.1, 0.1 give 0.5, so j = 21 means
      // lag 20.5, about 390 Hz.
      const double offset = curvature > 0 ? (a - c) / (2 * curvature) : 0;
      const double frequency = kSampleRate / ((j - 1) + offset);
      return 69 + 12 * std::log2(frequency / 440);
    }
  }
  return 0;
}
