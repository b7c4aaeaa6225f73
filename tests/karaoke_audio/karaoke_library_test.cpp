// The shared library through its exported C interface, with SDL's disk driver
// standing in for the sound card so the real device thread runs.
#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtCore/QStringList>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "karaoke_fixtures.h"
#include "mavu_karaoke_audio.h"

namespace {

using namespace std::chrono_literals;
using karaoke_test::writeFlac;

using MixerPtr = karaoke_test::Owned<mavu_mixer, mavu_mixer_close>;

using ReferencePtr = karaoke_test::Owned<mavu_reference, mavu_reference_close>;

// Polls every 2 ms until the condition holds or the limit passes. The condition is tested before
// the clock, so one that already holds succeeds at once. Waiting on a condition instead of
// sleeping for a fixed time keeps the device tests usable on a slow machine.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Integer division rounded up: one frame taken from 48000 to 44100 still counts as 1, and 12000
// frames give exactly 11025.
uint64_t ceilFrames(uint64_t frames, uint64_t from, uint64_t to) {
  return (frames * to + from - 1) / from;
}

TEST(KaraokeLibrary, ExportsExactlyTheThirteenFunctions) {
  QProcess nm;
  // Lists the dynamic symbols the library defines, leaving out those it imports.
  nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                  QStringLiteral(MAVU_KARAOKE_LIBRARY)});
  ASSERT_TRUE(nm.waitForFinished(30000));
  ASSERT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
  std::set<std::string> names;
  for (const QString& line : QString::fromUtf8(nm.readAllStandardOutput()).split('\n')) {
    QStringList fields = line.split(' ', Qt::SkipEmptyParts);
    // The symbol name is the last field of a line; the empty piece after the final newline has no
    // fields and is skipped.
    if (fields.size() >= 2) names.insert(fields.last().toStdString());
  }
  const std::set<std::string> expected = {
      "mavu_mixer_open",     "mavu_mixer_close",    "mavu_mixer_play",     "mavu_mixer_pause",
      "mavu_mixer_seek",     "mavu_mixer_position", "mavu_mixer_length",   "mavu_mixer_ended",
      "mavu_mixer_vocal",    "mavu_mixer_master",   "mavu_reference_open", "mavu_reference_read",
      "mavu_reference_close"};
  // Comparing whole sets catches a missing function as well as an additional symbol that leaks out
  // of the library.
  EXPECT_EQ(names, expected);
}

struct RefusalCase {
  const char* name;
  // A function rather than a string, so that each file is written when its case runs and not while
  // the tests are being registered.
  std::function<std::string()> path;
  // Whether the reference decoder is expected to accept the file; the mixer must refuse it in
  // every case.
  bool reference_opens;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, OpenFunctionsRefuse) {
  const RefusalCase& c = GetParam();
  std::string path = c.path();
  // Owning pointers close the handle even when an open that should be refused succeeds.
  MixerPtr mixer(mavu_mixer_open(path.c_str()));
  EXPECT_FALSE(mixer);
  ReferencePtr reference(mavu_reference_open(path.c_str(), 8000));
  EXPECT_EQ(static_cast<bool>(reference), c.reference_opens);
}

// The trailing lambda makes each case's name part of the test name, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, Refusal,
    ::testing::Values(
        RefusalCase{"missing", [] { return karaoke_test::scratchPath("nowhere.flac"); }, false},
        RefusalCase{"two_channels", [] { return writeFlac("two.flac", 2, 44100, 4410); }, false},
        RefusalCase{"six_channels", [] { return writeFlac("six.flac", 6, 44100, 4410); }, false},
        RefusalCase{"wav_not_flac", [] { return karaoke_test::writeWav("four.wav", 44100, 4410); },
                    false},
        RefusalCase{"not_audio",
                    [] { return karaoke_test::writeBytes("junk.flac", "fLaC but not really"); },
                    false},
        RefusalCase{"zero_length", [] { return writeFlac("empty.flac", 4, 44100, 0); }, false},
        // An existing, valid track under a name that is not UTF-8.
        RefusalCase{"invalid_utf8_path",
                    [] { return writeFlac("bad-\xff\xfe-name.flac", 4, 44100, 4410); }, false},
        RefusalCase{"overlong_utf8_path",
                    [] { return writeFlac("bad-\xc0\xaf-name.flac", 4, 44100, 4410); }, false},
        // Playback needs the length; the reference decoder does not.
        RefusalCase{
            "unknown_length",
            [] { return karaoke_test::writeUnknownLengthFlac("nolength.flac", 44100, 4410); },
            true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KaraokeLibrary, NullPathIsRefused) {
  EXPECT_EQ(mavu_mixer_open(nullptr), nullptr);
  EXPECT_EQ(mavu_reference_open(nullptr, 0), nullptr);
}

TEST(KaraokeLibrary, OpensANonAsciiPathAndStatesTheLengthAt44100) {
  std::string path = writeFlac("песня-48k.flac", 4, 48000, 12000);
  MixerPtr mixer(mavu_mixer_open(path.c_str()));
  ASSERT_TRUE(mixer);
  // The 12000 frames at 48000 Hz must be reported as 11025, since lengths and positions are
  // counted at 44100 Hz whatever the file's rate.
  EXPECT_EQ(mavu_mixer_length(mixer.get()), ceilFrames(12000, 48000, 44100));
  EXPECT_EQ(mavu_mixer_position(mixer.get()), 0);
  EXPECT_EQ(mavu_mixer_ended(mixer.get()), 0);
}

TEST(KaraokeLibrary, NoOutputDeviceRefusesTheMixer) {
  std::string path = writeFlac("nodevice.flac", 4, 44100, 4410);
  const std::string driver = qEnvironmentVariable("SDL_AUDIODRIVER").toStdString();
  // The driver name has to be in place while the mixer opens its device, and is put back right
  // afterwards so that later tests find the disk driver again.
  qputenv("SDL_AUDIODRIVER", "no-such-driver");
  MixerPtr mixer(mavu_mixer_open(path.c_str()));
  qputenv("SDL_AUDIODRIVER", QByteArray::fromStdString(driver));
  EXPECT_FALSE(mixer);
  // The reference decoder needs no device.
  ReferencePtr reference(mavu_reference_open(path.c_str(), 0));
  EXPECT_TRUE(reference);
}

// SDL's disk driver writes every period the device plays, paused (silent)
// or not, to the file named when the device opens: its growth shows that
// the device thread ran.
class DeviceOutput {
 public:
  // Create this before the mixer, because the file name is picked up when the device opens.
  // Declared first, it is also destroyed last, so the mixer has closed the device before the file
  // is removed. An old file is deleted so that its size cannot be taken for new output.
  DeviceOutput() : _path(karaoke_test::scratchPath("device-output.raw")) {
    std::remove(_path.c_str());
    _before = qgetenv("SDL_DISKAUDIOFILE");
    qputenv("SDL_DISKAUDIOFILE", QByteArray::fromStdString(_path));
  }
  ~DeviceOutput() {
    qputenv("SDL_DISKAUDIOFILE", _before);
    std::remove(_path.c_str());
  }
  DeviceOutput(const DeviceOutput&) = delete;
  DeviceOutput& operator=(const DeviceOutput&) = delete;

  // Waits until the device has written `periods` more periods of 661 frames.
  bool waitPeriods(int periods) {
    const uintmax_t from = bytes();
    // A period is 661 stereo frames of floats, 661 * 2 * 4 = 5288 bytes, so four periods need
    // 21152 bytes of growth beyond the size seen on entry.
    const uintmax_t want = from + static_cast<uintmax_t>(periods) * 661 * 2 * sizeof(float);
    return waitFor([&] { return bytes() >= want; });
  }

 private:
  uintmax_t bytes() const {
    std::error_code error;
    // The overload with an error code does not throw, so a file that does not exist yet simply
    // counts as empty.
    const uintmax_t size = std::filesystem::file_size(_path, error);
    return error ? 0 : size;
  }

  std::string _path;
  QByteArray _before;
};

class DevicePlayback : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Both tracks last half a second and measure 22050 frames at 44100 Hz; the second one also
    // sends playback through the rate conversion. They are written once and shared by the tests,
    // which only read them.
    track_ = new std::string(writeFlac("play.flac", 4, 44100, 44100 / 2));
    track48_ = new std::string(writeFlac("play48.flac", 4, 48000, 48000 / 2));
  }
  static void TearDownTestSuite() {
    delete track_;
    delete track48_;
  }
  static std::string* track_;
  static std::string* track48_;
};

std::string* DevicePlayback::track_ = nullptr;
std::string* DevicePlayback::track48_ = nullptr;

TEST_F(DevicePlayback, PositionFollowsTheClockAndHoldsWhilePaused) {
  DeviceOutput output;
  MixerPtr mixer(mavu_mixer_open(track48_->c_str()));
  ASSERT_TRUE(mixer);
  EXPECT_EQ(mavu_mixer_position(mixer.get()), 0);
  // Taken before play, and the elapsed time after pause, so the measured span covers all of the
  // playback.
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(mavu_mixer_play(mixer.get()), 1);
  // Waits for more than 4410 frames, a tenth of a second of the half-second track.
  ASSERT_TRUE(waitFor([&] { return mavu_mixer_position(mixer.get()) > 0.1 * 44100; }));
  ASSERT_EQ(mavu_mixer_pause(mixer.get()), 0);
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Read once paused, so this value can serve below as the fixed point that must not move.
  int64_t position = mavu_mixer_position(mixer.get());
  // Never ahead of the clock (a loose bound: the stand-in driver keeps only
  // roughly to it, and a loaded machine only makes the bound looser).
  EXPECT_LT(position, 2.0 * elapsed * 44100 + 2 * 661) << "after " << elapsed << " s";

  // The device goes on writing silent periods; the position holds.
  ASSERT_TRUE(output.waitPeriods(4));
  EXPECT_EQ(mavu_mixer_position(mixer.get()), position);
  EXPECT_EQ(mavu_mixer_ended(mixer.get()), 0);

  ASSERT_EQ(mavu_mixer_play(mixer.get()), 1);  // continues from where it stood
  // Only a position beyond the held one shows that play resumed the mixing.
  EXPECT_TRUE(waitFor([&] { return mavu_mixer_position(mixer.get()) > position; }));
}

TEST_F(DevicePlayback, SeekWhileStoppedIsReportedAndPlaysFromThere) {
  MixerPtr mixer(mavu_mixer_open(track_->c_str()));
  ASSERT_TRUE(mixer);
  mavu_mixer_seek(mixer.get(), 11025);
  EXPECT_EQ(mavu_mixer_position(mixer.get()), 11025);
  // A target far beyond the track is clamped to its length, and with the mixer stopped that is
  // visible at once.
  mavu_mixer_seek(mixer.get(), 1ull << 40);
  EXPECT_EQ(mavu_mixer_position(mixer.get()), static_cast<int64_t>(mavu_mixer_length(mixer.get())));
  mavu_mixer_seek(mixer.get(), 11025);
  ASSERT_EQ(mavu_mixer_play(mixer.get()), 1);
  // The threshold is 11686, more than one whole period beyond the sought frame.
  EXPECT_TRUE(waitFor([&] { return mavu_mixer_position(mixer.get()) > 11025 + 661; }));
  EXPECT_EQ(mavu_mixer_ended(mixer.get()), 0);
}

TEST_F(DevicePlayback, EndIsReportedAndStaysUntilASeek) {
  DeviceOutput output;
  MixerPtr mixer(mavu_mixer_open(track_->c_str()));
  ASSERT_TRUE(mixer);
  const auto length = static_cast<int64_t>(mavu_mixer_length(mixer.get()));
  // Starts at 22050 - 4410 = 17640, which leaves a tenth of a second to play before the end.
  mavu_mixer_seek(mixer.get(), static_cast<uint64_t>(length - 4410));
  ASSERT_EQ(mavu_mixer_play(mixer.get()), 1);
  ASSERT_TRUE(waitFor([&] { return mavu_mixer_ended(mixer.get()) == 1; }));
  EXPECT_EQ(mavu_mixer_position(mixer.get()), length);
  ASSERT_TRUE(output.waitPeriods(4));  // the device keeps running, silent
  EXPECT_EQ(mavu_mixer_ended(mixer.get()), 1);
  EXPECT_EQ(mavu_mixer_position(mixer.get()), length);

  mavu_mixer_seek(mixer.get(), 0);
  EXPECT_EQ(mavu_mixer_ended(mixer.get()), 0);
  // There is no second call to play: reaching the end did not pause the mixer, so the seek alone
  // makes it sound again.
  EXPECT_TRUE(waitFor([&] { return mavu_mixer_position(mixer.get()) > 661; }));
  EXPECT_EQ(mavu_mixer_ended(mixer.get()), 0);
}

TEST_F(DevicePlayback, SeekPastTheEndWhilePlayingEndsWithinAPeriodOrTwo) {
  MixerPtr mixer(mavu_mixer_open(track48_->c_str()));
  ASSERT_TRUE(mixer);
  ASSERT_EQ(mavu_mixer_play(mixer.get()), 1);
  // Play comes first, so that the seek has to be taken up by an audio thread that is already
  // running.
  mavu_mixer_seek(mixer.get(), 1ull << 40);
  EXPECT_TRUE(waitFor([&] { return mavu_mixer_ended(mixer.get()) == 1; }, 1s));
  EXPECT_EQ(mavu_mixer_position(mixer.get()), static_cast<int64_t>(mavu_mixer_length(mixer.get())));
}

TEST_F(DevicePlayback, FileShorterThanItsHeaderStillEnds) {
  std::string path = karaoke_test::writeTruncatedFlac("cut.flac", 44100, 44100 / 2);
  MixerPtr mixer(mavu_mixer_open(path.c_str()));
  ASSERT_TRUE(mixer);
  const auto length = static_cast<int64_t>(mavu_mixer_length(mixer.get()));
  // The length comes from the header, which survives the cut and still states 22050 frames.
  EXPECT_EQ(length, 44100 / 2);
  ASSERT_EQ(mavu_mixer_play(mixer.get()), 1);
  ASSERT_TRUE(waitFor([&] { return mavu_mixer_ended(mixer.get()) == 1; }));
  EXPECT_GT(mavu_mixer_position(mixer.get()), 0);
  // The end is reported when the data runs out, and the position stays at the last frame played
  // instead of jumping to the stated length.
  EXPECT_LT(mavu_mixer_position(mixer.get()), length);
}

TEST_F(DevicePlayback, GainsAndCloseWhilePlaying) {
  DeviceOutput output;
  MixerPtr mixer(mavu_mixer_open(track_->c_str()));
  ASSERT_TRUE(mixer);
  ASSERT_EQ(mavu_mixer_play(mixer.get()), 1);
  // Each change lands while the device renders.
  for (int i = 0; i < 20; ++i) {
    // Even rounds ask for full vocal and odd ones for none, so the target changes from round to
    // round, and waiting for a period makes the device render between changes.
    mavu_mixer_vocal(mixer.get(), (i % 2) ? 0.0f : 1.0f);
    mavu_mixer_master(mixer.get(), 0.5f);
    ASSERT_TRUE(output.waitPeriods(1));
  }
  // No pause comes first, so close itself has to stop the thread that is still calling the mixer.
  // The output file is removed only later, when output goes out of scope.
  mixer.reset();  // closes with the audio thread running
}

// Reference decoder ---------------------------------------------------------

struct ReferenceRun {
  // Interleaved, four floats to a frame.
  std::vector<float> samples;
  // The return value that ended the reading: 0 at the end of the track, -1 on damaged data. It
  // starts at 1, which is neither.
  int32_t last = 1;
};

// Reads until the decoder returns zero or less, and keeps that value for the caller. The block
// size counts frames, so the buffer holds four times as many floats.
ReferenceRun readReference(mavu_reference* reference, uint32_t block) {
  ReferenceRun run;
  std::vector<float> buffer(static_cast<size_t>(block) * 4);
  for (;;) {
    int32_t got = mavu_reference_read(reference, buffer.data(), block);
    if (got <= 0) {
      run.last = got;
      return run;
    }
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that has a result.
    EXPECT_LE(static_cast<uint32_t>(got), block);
    run.samples.insert(run.samples.end(), buffer.begin(), buffer.begin() + got * 4);
  }
}

// Zero crossings of one channel per second, halved: its frequency.
double toneOf(const std::vector<float>& samples, int channel, double rate) {
  // A sine crosses zero twice per cycle: 440 crossings in half a second are 220 cycles, or 440 Hz.
  // Zero counts as positive, so a sample that is exactly zero does not add a crossing of its own.
  int crossings = 0;
  size_t frames = samples.size() / 4;
  for (size_t i = 1; i < frames; ++i) {
    if ((samples[(i - 1) * 4 + channel] < 0) != (samples[i * 4 + channel] < 0)) ++crossings;
  }
  return crossings / 2.0 / (frames / rate);
}

struct RateCase {
  int file_rate;
  // Zero asks for the file's own rate.
  uint32_t asked;
};

class ReferenceRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(ReferenceRate, DecodesEveryChannelAtTheAskedRate) {
  const auto [file_rate, asked] = GetParam();
  const int64_t frames = file_rate / 2;
  // The name depends on the file rate only, so cases that share a rate rewrite the same file with
  // the same contents.
  std::string path = writeFlac("ref-" + std::to_string(file_rate) + ".flac", 4, file_rate, frames);
  ReferencePtr reference(mavu_reference_open(path.c_str(), asked));
  ASSERT_TRUE(reference);
  ReferenceRun run = readReference(reference.get(), 1000);
  EXPECT_EQ(run.last, 0);
  const double rate = asked ? asked : file_rate;
  // For example 24000 frames at 48000 Hz asked for at 8000 Hz make 4000; the resampler may be one
  // frame off.
  const double expected = static_cast<double>(frames) * rate / file_rate;
  EXPECT_NEAR(static_cast<double>(run.samples.size() / 4), expected, 1.0);
  for (int c = 0; c < 4; ++c) {
    // Over half a second one miscounted crossing shifts the result by 1 Hz, so 6 Hz allows for
    // disturbed edges while the tones, 110 Hz apart, still cannot be confused. A swapped channel
    // therefore fails here.
    EXPECT_NEAR(toneOf(run.samples, c, rate), karaoke_test::kToneHz[c], 6.0) << "channel " << c;
  }
  float buffer[16];
  EXPECT_EQ(mavu_reference_read(reference.get(), buffer, 4), 0);  // and again at the end
}

INSTANTIATE_TEST_SUITE_P(Rates, ReferenceRate,
                         ::testing::Values(RateCase{48000, 8000}, RateCase{44100, 8000},
                                           RateCase{48000, 44100}, RateCase{48000, 0},
                                           RateCase{44100, 44100}));

TEST(ReferenceDecoder, LargeReadFillsNoMoreThanItsFrames) {
  std::string path = writeFlac("ref-big.flac", 4, 44100, 44100);
  ReferencePtr reference(mavu_reference_open(path.c_str(), 8000));
  ASSERT_TRUE(reference);
  const float canary = 12345.0f;
  // Room for the 16000 frames asked for, 64000 floats, and 64 more to reveal a write beyond the
  // request. The fill value lies far outside the range of the tones, so an untouched float is
  // recognisable.
  std::vector<float> buffer(64000 + 64, canary);
  EXPECT_EQ(mavu_reference_read(reference.get(), buffer.data(), 16000), 8000);
  EXPECT_NE(buffer[0], canary);
  // One second at 8000 Hz is 8000 frames, so everything from float 32000 on must be untouched,
  // including the part of the request that could not be filled.
  for (size_t i = 8000 * 4; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], canary) << i;
  EXPECT_EQ(mavu_reference_read(reference.get(), buffer.data(), 16000), 0);
}

TEST(ReferenceDecoder, RefusesARateTheResamplerCannotReach) {
  std::string path = writeFlac("ref-rate.flac", 4, 44100, 4410);
  // The limit concerns the ratio between the rates: going up from 44100 to 100000000 is refused,
  // while going down to 1000 below is accepted.
  EXPECT_EQ(mavu_reference_open(path.c_str(), 100000000), nullptr);
  ReferencePtr slow(mavu_reference_open(path.c_str(), 1000));
  EXPECT_TRUE(slow);
}

TEST(ReferenceDecoder, DamagedDataIsAnErrorAfterTheReadableFrames) {
  std::string path = karaoke_test::writeTruncatedFlac("ref-cut.flac", 44100, 44100);
  ReferencePtr reference(mavu_reference_open(path.c_str(), 8000));
  ASSERT_TRUE(reference);
  ReferenceRun run = readReference(reference.get(), 1000);
  // The frames before the damage are delivered first; only then does a read return -1, which keeps
  // a cut file distinct from one that simply ended.
  EXPECT_EQ(run.last, -1);
  EXPECT_GT(run.samples.size(), 0u);
}

TEST(ReferenceDecoder, ReadsAFileWithoutStatedLengthToItsEnd) {
  std::string path = karaoke_test::writeUnknownLengthFlac("ref-nolength.flac", 44100, 4410);
  ReferencePtr reference(mavu_reference_open(path.c_str(), 0));
  ASSERT_TRUE(reference);
  ReferenceRun run = readReference(reference.get(), 1000);
  EXPECT_EQ(run.last, 0);
  // Exact, with no frame of tolerance, because at the file's own rate nothing is resampled.
  EXPECT_EQ(run.samples.size() / 4, 4410u);
}

}  // namespace
