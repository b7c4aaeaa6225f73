// The mixing callback driven directly, over an in-memory source of known frames.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "karaoke_device.h"
#include "karaoke_fixtures.h"
#include "karaoke_mixer.h"

namespace {

constexpr uint32_t kPeriod = KARAOKE_PERIOD_FRAMES;
constexpr int kRampFrames = KARAOKE_RAMP_FRAMES;
constexpr float kRamp = kRampFrames;

// Frames 0..size-1, each given by a generator; reads can be cut short and
// seeks made to fail.
class MemorySource {
 public:
  using Frame = std::array<float, 4>;

  // The size is where the data stops. The length given to makeMixer is separate, so a test can let
  // a track claim more than it holds.
  MemorySource(uint64_t size, std::function<Frame(uint64_t)> frame)
      : size_(size), frame_(std::move(frame)) {}

  // The returned value points back at this object, so it must stay in place and outlive the mixer.
  // The tests declare the source first, which destroys it last.
  karaoke_source source() { return {&kOps, this}; }

  bool fail_seek = false;
  // Makes each read deliver nothing and report a failure, even after a seek that succeeded.
  bool report_failed = false;
  // Frames the next reads may still deliver before an underrun; unlimited when negative.
  int64_t budget = -1;
  uint64_t position = 0;
  int seeks = 0;

 private:
  static int seek(void* context, uint64_t frame) {
    auto* self = static_cast<MemorySource*>(context);
    // Counted before the failure check, so failed attempts are included; a failed seek leaves the
    // position alone.
    ++self->seeks;
    if (self->fail_seek) return -1;
    self->position = frame;
    return 0;
  }

  static uint32_t read(void* context, float* out, uint32_t frames, karaoke_source_state* state) {
    auto* self = static_cast<MemorySource*>(context);
    *state = KARAOKE_SOURCE_OK;
    if (self->report_failed) {
      *state = KARAOKE_SOURCE_FAILED;
      return 0;
    }
    // The inner minimum keeps the unsigned subtraction from wrapping when a seek has gone beyond
    // the data; the read then delivers nothing.
    uint64_t count =
        std::min<uint64_t>(frames, self->size_ - std::min(self->position, self->size_));
    // A spent budget shortens the read but leaves the state OK, which is how an underrun differs
    // from the end of the data.
    if (self->budget >= 0) {
      count = std::min<uint64_t>(count, static_cast<uint64_t>(self->budget));
      self->budget -= static_cast<int64_t>(count);
    }
    for (uint64_t i = 0; i < count; ++i) {
      Frame f = self->frame_(self->position + i);
      std::copy(f.begin(), f.end(), out + i * 4);
    }
    self->position += count;
    // The end is reported together with the last frames, not by an additional empty read: of 1000
    // frames, a read of 661 returns OK and the next returns 339 and the end.
    if (self->position >= self->size_) *state = KARAOKE_SOURCE_END;
    return static_cast<uint32_t>(count);
  }

  static constexpr karaoke_source_ops kOps = {&MemorySource::seek, &MemorySource::read};

  uint64_t size_;
  std::function<Frame(uint64_t)> frame_;
};

using MixerPtr = karaoke_test::Owned<karaoke_mixer, karaoke_mixer_close>;

MixerPtr makeMixer(MemorySource& source, uint64_t length) {
  return MixerPtr(karaoke_mixer_create(source.source(), length));
}

// One period as the device hands it over: silenced, mixed, clipped.
std::vector<float> period(karaoke_mixer* mixer, uint32_t frames = kPeriod) {
  // Starts out as zeros, so frames that render does not fill read as silence. Values above 1 come
  // back as mixed, because karaoke_clip is not called here.
  std::vector<float> out(frames * 2, 0.0f);
  karaoke_mixer_render(mixer, out.data(), frames);
  return out;
}

// Left channel of consecutive periods until `frames` frames are mixed.
std::vector<float> leftOver(karaoke_mixer* mixer, uint32_t frames) {
  std::vector<float> left;
  // Renders whole periods, so the result can be longer than asked: with periods of 661, a request
  // for 1000 frames returns 1322.
  while (left.size() < frames) {
    auto out = period(mixer);
    for (uint32_t i = 0; i < kPeriod; ++i) left.push_back(out[i * 2]);
  }
  return left;
}

// The default of 1048576 frames is far more than these tests render, so the end of the track does
// not interfere.
MemorySource constant(MemorySource::Frame frame, uint64_t size = 1 << 20) {
  return MemorySource(size, [frame](uint64_t) { return frame; });
}

// Each side is expected to be master * (accompaniment + vocal gain * vocal). In both_gains the
// left side is 2 * (0.2 + 0.25 * 0.4) = 0.6 and the right side 2 * (-0.2 + 0.25 * 0.4) = -0.2.
struct MixCase {
  const char* name;
  MemorySource::Frame frame;  // accompaniment L, R, vocal L, R
  float vocal;
  float master;
  float left;
  float right;
};

class MixArithmetic : public ::testing::TestWithParam<MixCase> {};

TEST_P(MixArithmetic, MixesVocalOntoAccompanimentPerSide) {
  const MixCase& c = GetParam();
  MemorySource source = constant(c.frame);
  MixerPtr mixer = makeMixer(source, 1 << 20);
  karaoke_mixer_set_vocal(mixer.get(), c.vocal);
  karaoke_mixer_set_master(mixer.get(), c.master);
  leftOver(mixer.get(), KARAOKE_RAMP_FRAMES);  // let the ramp settle
  auto out = period(mixer.get());
  for (uint32_t i = 0; i < kPeriod; ++i) {
    ASSERT_FLOAT_EQ(out[i * 2], c.left) << "frame " << i;
    ASSERT_FLOAT_EQ(out[i * 2 + 1], c.right) << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MixArithmetic,
    ::testing::Values(
        MixCase{"accompaniment_left_only", {0.25f, 0, 0, 0}, 1, 1, 0.25f, 0},
        MixCase{"accompaniment_right_only", {0, 0.25f, 0, 0}, 1, 1, 0, 0.25f},
        MixCase{"vocal_left_goes_left", {0, 0, 0.5f, 0}, 1, 1, 0.5f, 0},
        MixCase{"vocal_right_goes_right", {0, 0, 0, 0.5f}, 1, 1, 0, 0.5f},
        MixCase{"muted_vocal_leaves_accompaniment", {0.1f, 0.2f, 0.7f, 0.8f}, 0, 1, 0.1f, 0.2f},
        MixCase{"vocal_gain_scales_only_vocal", {0.1f, 0.2f, 0.4f, -0.4f}, 0.5f, 1, 0.3f, 0.0f},
        MixCase{"master_scales_both", {0.1f, 0.2f, 0.3f, 0.4f}, 1, 0.5f, 0.2f, 0.3f},
        MixCase{"both_gains", {0.2f, -0.2f, 0.4f, 0.4f}, 0.25f, 2, 0.6f, -0.2f},
        // Not normalised: the output stage clips later.
        MixCase{"sum_may_exceed_one", {0.8f, 0.8f, 0.8f, 0.8f}, 1, 1, 1.6f, 1.6f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MixerRamp, VocalReachesItsTargetInExactly3969Frames) {
  // Only the left vocal sounds, at 1, so each left sample equals the vocal gain applied to that
  // frame.
  MemorySource source = constant({0, 0, 1, 0});
  MixerPtr mixer = makeMixer(source, 1 << 20);
  karaoke_mixer_set_vocal(mixer.get(), 0.0f);
  auto left = leftOver(mixer.get(), KARAOKE_RAMP_FRAMES + 2 * kPeriod);
  const float step = -1.0f / kRamp;
  float expected = 1.0f;
  // The first frame already carries one step, so after all but one of the ramp's frames the gain
  // is still above zero.
  for (int i = 0; i < KARAOKE_RAMP_FRAMES - 1; ++i) {
    expected += step;
    ASSERT_FLOAT_EQ(left[i], expected) << "frame " << i;
    ASSERT_GT(left[i], 0.0f) << "frame " << i;
  }
  for (size_t i = KARAOKE_RAMP_FRAMES - 1; i < left.size(); ++i) {
    // Compared exactly: the last ramp frame has to land on the target itself, not on what rounding
    // leaves after thousands of additions.
    ASSERT_EQ(left[i], 0.0f) << "frame " << i;
  }
}

TEST(MixerRamp, ChangeInMidRampStartsAFullRampFromTheGainReached) {
  MemorySource source = constant({0, 0, 1, 0});
  MixerPtr mixer = makeMixer(source, 1 << 20);
  karaoke_mixer_set_vocal(mixer.get(), 0.0f);
  // Stops partway down the ramp, so that the next change starts from a gain between 0 and 1.
  leftOver(mixer.get(), 3 * kPeriod);
  const float reached = karaoke_mixer_vocal_gain(mixer.get());
  EXPECT_NEAR(reached, 1.0f - 3.0f * kPeriod / kRamp, 1e-4);

  karaoke_mixer_set_vocal(mixer.get(), 1.0f);
  auto left = leftOver(mixer.get(), KARAOKE_RAMP_FRAMES + kPeriod);
  // The distance still to go is spread over a full ramp again, so the steps are smaller than those
  // on the way down.
  const float step = (1.0f - reached) / kRamp;
  EXPECT_FLOAT_EQ(left[0], reached + step);  // the new target applies from this period on
  // The last frame but one is still a single step short; the next must be exactly 1.
  EXPECT_NEAR(left[KARAOKE_RAMP_FRAMES - 2], 1.0f - step, 1e-4);
  EXPECT_EQ(left[KARAOKE_RAMP_FRAMES - 1], 1.0f);
  EXPECT_EQ(left.back(), 1.0f);
}

TEST(MixerRamp, AdvancesOnlyOnFramesActuallyMixed) {
  MemorySource source = constant({0, 0, 1, 0});
  MixerPtr mixer = makeMixer(source, 1 << 20);
  karaoke_mixer_set_vocal(mixer.get(), 0.0f);
  source.budget = 100;  // this period delivers 100 frames, then underruns
  period(mixer.get());
  // Only the 100 delivered frames move the gain. Were the silent rest counted too, the vocal would
  // come back from an underrun at a different level.
  EXPECT_NEAR(karaoke_mixer_vocal_gain(mixer.get()), 1.0f - 100.0f / kRamp, 1e-6);
}

TEST(MixerGains, MasterAppliesFromTheNextPeriodWithoutRamp) {
  MemorySource source = constant({0.2f, 0.4f, 0, 0});
  MixerPtr mixer = makeMixer(source, 1 << 20);
  // A period at the initial master gain comes first, so the change below happens in the middle of
  // playback.
  period(mixer.get());
  karaoke_mixer_set_master(mixer.get(), 0.5f);
  auto out = period(mixer.get());
  // Checked from frame 0 on, since 0.2 * 0.5 = 0.1 must hold at once, unlike the vocal gain with
  // its ramp.
  for (uint32_t i = 0; i < kPeriod; ++i) {
    ASSERT_FLOAT_EQ(out[i * 2], 0.1f);
    ASSERT_FLOAT_EQ(out[i * 2 + 1], 0.2f);
  }
}

TEST(MixerPosition, AdvancesByTheFramesMixed) {
  MemorySource source(100000, [](uint64_t i) {
    // The sample value encodes the frame number, so the output tells which source frame was
    // played.
    return MemorySource::Frame{static_cast<float>(i) / 100000, 0, 0, 0};
  });
  MixerPtr mixer = makeMixer(source, 100000);
  period(mixer.get());
  period(mixer.get());
  EXPECT_EQ(karaoke_mixer_position(mixer.get()), 2 * kPeriod);
  auto out = period(mixer.get());
  EXPECT_FLOAT_EQ(out[0], 2.0f * kPeriod / 100000);  // continues where it stood
  EXPECT_FALSE(karaoke_mixer_ended(mixer.get()));
}

TEST(MixerPosition, ShortReadLeavesTheRestSilentAndTheNextPeriodReadsOn) {
  MemorySource source(100000, [](uint64_t i) {
    // Offset by one so that frame 0 differs from silence: frame i sounds as i + 1, which makes 300
    // the last sample delivered and 301 the first of the next period.
    return MemorySource::Frame{1.0f + static_cast<float>(i), 0, 0, 0};
  });
  MixerPtr mixer = makeMixer(source, 100000);
  source.budget = 300;
  auto out = period(mixer.get());
  EXPECT_FLOAT_EQ(out[299 * 2], 300.0f);
  for (uint32_t i = 300; i < kPeriod; ++i) ASSERT_EQ(out[i * 2], 0.0f) << "frame " << i;
  EXPECT_EQ(karaoke_mixer_position(mixer.get()), 300);
  EXPECT_FALSE(karaoke_mixer_ended(mixer.get()));

  source.budget = -1;
  out = period(mixer.get());
  EXPECT_FLOAT_EQ(out[0], 301.0f);
  // The position counts delivered frames, not elapsed periods, so the underrun loses no audio.
  EXPECT_EQ(karaoke_mixer_position(mixer.get()), 300 + kPeriod);
}

TEST(MixerSeek, PendingSeekIsReportedAndCarriedOutAtTheNextPeriod) {
  MemorySource source(100000, [](uint64_t i) {
    return MemorySource::Frame{static_cast<float>(i), 0, 0, 0};
  });
  MixerPtr mixer = makeMixer(source, 100000);
  karaoke_mixer_seek(mixer.get(), 5000);
  // The target is reported before the source has moved, so a caller that polls the position does
  // not see the old one after a seek.
  EXPECT_EQ(karaoke_mixer_position(mixer.get()), 5000);
  EXPECT_EQ(source.seeks, 0);
  auto out = period(mixer.get());
  // The source is moved from within render, which keeps all access to it on the thread that mixes.
  EXPECT_EQ(source.seeks, 1);
  EXPECT_FLOAT_EQ(out[0], 5000.0f);
  EXPECT_EQ(karaoke_mixer_position(mixer.get()), 5000 + kPeriod);
  period(mixer.get());
  EXPECT_EQ(source.seeks, 1);  // taken once
}

TEST(MixerSeek, BeyondTheEndClampsToTheLengthAndEndsSilently) {
  MemorySource source = constant({0.5f, 0.5f, 0.5f, 0.5f}, 10000);
  MixerPtr mixer = makeMixer(source, 10000);
  karaoke_mixer_seek(mixer.get(), 1u << 30);
  EXPECT_EQ(karaoke_mixer_position(mixer.get()), 10000);
  for (int round = 0; round < 3; ++round) {
    auto out = period(mixer.get());
    EXPECT_TRUE(karaoke_mixer_ended(mixer.get()));
    EXPECT_EQ(karaoke_mixer_position(mixer.get()), 10000);
    // Repeated periods must leave the end, the position and the silence as they are.
    for (float sample : out) ASSERT_EQ(sample, 0.0f);
  }
  // A seek clears the end at once, before the audio thread carries it out.
  karaoke_mixer_seek(mixer.get(), 0);
  EXPECT_FALSE(karaoke_mixer_ended(mixer.get()));
  auto out = period(mixer.get());
  EXPECT_FALSE(karaoke_mixer_ended(mixer.get()));
  // Accompaniment 0.5 plus vocal 0.5 at the initial gains of 1.
  EXPECT_FLOAT_EQ(out[0], 1.0f);
}

TEST(MixerSeek, FailedSeekEndsTheTrackAndKeepsThePosition) {
  MemorySource source = constant({0.5f, 0, 0, 0}, 100000);
  MixerPtr mixer = makeMixer(source, 100000);
  period(mixer.get());
  // Set after the first period, so there is a played position to fall back to once the seek fails.
  source.fail_seek = true;
  karaoke_mixer_seek(mixer.get(), 20000);
  auto out = period(mixer.get());
  EXPECT_TRUE(karaoke_mixer_ended(mixer.get()));
  // The pending target of 20000 is dropped, and the position returns to the frames really played.
  EXPECT_EQ(karaoke_mixer_position(mixer.get()), kPeriod);
  for (float sample : out) ASSERT_EQ(sample, 0.0f);
}

TEST(MixerSeek, SeekThatFailsLaterEndsTheTrackSilently) {
  MemorySource source = constant({0.5f, 0, 0, 0}, 100000);
  MixerPtr mixer = makeMixer(source, 100000);
  // Unlike the test above, the seek call itself succeeds here and only the read that follows it
  // fails.
  karaoke_mixer_seek(mixer.get(), 20000);
  source.report_failed = true;  // as the decode-ahead stream reports it
  auto out = period(mixer.get());
  EXPECT_TRUE(karaoke_mixer_ended(mixer.get()));
  for (float sample : out) ASSERT_EQ(sample, 0.0f);
  out = period(mixer.get());
  EXPECT_TRUE(karaoke_mixer_ended(mixer.get()));
  EXPECT_EQ(karaoke_mixer_position(mixer.get()), 0);  // nothing was played
}

TEST(MixerEnd, PlayingPastTheEndStaysEndedAndStill) {
  MemorySource source = constant({0.5f, 0.5f, 0, 0}, 1000);
  MixerPtr mixer = makeMixer(source, 1000);
  auto out = period(mixer.get());
  out = period(mixer.get());
  EXPECT_TRUE(karaoke_mixer_ended(mixer.get()));
  EXPECT_EQ(karaoke_mixer_position(mixer.get()), 1000);
  // With periods of 661 the second one gets the last 339 frames: index 338 still sounds and index
  // 339 is silent.
  EXPECT_FLOAT_EQ(out[(1000 - kPeriod - 1) * 2], 0.5f);
  EXPECT_EQ(out[(1000 - kPeriod) * 2], 0.0f);
  out = period(mixer.get());
  EXPECT_TRUE(karaoke_mixer_ended(mixer.get()));
  EXPECT_EQ(karaoke_mixer_position(mixer.get()), 1000);
}

TEST(MixerEnd, DataThatStopsBeforeTheStatedLengthEndsTheTrack) {
  // The header claims 50000 frames; the data holds 1500.
  MemorySource source = constant({0.5f, 0.5f, 0, 0}, 1500);
  MixerPtr mixer = makeMixer(source, 50000);
  period(mixer.get());
  period(mixer.get());
  // Two periods of 661 take 1322 of the 1500 frames; the third gets the remaining 178 along with
  // the end.
  EXPECT_FALSE(karaoke_mixer_ended(mixer.get()));
  period(mixer.get());
  EXPECT_TRUE(karaoke_mixer_ended(mixer.get()));
  // The position stays at the last frame played and does not jump to the claimed 50000.
  EXPECT_EQ(karaoke_mixer_position(mixer.get()), 1500);
}

TEST(MixerEnd, UnderrunIsNotAnEnd) {
  MemorySource source = constant({0.5f, 0.5f, 0, 0});
  MixerPtr mixer = makeMixer(source, 1 << 20);
  // The read delivers nothing but reports OK, so the mixer has to wait for data instead of ending
  // the track.
  source.budget = 0;
  period(mixer.get());
  EXPECT_FALSE(karaoke_mixer_ended(mixer.get()));
  EXPECT_EQ(karaoke_mixer_position(mixer.get()), 0);
}

TEST(OutputStage, ClipsToUnitRangeAndSilencesNotANumber) {
  std::vector<float> samples = {2.0f,
                                -3.0f,
                                0.5f,
                                -1.0f,
                                1.0f,
                                std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity()};
  // The count is in samples, not frames, and the buffer is changed in place.
  karaoke_clip(samples.data(), static_cast<uint32_t>(samples.size()));
  // Not-a-number differs even from itself, so this comparison would fail if one were left in the
  // buffer.
  EXPECT_EQ(samples, (std::vector<float>{1.0f, -1.0f, 0.5f, -1.0f, 1.0f, 0.0f, 1.0f}));
}

}  // namespace
