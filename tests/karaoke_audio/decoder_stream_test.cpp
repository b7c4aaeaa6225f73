// The decoder (FLAC to float at a chosen rate) and the decode-ahead stream the
// audio callback reads through.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "karaoke_decoder.h"
#include "karaoke_device.h"
#include "karaoke_fixtures.h"
#include "karaoke_mixer.h"
#include "karaoke_stream.h"

namespace {

using namespace std::chrono_literals;
using karaoke_test::writeFlac;

using DecoderPtr = karaoke_test::Owned<karaoke_decoder, karaoke_decoder_close>;

using StreamPtr = karaoke_test::Owned<karaoke_stream, karaoke_stream_destroy>;

using MixerPtr = karaoke_test::Owned<karaoke_mixer, karaoke_mixer_close>;

std::vector<float> decodeAll(karaoke_decoder* decoder, karaoke_read_status* last) {
  std::vector<float> all;
  std::vector<float> block(1000 * 4);
  for (;;) {
    uint64_t got = karaoke_decoder_read(decoder, block.data(), 1000, last);
    all.insert(all.end(), block.begin(), block.begin() + static_cast<long>(got * 4));
    if (*last != KARAOKE_READ_OK) return all;
    if (got == 0) ADD_FAILURE() << "no frames and no end";
  }
}

// Reads `frames` frames through the stream as the callback would, in periods,
// waiting out underruns. Stops early at the end.
std::vector<float> readStream(karaoke_source source, uint64_t frames, karaoke_source_state* state) {
  std::vector<float> all;
  std::vector<float> block(661 * 4);
  auto deadline = std::chrono::steady_clock::now() + 10s;
  *state = KARAOKE_SOURCE_OK;
  while (all.size() < frames * 4 && std::chrono::steady_clock::now() < deadline) {
    uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(661, frames - all.size() / 4));
    uint32_t got = source.ops->read(source.context, block.data(), want, state);
    all.insert(all.end(), block.begin(), block.begin() + got * 4);
    if (*state != KARAOKE_SOURCE_OK) break;
    if (got < want) std::this_thread::sleep_for(1ms);
  }
  return all;
}

struct LengthCase {
  int file_rate;
  uint32_t out_rate;
};

class DecoderLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(DecoderLength, DeliversExactlyTheStatedLength) {
  const auto [file_rate, out_rate] = GetParam();
  const int64_t frames = file_rate / 5 + 7;
  std::string path =
      writeFlac("length-" + std::to_string(file_rate) + ".flac", 4, file_rate, frames);
  DecoderPtr decoder(karaoke_decoder_open(path.c_str(), out_rate));
  ASSERT_TRUE(decoder);
  uint64_t length = 0;
  ASSERT_TRUE(karaoke_decoder_length(decoder.get(), &length));
  const uint64_t rate = out_rate ? out_rate : file_rate;
  EXPECT_EQ(length, (static_cast<uint64_t>(frames) * rate + file_rate - 1) / file_rate);
  karaoke_read_status last;
  auto all = decodeAll(decoder.get(), &last);
  EXPECT_EQ(last, KARAOKE_READ_END);
  // The mixer ends on the length it was told, so the data must match it.
  EXPECT_EQ(all.size() / 4, length);
}

INSTANTIATE_TEST_SUITE_P(Rates, DecoderLength,
                         ::testing::Values(LengthCase{44100, 44100}, LengthCase{48000, 44100},
                                           LengthCase{22050, 44100}, LengthCase{44100, 8000},
                                           LengthCase{48000, 0}));

class StreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    path_ = new std::string(writeFlac("stream.flac", 4, 48000, 24000));
  }
  static void TearDownTestSuite() { delete path_; }

  static std::vector<float> direct(uint64_t seek_to) {
    DecoderPtr decoder(karaoke_decoder_open(path_->c_str(), 44100));
    EXPECT_TRUE(karaoke_decoder_seek(decoder.get(), seek_to));
    karaoke_read_status last;
    return decodeAll(decoder.get(), &last);
  }

  static StreamPtr stream(const std::string& path) {
    return StreamPtr(karaoke_stream_create(karaoke_decoder_open(path.c_str(), 44100), 4096));
  }

  static std::string* path_;
};

std::string* StreamTest::path_ = nullptr;

TEST_F(StreamTest, DeliversTheDecoderFramesAndThenTheEnd) {
  auto expected = direct(0);
  StreamPtr s = stream(*path_);
  karaoke_source_state state;
  auto got = readStream(karaoke_stream_source(s.get()), 1u << 30, &state);
  EXPECT_EQ(state, KARAOKE_SOURCE_END);
  EXPECT_EQ(got, expected);
}

TEST_F(StreamTest, SeekDropsTheDataDecodedAhead) {
  StreamPtr s = stream(*path_);
  karaoke_source source = karaoke_stream_source(s.get());
  karaoke_source_state state;
  readStream(source, 1000, &state);
  ASSERT_EQ(source.ops->seek(source.context, 15000), 0);
  auto got = readStream(source, 1u << 30, &state);
  EXPECT_EQ(state, KARAOKE_SOURCE_END);
  EXPECT_EQ(got, direct(15000));
}

TEST_F(StreamTest, SeekToTheEndEndsAtOnce) {
  StreamPtr s = stream(*path_);
  karaoke_source source = karaoke_stream_source(s.get());
  ASSERT_EQ(source.ops->seek(source.context, 22050), 0);
  karaoke_source_state state;
  auto got = readStream(source, 1000, &state);
  EXPECT_EQ(state, KARAOKE_SOURCE_END);
  EXPECT_TRUE(got.empty());
}

TEST_F(StreamTest, SeekIntoMissingDataFailsUntilTheNextSeek) {
  std::string truncated = karaoke_test::writeTruncatedFlac("stream-cut.flac", 44100, 44100);
  StreamPtr s = stream(truncated);
  karaoke_source source = karaoke_stream_source(s.get());
  ASSERT_EQ(source.ops->seek(source.context, 40000), 0);
  karaoke_source_state state;
  readStream(source, 1000, &state);
  EXPECT_EQ(state, KARAOKE_SOURCE_FAILED);

  ASSERT_EQ(source.ops->seek(source.context, 0), 0);
  auto got = readStream(source, 1000, &state);
  EXPECT_EQ(state, KARAOKE_SOURCE_OK);
  EXPECT_EQ(got.size(), 4000u);
}

TEST_F(StreamTest, TruncatedDataEndsWhereTheReadableDataEnds) {
  std::string truncated = karaoke_test::writeTruncatedFlac("stream-cut2.flac", 44100, 44100);
  StreamPtr s = stream(truncated);
  karaoke_source_state state;
  auto got = readStream(karaoke_stream_source(s.get()), 1u << 30, &state);
  EXPECT_EQ(state, KARAOKE_SOURCE_END);
  EXPECT_GT(got.size() / 4, 0u);
  EXPECT_LT(got.size() / 4, 44100u);
}

// The mixer over the real decode-ahead stream: a seek into the missing part of
// a cut file fails a period or more after the mixer took it. Until then the
// seek counts as pending; once the failure is in, the track has ended and the
// position is where playing had got to, never the target.
TEST_F(StreamTest, SeekThatFailsInTheDecoderKeepsTheCursorWhereItWas) {
  const std::string truncated = karaoke_test::writeTruncatedFlac("mixer-cut.flac", 44100, 44100);
  StreamPtr s = stream(truncated);
  MixerPtr mixer(karaoke_mixer_create(karaoke_stream_source(s.get()), 44100));
  std::vector<float> out(KARAOKE_PERIOD_FRAMES * 2);
  auto render = [&] {
    std::fill(out.begin(), out.end(), 0.0f);
    karaoke_mixer_render(mixer.get(), out.data(), KARAOKE_PERIOD_FRAMES);
  };
  auto renderUntil = [&](auto done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      render();
      std::this_thread::sleep_for(1ms);
    }
    return done();
  };
  ASSERT_TRUE(renderUntil([&] { return karaoke_mixer_position(mixer.get()) >= 2000; }));
  const int64_t played = karaoke_mixer_position(mixer.get());

  karaoke_mixer_seek(mixer.get(), 40000);
  int periods = 0;
  ASSERT_TRUE(renderUntil([&] {
    if (karaoke_mixer_ended(mixer.get())) return true;
    ++periods;
    EXPECT_EQ(karaoke_mixer_position(mixer.get()), 40000) << "period " << periods;
    return false;
  }));
  EXPECT_GE(periods, 1);  // the failure did come later than the seek
  EXPECT_EQ(karaoke_mixer_position(mixer.get()), played);
  for (int i = 0; i < 3; ++i) {
    render();
    EXPECT_TRUE(karaoke_mixer_ended(mixer.get()));
    EXPECT_EQ(karaoke_mixer_position(mixer.get()), played);
    for (float sample : out) ASSERT_EQ(sample, 0.0f);
  }

  // A seek into readable data plays from there again.
  karaoke_mixer_seek(mixer.get(), 1000);
  EXPECT_FALSE(karaoke_mixer_ended(mixer.get()));
  ASSERT_TRUE(renderUntil([&] { return karaoke_mixer_position(mixer.get()) > 1000; }));
  EXPECT_FALSE(karaoke_mixer_ended(mixer.get()));
  EXPECT_LE(karaoke_mixer_position(mixer.get()), 1000 + KARAOKE_PERIOD_FRAMES);
}

// The mixer closed while its stream is still seeking (the owner goes in the
// middle of a seek): nothing is left running, nothing touched afterwards.
TEST_F(StreamTest, ClosedWhileASeekIsInFlight) {
  for (int round = 0; round < 20; ++round) {
    StreamPtr s = stream(*path_);
    MixerPtr mixer(karaoke_mixer_create(karaoke_stream_source(s.get()), 22050));
    std::vector<float> out(KARAOKE_PERIOD_FRAMES * 2);
    karaoke_mixer_seek(mixer.get(), static_cast<uint64_t>(round) * 1000);
    karaoke_mixer_render(mixer.get(), out.data(), KARAOKE_PERIOD_FRAMES);
    mixer.reset();
    s.reset();
  }
}

// The caller's thread and a render thread share only atomics: run both at full
// speed over a real stream (ThreadSanitizer watches the hand-over).
TEST_F(StreamTest, ControlCallsWhileRenderingOnAnotherThread) {
  StreamPtr s = stream(*path_);
  karaoke_mixer* mixer = karaoke_mixer_create(karaoke_stream_source(s.get()), 22050);
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::vector<float> out(661 * 2);
    while (!stop.load()) {
      std::fill(out.begin(), out.end(), 0.0f);
      karaoke_mixer_render(mixer, out.data(), 661);
      std::this_thread::sleep_for(200us);
    }
  });
  for (int i = 0; i < 300; ++i) {
    karaoke_mixer_seek(mixer, static_cast<uint64_t>(i * 997) % 30000);
    karaoke_mixer_set_vocal(mixer, static_cast<float>(i % 3) / 2);
    karaoke_mixer_set_master(mixer, 0.8f);
    int64_t position = karaoke_mixer_position(mixer);
    EXPECT_GE(position, 0);
    EXPECT_LE(position, 22050);
    (void)karaoke_mixer_ended(mixer);
    std::this_thread::sleep_for(300us);
  }
  stop = true;
  audio.join();
  karaoke_mixer_close(mixer);
}

}  // namespace
