// Scoring a take against the reference curve, and the phrases' advice.
#include <gtest/gtest.h>

#include "services/karaoke/mavu_karaoke_result.h"

namespace {

// A voice that follows `reference` shifted by `delay` slots and `offset` semitones.
QHash<int, double> follow(const QList<float>& reference, int delay, double offset) {
  // A slot without a key means silence: unvoiced reference slots (0) are skipped, so the voice is
  // quiet wherever the song is. With a delay the last keys pass the end of the reference, for
  // example slots 200 and 201 for 200 slots and a delay of 2.
  QHash<int, double> pitches;
  for (int m = 0; m < reference.size(); ++m) {
    if (reference[m] > 0) pitches.insert(m + delay, reference[m] + offset);
  }
  return pitches;
}

// A staircase from 60 to 64 that climbs one semitone every ten slots and drops back to 60 at slot
// 50. Because the pitch keeps changing, a wrong time shift costs accuracy, which a flat curve
// could not show.
QList<float> melody(int slots) {
  QList<float> curve;
  for (int i = 0; i < slots; ++i) curve.append(60.0f + static_cast<float>((i / 10) % 5));
  return curve;
}

}  // namespace

TEST(KaraokeScore, RoundsHalvesAwayFromZero) {
  // The expected values fit 100 × first × √second: 0.9 × √0.81 gives 81, 1 × √0.25 gives 50, and
  // 12.5 rounds up to 13.
  EXPECT_EQ(MavuKaraokeResult::score(0.9, 0.81), 81);
  EXPECT_EQ(MavuKaraokeResult::score(1, 0.25), 50);
  EXPECT_EQ(MavuKaraokeResult::score(0.125, 1), 13);
  // The sign of the deviation does not matter: 0.35 semitones off is still a full fit, 0.85 flat
  // counts half and 2 counts nothing.
  EXPECT_DOUBLE_EQ(MavuKaraokeResult::pitchFit(0.35), 1);
  EXPECT_DOUBLE_EQ(MavuKaraokeResult::pitchFit(-0.85), 0.5);
  EXPECT_DOUBLE_EQ(MavuKaraokeResult::pitchFit(2), 0);
}

TEST(KaraokeCompare, NeedsTwentyVoicedSlotsAndSixteenCompared) {
  QList<float> reference(40, 0.0f);
  for (int i = 0; i < 19; ++i) reference[i] = 60;
  // All 19 voiced slots are sung perfectly, so only the shortage of voiced reference slots can
  // refuse the result. The range of 2000 ms is the 40 slots at 50 ms each.
  EXPECT_FALSE(MavuKaraokeResult::compare(reference, follow(reference, 0, 0), 0, 2000, {}));
  reference[19] = 60;
  EXPECT_TRUE(MavuKaraokeResult::compare(reference, follow(reference, 0, 0), 0, 2000, {}));
  // The reference now has its 20 voiced slots, so this part tests the other limit alone: 15 sung
  // slots are refused, 16 are enough.
  QHash<int, double> fifteen;
  for (int i = 0; i < 15; ++i) fifteen.insert(i, 60);
  EXPECT_FALSE(MavuKaraokeResult::compare(reference, fifteen, 0, 2000, {}));
  fifteen.insert(15, 60);
  EXPECT_TRUE(MavuKaraokeResult::compare(reference, fifteen, 0, 2000, {}));
}

TEST(KaraokeCompare, ForgivesAnOctaveAndASmallDelay) {
  const QList<float> reference = melody(200);
  const auto low = MavuKaraokeResult::compare(reference, follow(reference, 0, -12), 0, 10000, {});
  ASSERT_TRUE(low);
  EXPECT_EQ(low->accuracy, 100);
  EXPECT_EQ(low->coverage, 100);
  EXPECT_EQ(low->overall, 100);
  // The returned curve is already folded into the reference's octave, so a voice 12 semitones
  // lower comes back equal to the reference.
  EXPECT_EQ(low->sung, reference);

  // 100 ms late: two slots.
  const auto late = MavuKaraokeResult::compare(reference, follow(reference, 2, 0), 0, 10000, {});
  ASSERT_TRUE(late);
  EXPECT_EQ(late->accuracy, 100);
  // The sung curve is moved back onto the reference's slots. The last two are left out of the
  // check, as their voice lies at slots 200 and 201, past the 10000 ms range. The range itself is
  // reported unshifted.
  EXPECT_EQ(late->sung.mid(0, 198), reference.mid(0, 198));
  EXPECT_EQ(late->startMs, 0);
  EXPECT_EQ(late->endMs(), 10000);
}

TEST(KaraokeCompare, EqualSumsGoToMoreComparedSlotsThenTheSmallerShift) {
  // A steady note: every shift fits fully; the voice has one slot more at shift 1.
  QList<float> reference(40, 0.0f);
  // Shift 0 would compare only slots 1 to 29, which is 29 of the 30 voiced ones, so a coverage of
  // 100 shows that shift 1 was taken.
  for (int i = 0; i < 30; ++i) reference[i] = 60;
  QHash<int, double> voice;
  for (int i = 1; i < 31; ++i) voice.insert(i, 60);
  const auto result = MavuKaraokeResult::compare(reference, voice, 0, 2000, {});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->coverage, 100);  // shift 1 compares all 30
  // Every shift compares 30 slots with a full fit: the smallest shift wins.
  QHash<int, double> even;
  // The voice rises by 0.01 per slot up to 60.32, within the 0.35 that still fits fully, so shifts
  // 0 to 3 tie. The slope reveals the choice: the first sung slot is 60.00 at shift 0 but 60.01 at
  // shift 1.
  for (int i = 0; i < 33; ++i) even.insert(i, 60 + 0.01 * i);
  const auto tied = MavuKaraokeResult::compare(reference, even, 0, 2000, {});
  ASSERT_TRUE(tied);
  EXPECT_FLOAT_EQ(tied->sung[0], 60.0f);
}

TEST(KaraokePhrases, ExcerptsBridgeShortPausesAndStopAt160Slots) {
  QList<float> reference(200, 62.0f);
  const QList<float> sung = reference;
  auto phrases = MavuKaraokeResult::phrases(reference, sung, 0, {});
  ASSERT_EQ(phrases.size(), 2);
  // With no lyric lines the curve is cut into excerpts: 200 voiced slots become 8 s and the
  // remaining 2 s, neither with a text.
  EXPECT_EQ(phrases[0].endMs - phrases[0].startMs, 160 * 50);
  EXPECT_EQ(phrases[1].endMs - phrases[1].startMs, 40 * 50);
  EXPECT_EQ(phrases[0].text, std::nullopt);

  QList<float> bridged(70, 62.0f);
  // A pause of 650 ms is bridged, one of 700 ms splits. After the split 30 and 26 voiced slots
  // remain, both enough for a phrase of their own.
  for (int i = 30; i < 43; ++i) bridged[i] = 0;  // 13 unvoiced slots
  EXPECT_EQ(MavuKaraokeResult::phrases(bridged, bridged, 0, {}).size(), 1);
  bridged[43] = 0;  // 14
  EXPECT_EQ(MavuKaraokeResult::phrases(bridged, bridged, 0, {}).size(), 2);
}

TEST(KaraokePhrases, AdviceByCoverageDirectionAndAccuracy) {
  struct Case {
    const char* name;
    int sungSlots;
    double offset;
    MavuKaraokeHint hint;
  };
  // Coverage is judged before pitch: 27 of 40 slots (67.5 %) is a miss although every sung slot is
  // exact, while 28 (70 %) passes. An offset of 0.3 stays within the full fit, 0.6 does not.
  const QList<Case> cases = {{"27 of 40", 27, 0, MavuKaraokeHint::missed},
                             {"28 of 40", 28, 0, MavuKaraokeHint::onPitch},
                             {"sharp", 40, 0.6, MavuKaraokeHint::high},
                             {"flat", 40, -0.6, MavuKaraokeHint::low},
                             {"slightly sharp", 40, 0.3, MavuKaraokeHint::onPitch}};
  const QList<float> reference(40, 60.0f);
  for (const Case& c : cases) {
    QList<float> sung(40, 0.0f);
    for (int i = 0; i < c.sungSlots; ++i) sung[i] = static_cast<float>(60 + c.offset);
    const QList<MavuLyricLine> lines = {MavuLyricLine("Куплет", 0, 2000)};
    const auto phrases = MavuKaraokeResult::phrases(reference, sung, 0, lines);
    ASSERT_EQ(phrases.size(), 1) << c.name;
    EXPECT_EQ(phrases[0].hint, c.hint) << c.name;
    EXPECT_EQ(phrases[0].text, "Куплет") << c.name;
  }
  // Wandering: neither direction dominates, the fit is too low.
  QList<float> wandering(40, 0.0f);
  // The deviations of +1 and -1 cancel out, so neither high nor low applies although each slot is
  // a whole semitone off.
  for (int i = 0; i < 40; ++i) wandering[i] = i % 2 ? 61.0f : 59.0f;
  EXPECT_EQ(MavuKaraokeResult::phrases(reference, wandering, 0, {})[0].hint,
            MavuKaraokeHint::melody);
}

TEST(KaraokePhrases, ALineWithTooFewVoicedSlotsFallsIntoTheNextGap) {
  // Slots 0 to 18 belong to the first line and 40 to 79 to the second. The curve ends at 5000 ms,
  // long before the third line begins.
  QList<float> reference(100, 0.0f);
  for (int i = 0; i < 19; ++i) reference[i] = 60;
  for (int i = 40; i < 80; ++i) reference[i] = 60;
  const QList<MavuLyricLine> lines = {MavuLyricLine("мало", 0, 1000),
                                      MavuLyricLine("хватит", 2000, 4000),
                                      MavuLyricLine("вне", 900000, 901000)};
  const auto phrases = MavuKaraokeResult::phrases(reference, reference, 0, lines);
  // The first line's 19 slots are too few even as an excerpt; the third lies outside.
  ASSERT_EQ(phrases.size(), 1);
  EXPECT_EQ(phrases[0].text, "хватит");
  EXPECT_EQ(phrases[0].startMs, 2000);
  EXPECT_EQ(phrases[0].endMs, 4000);
}
