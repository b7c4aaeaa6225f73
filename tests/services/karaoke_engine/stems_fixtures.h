// Stems files for the karaoke suites, written with libsndfile at test time:
// four channels, accompaniment and vocal each a function of time.
#pragma once

#include <QString>

#include <functional>

namespace karaoke_stems {

using Signal = std::function<float(double seconds)>;

// A four-channel FLAC: channels 1–2 `accompaniment`, channels 3–4 `vocal`.
QString writeStems(const QString& path, int rate, qint64 frames, const Signal& vocal,
                   const Signal& accompaniment = {});

// A sine of `hz` at `amplitude`.
Signal sine(double hz, double amplitude = 0.5);

}  // namespace karaoke_stems
