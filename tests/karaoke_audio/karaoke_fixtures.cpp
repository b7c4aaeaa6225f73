/*
 * Generates the audio files that the karaoke suites open, both sound ones and deliberately damaged
 * ones. Sound files are synthesised as sine tones and encoded through libsndfile. The damaged
 * variants first write a sound FLAC under a derived name, read it back as bytes, alter those and
 * store the result under the requested name. Every file lands in the scratch folder, where a
 * repeated name replaces the earlier file.
 */
#include "karaoke_fixtures.h"

#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "support/test_paths.h"

namespace karaoke_test {

namespace {

std::string writeAudio(const std::string& name, int format, int channels, int rate,
                       int64_t frames) {
  std::string path = scratchPath(name);
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = rate;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // No handle exists after a failed open, so the error text is asked for with a null one.
  if (!file) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
  std::vector<float> block(4096 * static_cast<size_t>(channels));
  // Frames go out in blocks of 4096 with a shorter last one: 4410 frames make 4096 and 314. Zero
  // frames skip the loop and leave a file without audio.
  for (int64_t start = 0; start < frames; start += 4096) {
    int64_t count = std::min<int64_t>(4096, frames - start);
    for (int64_t i = 0; i < count; ++i) {
      for (int c = 0; c < channels; ++c) {
        // Time counts from the start of the file, not of the block, so the sine runs on unbroken
        // across block borders.
        double t = static_cast<double>(start + i) / rate;
        block[i * channels + c] =
            static_cast<float>(kToneAmplitude * std::sin(2 * M_PI * kToneHz[c % 4] * t));
      }
    }
    sf_writef_float(file, block.data(), count);
  }
  sf_close(file);
  return path;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

std::string scratchPath(const std::string& name) {
  return mavu::test::scratchDir().toStdString() + "/" + name;
}

std::string writeFlac(const std::string& name, int channels, int rate, int64_t frames) {
  return writeAudio(name, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, channels, rate, frames);
}

std::string writeTruncatedFlac(const std::string& name, int rate, int64_t frames) {
  std::string whole = readAll(writeFlac(name + ".whole.flac", 4, rate, frames));
  // The header sits at the front of the file, so cutting off the second half removes only audio
  // data.
  return writeBytes(name, whole.substr(0, whole.size() / 2));
}

std::string writeUnknownLengthFlac(const std::string& name, int rate, int64_t frames) {
  std::string bytes = readAll(writeFlac(name + ".known.flac", 4, rate, frames));
  // "fLaC", the 4-byte block header, then STREAMINFO: the 36-bit total sample
  // count starts in the low nibble of byte 21. Zero means "not known".
  bytes[21] = static_cast<char>(bytes[21] & 0xF0);
  // Bytes 22 to 25 hold the other 32 bits of the count. The high nibble of byte 21 belongs to the
  // sample size and is kept above.
  for (int i = 22; i < 26; ++i) bytes[i] = 0;
  return writeBytes(name, bytes);
}

std::string writeWav(const std::string& name, int rate, int64_t frames) {
  return writeAudio(name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4, rate, frames);
}

std::string writeBytes(const std::string& name, const std::string& bytes) {
  std::string path = scratchPath(name);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before its path is returned.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

}  // namespace karaoke_test
