// The pitch detector on generated tones, and the live pitch guide.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "services/karaoke_engine/mavu_karaoke_reference.h"
#include "services/karaoke_engine/mavu_pitch_detector.h"

namespace {

std::vector<float> sineFrame(double hz, double amplitude) {
  std::vector<float> frame(MavuPitchDetector::kFrame);
  for (int i = 0; i < MavuPitchDetector::kFrame; ++i) {
    frame[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * i / 8000.0));
  }
  return frame;
}

// Equal-tempered note number with 440 Hz at 69. Each halving of the frequency takes off 12, so 220
// Hz gives 57.
double midiOf(double hz) { return 69 + 12 * std::log2(hz / 440); }

struct Tone {
  double hz;
  double amplitude;
  double pitch;  // 0: none
};

}  // namespace

class PitchDetectorTones : public ::testing::TestWithParam<Tone> {};

TEST_P(PitchDetectorTones, FindsTheDocumentedPitch) {
  const Tone tone = GetParam();
  MavuPitchDetector detector;
  const double pitch = detector.detect(sineFrame(tone.hz, tone.amplitude));
  if (tone.pitch == 0) {
    EXPECT_EQ(pitch, 0);
  } else {
    EXPECT_NEAR(pitch, tone.pitch, 0.005) << tone.hz << " Hz";
  }
}

// 880 Hz has a period of 9.1 samples, under the shortest lag, so the match falls on two periods
// (18.2 samples) and reads as 440 Hz. At 65 Hz one period takes 123 samples, past the longest lag.
INSTANTIATE_TEST_SUITE_P(Sines, PitchDetectorTones,
                         ::testing::Values(Tone{440, 0.5, 69.02}, Tone{220, 0.5, 57.00},
                                           Tone{110, 0.3, 45.00},
                                           // An octave low: lag 10 is the shortest period.
                                           Tone{880, 0.5, 69.03},
                                           // Its period is longer than 115 samples.
                                           Tone{65, 0.5, 0},
                                           // Below the silence gate.
                                           Tone{440, 0.005, 0}));

TEST(PitchDetector, ASteadyFrameHasNoLevelAndNoPitch) {
  MavuPitchDetector detector;
  // A constant offset must not count as loudness: 0.25 throughout still has to give an rms of 0.
  EXPECT_EQ(detector.detect(std::vector<float>(400, 0.25f)), 0);
  EXPECT_EQ(detector.rms(), 0);
  EXPECT_EQ(detector.detect(std::vector<float>(400, 0.0f)), 0);
  EXPECT_NEAR(MavuPitchDetector().detect(sineFrame(440, 0.5)), midiOf(440), 0.05);
}

TEST(PitchDetector, FollowsAnExponentialSweepWithinATenthOfASemitone) {
  // 100 Hz to 700 Hz over 4 s, frame by frame.
  MavuPitchDetector detector;
  const double from = 100;
  const double to = 700;
  const double seconds = 4;
  // With this k the frequency from * exp(k * t) reaches 700 Hz at t = 4. The phase below is the
  // integral of that frequency; putting the momentary frequency straight into the sine would give
  // a different sweep.
  const double k = std::log(to / from) / seconds;
  std::vector<float> frame(400);
  for (int f = 0; f < 80; ++f) {
    for (int i = 0; i < 400; ++i) {
      const double t = (f * 400 + i) / 8000.0;
      frame[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * from * (std::exp(k * t) - 1) / k));
    }
    // The pitch climbs about 0.42 semitones within one 50 ms frame, so the expected value is taken
    // at the frame's middle. Taken at its start it would be 0.21 off, beyond the tolerance.
    const double middle = (f * 400 + 200) / 8000.0;
    const double expected = midiOf(from * std::exp(k * middle));
    EXPECT_NEAR(detector.detect(frame), expected, 0.1) << "frame " << f;
  }
}

TEST(PitchGuide, NeedsFourSteadySlots) {
  struct Case {
    QList<float> reference;
    bool target;
  };
  // Only slots 7 to 10 matter, the current slot and the three before it. A spread of 0.5 (60.0 to
  // 60.5) is steady, 0.6 is not, and a 0 among them breaks the run. The steady four average 60.25,
  // the pitch fed in below.
  const QList<Case> cases = {{{0, 0, 0, 0, 0, 0, 0, 60.0f, 60.2f, 60.5f, 60.3f}, true},
                             {{0, 0, 0, 0, 0, 0, 0, 60.0f, 60.2f, 60.6f, 60.3f}, false},
                             {{0, 0, 0, 0, 0, 0, 0, 60.0f, 0.0f, 60.5f, 60.3f}, false}};
  for (const Case& c : cases) {
    MavuKaraokePitchGuide guide(c.reference);
    // With the octave settled by five frames on slot 10.
    for (int i = 0; i < 5; ++i) guide.update(10, 60.25);
    EXPECT_EQ(guide.deviation().has_value(), c.target);
    if (c.target) {
      EXPECT_NEAR(*guide.deviation(), 0, 1e-6);
    }
  }
  // At slot 2 only three slots exist so far, so even a constant reference has no target.
  MavuKaraokePitchGuide early(QList<float>(20, 60.0f));
  for (int i = 0; i < 6; ++i) early.update(2, 60.0);
  EXPECT_FALSE(early.deviation());
}

TEST(PitchGuide, SettlesTheOctaveAfterFiveVotesThenSmooths) {
  MavuKaraokePitchGuide guide(QList<float>(40, 60.25f));
  // 72.25 lies 12 semitones over the reference, which is a vote for octave 1. Four votes are not
  // enough.
  for (int i = 0; i < 4; ++i) {
    guide.update(10 + i, 72.25);
    EXPECT_FALSE(guide.deviation());
  }
  guide.update(14, 72.25);
  ASSERT_TRUE(guide.deviation());
  EXPECT_NEAR(*guide.deviation(), 0, 1e-6);
  EXPECT_EQ(guide.octave(), 1);

  // No voice clears the deviation, not the octave.
  guide.update(15, 0);
  EXPECT_FALSE(guide.deviation());
  guide.update(16, 73.25);
  EXPECT_NEAR(*guide.deviation(), 1.0, 1e-6);
  // The first frame after silence counted in full: 73.25 - 12 - 60.25 = 1.0. This one is exactly
  // on target, yet 0.58 of the earlier 1.0 remains.
  guide.update(17, 72.25);
  EXPECT_NEAR(*guide.deviation(), 0.58, 1e-6);
  guide.update(18, 0);
  EXPECT_FALSE(guide.deviation());
  EXPECT_EQ(guide.octave(), 1);
}

TEST(PitchGuide, FollowsAJumpAtOnceAndRestartsTheVoteOnAnotherOctave) {
  QList<float> reference(40, 60.0f);
  for (int i = 20; i < 40; ++i) reference[i] = 62.0f;
  MavuKaraokePitchGuide guide(reference);
  for (int i = 0; i < 5; ++i) guide.update(10, 60.0);
  guide.update(17, 0);
  guide.update(18, 61.0);
  EXPECT_NEAR(*guide.deviation(), 1.0, 1e-6);
  // Slot 23 is the first whose last four slots are all 62. Smoothing across the jump would leave
  // 0.58, so a new target has to restart it.
  guide.update(23, 62.0);  // the target jumped by two semitones
  EXPECT_NEAR(*guide.deviation(), 0.0, 1e-6);

  MavuKaraokePitchGuide votes(QList<float>(40, 60.0f));
  for (int i = 0; i < 4; ++i) votes.update(10, 72.0);
  // One vote for another octave discards the four collected for octave 1. The count starts again
  // at 1, and the three that follow bring it only to 4.
  votes.update(10, 60.0);  // candidate 0, count 1
  for (int i = 0; i < 3; ++i) votes.update(10, 60.0);
  EXPECT_FALSE(votes.octave());
  votes.update(10, 60.0);
  EXPECT_EQ(votes.octave(), 0);
}
