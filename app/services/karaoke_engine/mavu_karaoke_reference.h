// The song's reference pitch curve (one pitch per 50 ms slot of the vocal
// stem, decoded at 8000 Hz on a worker) and the live guide that compares the
// singer with its steady notes.
#pragma once

#include <QFuture>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

class MavuKaraokeLibrary;

// What a worker hands back: the curve, or the failure to rethrow on the
// caller's thread (QFuture carries only QException types itself).
struct MavuKaraokeReferenceOutcome {
  QList<float> curve;
  std::exception_ptr failure;
};
using MavuKaraokeReferenceRun = QFuture<MavuKaraokeReferenceOutcome>;

// The whole analysis, synchronous: MavuStateError "Не удалось прочитать
// вокал" when the file does not open, "Ошибка чтения вокальной дорожки" on
// a decoding error; the loader's error when the library cannot be bound.
QList<float> mavuAnalyzeKaraokeReference(MavuKaraokeLibrary& library, const QString& path);

// The analysis on a worker of its own.
MavuKaraokeReferenceRun mavuStartKaraokeReference(MavuKaraokeLibrary& library, QString path);

// The curve of a finished run, or its failure thrown.
QList<float> mavuKaraokeReferenceCurve(const MavuKaraokeReferenceRun& run);

// One per take, UI thread: a smoothed deviation from the song's note where
// it holds steady for four slots, forgiving another octave once five frames
// agree on it.
class MavuKaraokePitchGuide {
 public:
  explicit MavuKaraokePitchGuide(QList<float> reference) : _reference(std::move(reference)) {}

  void update(int slot, double pitch);
  // Semitones, positive when the voice is higher; none without a target.
  const std::optional<double>& deviation() const { return _deviation; }
  const std::optional<int>& octave() const { return _octave; }

 private:
  std::optional<double> stableTarget(int slot) const;

  QList<float> _reference;
  std::optional<int> _candidate;
  int _votes = 0;
  std::optional<int> _octave;
  std::optional<double> _lastTarget;
  std::optional<double> _deviation;
};
