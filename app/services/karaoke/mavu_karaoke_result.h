// The score of a practice take: the voice aligned with the song's reference
// curve (a delay of up to 150 ms and another octave forgiven), two metrics,
// the aligned curves for the chart and one piece of advice per phrase.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

#include "services/karaoke/mavu_lyric_line.h"

enum class MavuKaraokeHint { missed, high, low, melody, onPitch };

struct MavuKaraokePhrase {
  int startMs = 0;
  int endMs = 0;
  std::optional<QString> text;
  int score = 0;
  MavuKaraokeHint hint = MavuKaraokeHint::missed;
  bool operator==(const MavuKaraokePhrase&) const = default;
};

class MavuKaraokeResult {
 public:
  static constexpr int kMinVoiced = 20;
  static constexpr int kMaxShift = 3;
  static constexpr int kMinCompared = 15;
  static constexpr double kTolerance = 0.35;

  // None when the range holds too little to score.
  static std::optional<MavuKaraokeResult> compare(const QList<float>& reference,
                                                  const QHash<int, double>& pitches, int startMs,
                                                  int endMs, const QList<MavuLyricLine>& lines);
  // round(100 × accuracy × √coverage), halves away from zero.
  static int score(double accuracy, double coverage);
  // 1 within 0.35 semitone, falling to 0 at 1.35.
  static double pitchFit(double deviation);
  static QList<MavuKaraokePhrase> phrases(const QList<float>& reference, const QList<float>& sung,
                                          int firstSlot, const QList<MavuLyricLine>& lines);

  int accuracy = 0;
  int coverage = 0;
  int overall = 0;
  int startMs = 0;
  QList<float> reference;
  QList<float> sung;
  QList<MavuKaraokePhrase> phraseList;

  int durationMs() const { return static_cast<int>(reference.size()) * 50; }
  int endMs() const { return startMs + durationMs(); }
};
