// Track files for the karaoke suites, written with libsndfile at test time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace karaoke_test {

// A library handle closed by its close function when it goes out of scope.
template <typename T, void (*Close)(T*)>
struct Closer {
  void operator()(T* handle) const { Close(handle); }
};
template <typename T, void (*Close)(T*)>
using Owned = std::unique_ptr<T, Closer<T, Close>>;

// Tone of each of the four track channels: accompaniment left/right, vocal left/right.
inline constexpr double kToneHz[4] = {220.0, 330.0, 440.0, 550.0};
inline constexpr double kToneAmplitude = 0.5;

// A FLAC file of `channels` channels at `rate` holding `frames` frames of
// channel c's tone kToneHz[c % 4]; the path inside the suite's scratch folder.
std::string writeFlac(const std::string& name, int channels, int rate, int64_t frames);

// A four-channel track cut to half its bytes: the header still states all
// `frames` frames, the data holds fewer.
std::string writeTruncatedFlac(const std::string& name, int rate, int64_t frames);

// A four-channel FLAC whose header gives no total length.
std::string writeUnknownLengthFlac(const std::string& name, int rate, int64_t frames);

// A four-channel WAV file (readable audio, but not FLAC).
std::string writeWav(const std::string& name, int rate, int64_t frames);

// Any bytes under a name.
std::string writeBytes(const std::string& name, const std::string& bytes);

std::string scratchPath(const std::string& name);

}  // namespace karaoke_test
