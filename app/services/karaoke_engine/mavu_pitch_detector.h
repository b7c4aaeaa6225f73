// The sung pitch of one 50 ms frame at 8000 Hz: the cumulative-mean-normalised
// difference of YIN, taking the first clear period from lag 10 upward.
#pragma once

#include <array>
#include <span>

// Slot n of the karaoke time grid covers [50·n, 50·n + 50) ms of the track.
inline constexpr int kMavuKaraokeSlotMs = 50;

class MavuPitchDetector {
 public:
  static constexpr int kFrame = 400;
  static constexpr int kSampleRate = 8000;
  static constexpr int kMaxLag = 115;
  static constexpr int kMinLag = 10;
  static constexpr int kWindow = kFrame - kMaxLag;
  static constexpr double kSilence = 0.006;
  static constexpr double kThreshold = 0.17;

  // The frame's pitch as a fractional MIDI note (69 = 440 Hz), 0 for a quiet
  // frame or one without a clear period. `frame` holds kFrame samples.
  double detect(std::span<const float> frame);
  // The standard deviation of the last frame given to detect.
  double rms() const { return _rms; }

 private:
  double _rms = 0;
  std::array<double, kMaxLag + 1> _difference{};
};
