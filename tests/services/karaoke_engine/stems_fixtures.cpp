/*
 * Samples two functions of time into a 16-bit four-channel FLAC, one block after another, so that
 * a test knows exactly what each stem holds. Each signal is called with seconds from the file's
 * start and its value goes to both channels of its pair.
 */
#include "stems_fixtures.h"

#include <QFile>

#include <sndfile.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace karaoke_stems {

QString writeStems(const QString& path, int rate, qint64 frames, const Signal& vocal,
                   const Signal& accompaniment) {
  SF_INFO info{};
  info.channels = 4;
  info.samplerate = rate;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  const QByteArray native = QFile::encodeName(path);
  SNDFILE* file = sf_open(native.constData(), SFM_WRITE, &info);
  if (!file) throw std::runtime_error(std::string("cannot write stems: ") + sf_strerror(nullptr));
  std::vector<float> block(4096 * 4);
  for (qint64 start = 0; start < frames; start += 4096) {
    // The last block may be short: 10000 frames are written as 4096, 4096 and 1808.
    const qint64 count = std::min<qint64>(4096, frames - start);
    for (qint64 i = 0; i < count; ++i) {
      const double t = static_cast<double>(start + i) / rate;
      // Calling an empty std::function throws, so a signal left out becomes silence.
      const float a = accompaniment ? accompaniment(t) : 0.0f;
      const float v = vocal ? vocal(t) : 0.0f;
      block[i * 4 + 0] = a;
      block[i * 4 + 1] = a;
      block[i * 4 + 2] = v;
      block[i * 4 + 3] = v;
    }
    sf_writef_float(file, block.data(), count);
  }
  sf_close(file);
  return path;
}

Signal sine(double hz, double amplitude) {
  return [hz, amplitude](double t) {
    return static_cast<float>(amplitude * std::sin(2 * M_PI * hz * t));
  };
}

}  // namespace karaoke_stems
