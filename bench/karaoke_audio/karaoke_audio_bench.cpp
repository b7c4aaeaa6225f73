// Cost of the karaoke mixer's audio callback per 15 ms period as a share of
// one core, and speed of decoding a four-minute track (for playback and for
// the reference pitch curve) against real time.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "karaoke_decoder.h"
#include "karaoke_device.h"
#include "karaoke_mixer.h"
#include "karaoke_stream.h"
#include "mavu_karaoke_audio.h"

namespace {

constexpr int kTrackRate = 48000;
constexpr double kTrackSeconds = 240.0;
constexpr double kPeriodSeconds = double(int(KARAOKE_PERIOD_FRAMES)) / int(KARAOKE_DEVICE_RATE);

std::string g_track;  // a four-minute four-channel FLAC at 48 kHz

// Tones with a little noise, so FLAC has something to code.
void writeTrack(const std::string& path) {
  SF_INFO info{};
  info.channels = 4;
  info.samplerate = kTrackRate;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) std::abort();
  const auto frames = static_cast<int64_t>(kTrackSeconds * kTrackRate);
  std::vector<float> block(8192 * 4);
  uint32_t noise = 12345;
  for (int64_t start = 0; start < frames; start += 8192) {
    int64_t count = std::min<int64_t>(8192, frames - start);
    for (int64_t i = 0; i < count; ++i) {
      double t = double(start + i) / kTrackRate;
      for (int c = 0; c < 4; ++c) {
        noise = noise * 1664525u + 1013904223u;
        double n = (double(noise >> 8) / double(1u << 24) - 0.5) * 0.02;
        block[i * 4 + c] = float(0.4 * std::sin(2 * M_PI * (220.0 + 110.0 * c) * t) + n);
      }
    }
    sf_writef_float(file, block.data(), count);
  }
  sf_close(file);
}

// The callback over frames already in memory: the mixing arithmetic alone.
struct LoopSource {
  std::vector<float> frames = std::vector<float>(44100 * 4, 0.25f);
  uint64_t position = 0;
  static int seek(void* context, uint64_t frame) {
    static_cast<LoopSource*>(context)->position = frame % 44100;
    return 0;
  }
  static uint32_t read(void* context, float* out, uint32_t count, karaoke_source_state* state) {
    auto* self = static_cast<LoopSource*>(context);
    *state = KARAOKE_SOURCE_OK;
    for (uint32_t i = 0; i < count; ++i) {
      const float* f = &self->frames[((self->position + i) % 44100) * 4];
      std::copy(f, f + 4, out + i * 4);
    }
    self->position += count;
    return count;
  }
};
constexpr karaoke_source_ops kLoopOps = {&LoopSource::seek, &LoopSource::read};

// Percentage of one core the callback takes: its time per period over the period.
double corePercent(double seconds, benchmark::IterationCount periods) {
  return periods ? 100.0 * seconds / (double(periods) * kPeriodSeconds) : 0.0;
}

void BM_MixPeriodFromMemory(benchmark::State& state) {
  LoopSource source;
  karaoke_mixer* mixer = karaoke_mixer_create({&kLoopOps, &source}, UINT64_MAX / 2);
  std::vector<float> out(KARAOKE_PERIOD_FRAMES * 2);
  int64_t n = 0;
  auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // Keep a ramp running most of the time: the dearer path.
    if (n++ % 8 == 0) karaoke_mixer_set_vocal(mixer, (n / 8) % 2 ? 0.0f : 1.0f);
    std::fill(out.begin(), out.end(), 0.0f);
    karaoke_mixer_render(mixer, out.data(), KARAOKE_PERIOD_FRAMES);
    karaoke_clip(out.data(), KARAOKE_PERIOD_FRAMES * 2);
    benchmark::DoNotOptimize(out.data());
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  state.counters["core_pct"] = corePercent(seconds, state.iterations());
  karaoke_mixer_close(mixer);
}
BENCHMARK(BM_MixPeriodFromMemory);

// The callback as it runs in playback: reading the decode-ahead ring that a
// worker fills from the 48 kHz file. Only full periods are timed.
void BM_MixPeriodFromStream(benchmark::State& state) {
  karaoke_stream* stream =
      karaoke_stream_create(karaoke_decoder_open(g_track.c_str(), KARAOKE_DEVICE_RATE), 16384);
  karaoke_mixer* mixer = karaoke_mixer_create(karaoke_stream_source(stream), UINT64_MAX / 2);
  std::vector<float> out(KARAOKE_PERIOD_FRAMES * 2);
  constexpr int kPeriodsPerFill = 20;  // 13220 frames: fits the ring
  int64_t n = 0;
  double timed = 0;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // let the worker refill
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPeriodsPerFill; ++i) {
      if (n++ % 8 == 0) karaoke_mixer_set_vocal(mixer, (n / 8) % 2 ? 0.0f : 1.0f);
      std::fill(out.begin(), out.end(), 0.0f);
      karaoke_mixer_render(mixer, out.data(), KARAOKE_PERIOD_FRAMES);
      karaoke_clip(out.data(), KARAOKE_PERIOD_FRAMES * 2);
      benchmark::DoNotOptimize(out.data());
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timed += seconds;
    state.SetIterationTime(seconds / kPeriodsPerFill);
  }
  state.counters["core_pct"] = corePercent(timed, state.iterations() * kPeriodsPerFill);
  karaoke_mixer_close(mixer);
  karaoke_stream_destroy(stream);
}
BENCHMARK(BM_MixPeriodFromStream)->UseManualTime()->Iterations(2000);

// Whole-track decode at the given rate; reports how many times faster than real time.
void decodeTrack(benchmark::State& state, uint32_t rate, uint32_t block) {
  std::vector<float> buffer(size_t(block) * 4);
  for (auto _ : state) {
    mavu_reference* reference = mavu_reference_open(g_track.c_str(), rate);
    if (!reference) {
      state.SkipWithError("cannot open the track");
      return;
    }
    int64_t frames = 0;
    int32_t got;
    while ((got = mavu_reference_read(reference, buffer.data(), block)) > 0) frames += got;
    mavu_reference_close(reference);
    benchmark::DoNotOptimize(frames);
  }
  state.counters["x_realtime"] =
      benchmark::Counter(double(state.iterations()) * kTrackSeconds, benchmark::Counter::kIsRate);
}

// As the reference pitch curve reads it: 8000 Hz, 16000 frames per read.
void BM_ReferenceDecode4Min(benchmark::State& state) { decodeTrack(state, 8000, 16000); }
BENCHMARK(BM_ReferenceDecode4Min)->Unit(benchmark::kMillisecond)->UseRealTime();

// The playback worker's decoding and resampling to 44100 Hz.
void BM_PlaybackDecode4Min(benchmark::State& state) { decodeTrack(state, 44100, 1024); }
BENCHMARK(BM_PlaybackDecode4Min)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  char folder[] = "/tmp/mavu-karaoke-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  g_track = std::string(folder) + "/stems.flac";
  writeTrack(g_track);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  unlink(g_track.c_str());
  rmdir(folder);
  return 0;
}
