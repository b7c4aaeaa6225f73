/*
 * Scores a sung take against the song's reference pitch curve, both laid out in 50 ms slots with
 * pitches in semitones. compare() tries a range of delays and octave shifts, keeps the pair that
 * fits best and derives accuracy, coverage and the overall score from it. It then hands the
 * aligned curves to phrases(), which cuts them along the lyric lines and fills the stretches
 * between with excerpts. A value of 0 marks a slot without voice throughout, and sections with too
 * few voiced slots give no result.
 */
#include "services/karaoke/mavu_karaoke_result.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {

constexpr int kSlotMs = 50;
// Both limits are in slots: an excerpt spans at most 8 s and bridges silences of up to 650 ms.
constexpr int kMaxExcerpt = 160;
constexpr int kMaxGap = 13;

std::optional<double> voicedPitch(const QHash<int, double>& pitches, int slot) {
  const auto found = pitches.constFind(slot);
  if (found == pitches.constEnd() || !std::isfinite(*found) || *found <= 0) return std::nullopt;
  return *found;
}

// Nearest whole number of octaves: 11 semitones above gives 1, leaving a remainder of -1, while 5
// above gives 0.
int octaveClass(double difference) { return static_cast<int>(std::round(difference / 12)); }

// The phrase over parts [s, t), none with fewer than 20 voiced slots.
std::optional<MavuKaraokePhrase> describe(const QList<float>& reference, const QList<float>& sung,
                                          int firstSlot, int s, int t,
                                          std::optional<QString> text) {
  int voiced = 0;
  int heard = 0;
  int high = 0;
  int low = 0;
  double fitSum = 0;
  for (int i = s; i < t; ++i) {
    if (reference[i] <= 0) continue;
    ++voiced;
    if (sung[i] == 0) continue;
    ++heard;
    const double d = static_cast<double>(sung[i]) - reference[i];
    fitSum += MavuKaraokeResult::pitchFit(d);
    if (d > 0.5) ++high;
    if (d < -0.5) ++low;
  }
  if (voiced < MavuKaraokeResult::kMinVoiced) return std::nullopt;
  const double accuracy = heard == 0 ? 0 : fitSum / heard;
  const double coverage = static_cast<double>(heard) / voiced;
  MavuKaraokeHint hint = MavuKaraokeHint::melody;
  // The order matters: missed singing outranks pitch hints. A direction needs 30% of the heard
  // slots and more than twice the opposite count. With 20 heard, 8 high and 3 low give "high"; 8
  // high and 4 low do not.
  if (coverage < 0.7) {
    hint = MavuKaraokeHint::missed;
  } else if (high >= 0.3 * heard && high > 2 * low) {
    hint = MavuKaraokeHint::high;
  } else if (low >= 0.3 * heard && low > 2 * high) {
    hint = MavuKaraokeHint::low;
  } else if (accuracy >= 0.85) {
    hint = MavuKaraokeHint::onPitch;
  }
  return MavuKaraokePhrase{.startMs = (s + firstSlot) * kSlotMs,
                           .endMs = (t + firstSlot) * kSlotMs,
                           .text = std::move(text),
                           .score = MavuKaraokeResult::score(accuracy, coverage),
                           .hint = hint};
}

}  // namespace

int MavuKaraokeResult::score(double accuracy, double coverage) {
  // The square root softens the penalty for unsung slots: accuracy 0.8 with coverage 0.25 gives
  // 40, not 20.
  return static_cast<int>(std::round(100 * accuracy * std::sqrt(coverage)));
}

double MavuKaraokeResult::pitchFit(double deviation) {
  // Full marks within the tolerance, then a straight fall to 0 one semitone beyond it.
  return 1 - std::clamp(std::abs(deviation) - kTolerance, 0.0, 1.0);
}

std::optional<MavuKaraokeResult> MavuKaraokeResult::compare(const QList<float>& reference,
                                                            const QHash<int, double>& pitches,
                                                            int startMs, int endMs,
                                                            const QList<MavuLyricLine>& lines) {
  const int length = static_cast<int>(reference.size());
  // Rounds down to whole slots and keeps a <= e within the curve: 1234 ms is slot 24. An end
  // before the start gives an empty range and so no result.
  const int a = std::clamp(startMs / kSlotMs, 0, length);
  const int e = std::clamp(endMs / kSlotMs, a, length);
  int voiced = 0;
  for (int m = a; m < e; ++m) voiced += reference[m] > 0 ? 1 : 0;
  if (voiced < kMinVoiced) return std::nullopt;

  std::optional<int> bestShift;
  int bestOctave = 0;
  // Below any possible sum, so a delay whose fit is 0 can still be chosen.
  double bestSum = -1;
  int bestCompared = 0;
  for (int k = 0; k <= kMaxShift; ++k) {
    // Classes in the order first met, with their sums and counts.
    std::vector<int> order;
    std::map<int, std::pair<double, int>> classes;
    int compared = 0;
    for (int m = a; m < e; ++m) {
      const float r = reference[m];
      if (r <= 0) continue;
      // The singer is looked up k slots after the reference, so just late singing is compensated,
      // never early.
      const std::optional<double> s = voicedPitch(pitches, m + k);
      if (!s) continue;
      const int o = octaveClass(*s - r);
      auto [entry, added] = classes.try_emplace(o, 0.0, 0);
      if (added) order.push_back(o);
      entry->second.first += pitchFit(*s - r - 12.0 * o);
      entry->second.second += 1;
      ++compared;
    }
    if (compared <= kMinCompared) continue;
    int octave = order.front();
    for (const int o : order) {
      const auto& [sum, count] = classes.at(o);
      const auto& [best, bestCount] = classes.at(octave);
      // On equal sums the octave with more slots wins, then the one met first.
      if (sum > best || (sum == best && count > bestCount)) octave = o;
    }
    const double sum = classes.at(octave).first;
    // Equal sums go to the delay with more compared slots; if those match too, the smaller delay
    // stays.
    if (sum > bestSum || (sum == bestSum && compared > bestCompared)) {
      bestShift = k;
      bestOctave = octave;
      bestSum = sum;
      bestCompared = compared;
    }
  }
  if (!bestShift) return std::nullopt;

  MavuKaraokeResult result;
  const int n = e - a;
  result.reference = reference.mid(a, n);
  result.sung = QList<float>(n, 0.0f);
  for (int l = 0; l < n; ++l) {
    if (result.reference[l] <= 0) continue;
    if (const std::optional<double> s = voicedPitch(pitches, a + l + *bestShift)) {
      // Moves the singing into the reference's octave: sung 52 against 64 is class -1 and is
      // stored as 64.
      result.sung[l] = static_cast<float>(*s - 12.0 * bestOctave);
    }
  }
  // Divides by the compared slots of all octaves, so notes outside the chosen octave count as
  // misses. With 125 voiced, 100 compared and a sum of 72, accuracy is 0.72, coverage 0.8 and the
  // overall score 64.
  const double accuracy = bestSum / bestCompared;
  const double coverage = static_cast<double>(bestCompared) / voiced;
  result.accuracy = static_cast<int>(std::round(accuracy * 100));
  result.coverage = static_cast<int>(std::round(coverage * 100));
  result.overall = score(accuracy, coverage);
  result.startMs = a * kSlotMs;
  result.phraseList = phrases(result.reference, result.sung, a, lines);
  return result;
}

QList<MavuKaraokePhrase> MavuKaraokeResult::phrases(const QList<float>& reference,
                                                    const QList<float>& sung, int firstSlot,
                                                    const QList<MavuLyricLine>& lines) {
  const int n = static_cast<int>(reference.size());
  QList<MavuKaraokePhrase> list;
  // Here b is one past the last voiced slot, so j - b counts the silent slots since. A silence of
  // 13 is bridged, one of 14 ends the excerpt.
  const auto addExcerpts = [&](int i, int end) {
    while (i < end) {
      if (reference[i] <= 0) {
        ++i;
        continue;
      }
      int b = i + 1;
      for (int j = b; j < std::min(end, i + kMaxExcerpt) && j - b <= kMaxGap; ++j) {
        if (reference[j] > 0) b = j + 1;
      }
      if (auto p = describe(reference, sung, firstSlot, i, b, std::nullopt)) list.append(*p);
      i = b;
    }
  };
  int c = 0;
  for (const MavuLyricLine& line : lines) {
    const auto slotOf = [&](qint64 ms) { return static_cast<int>(ms / kSlotMs) - firstSlot; };
    // Starting no earlier than c keeps overlapping lines from counting a slot twice; lines outside
    // the take shrink to nothing.
    const int s = std::clamp(slotOf(line.start()), c, n);
    const int t = std::clamp(slotOf(line.end()), s, n);
    if (auto p = describe(reference, sung, firstSlot, s, t, line.text())) {
      // Excerpts before the line go in first, keeping the list in time order. A line that gives no
      // phrase leaves c alone, so its slots pass to the next excerpts.
      addExcerpts(c, s);
      list.append(*p);
      c = t;
    }
  }
  addExcerpts(c, n);
  return list;
}
