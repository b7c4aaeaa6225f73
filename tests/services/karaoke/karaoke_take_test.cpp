// The voice take: chunks placed on the song's time line, pending samples,
// resynchronisation, the lead-in of a retried phrase and position jumps.
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

#include "services/karaoke/mavu_karaoke_take.h"

namespace {

// `ms` of a 16 kHz sine at `hz` as 16-bit little-endian PCM.
QByteArray tone(double hz, int ms, double amplitude = 0.5, int offsetSamples = 0) {
  const int samples = ms * 16;
  QByteArray pcm(samples * 2, Qt::Uninitialized);
  for (int i = 0; i < samples; ++i) {
    const double t = (i + offsetSamples) / 16000.0;
    qToLittleEndian<qint16>(static_cast<qint16>(amplitude * 32767 * std::sin(2 * M_PI * hz * t)),
                            pcm.data() + 2 * i);
  }
  return pcm;
}

MavuKaraokeTake take(std::optional<MavuKaraokePhrase> phrase = std::nullopt) {
  return MavuKaraokeTake("id", "title", QList<float>(4000, 57.0f), {}, phrase, nullptr);
}

}  // namespace

TEST(KaraokeTake, PlacesFramesOnTheSongsTimeLine) {
  MavuKaraokeTake t = take();
  t.start(1000);
  // 100 ms ending at 1100: two frames, at 1025 ms (slot 20) and 1075 ms (slot 21).
  EXPECT_TRUE(t.add(tone(220, 100), 1100));
  EXPECT_EQ(t.pitches().keys().size(), 2);
  EXPECT_NEAR(t.pitches().value(20), 57.0, 0.05);
  EXPECT_NEAR(t.pitches().value(21), 57.0, 0.05);
  EXPECT_GT(t.levels().last(), 0.5);
  EXPECT_EQ(t.levels().size(), MavuKaraokeTake::kLevels);
}

TEST(KaraokeTake, OddSamplesWaitForTheirPairAndAJumpResynchronises) {
  MavuKaraokeTake t = take();
  t.start(0);
  // 799 samples: 399 frame samples and one pending; the next chunk's first
  // sample completes the frame.
  QByteArray first = tone(220, 50).left(799 * 2);
  EXPECT_FALSE(t.add(first, 50));
  EXPECT_TRUE(t.add(tone(220, 1, 0.5, 799).left(2), 50));
  // An odd byte is ignored; a chunk 121 ms away from the position drops the partial frame.
  MavuKaraokeTake u = take();
  u.start(0);
  EXPECT_FALSE(u.add(tone(220, 25) + QByteArray(1, '\x7f'), 25));
  EXPECT_FALSE(u.add(tone(220, 25), 25 + 25 + 121));
  EXPECT_TRUE(u.pitches().isEmpty());
}

TEST(KaraokeTake, TheLeadInOfARetriedPhraseLeavesNoPitches) {
  MavuKaraokeTake t = take(MavuKaraokePhrase{
      .startMs = 60000, .endMs = 62000, .text = std::nullopt, .score = 0, .hint = {}});
  t.start(58200);
  for (int at = 58250; at <= 60000; at += 50) t.add(tone(220, 50), at);
  for (const int slot : t.pitches().keys()) EXPECT_GE(slot, 1200);
  EXPECT_TRUE(t.pitches().isEmpty());
  EXPECT_GT(t.levels().last(), 0);
}

TEST(KaraokeTake, RefusesPositionsThatJump) {
  MavuKaraokeTake t = take();
  t.start(10000);
  EXPECT_FALSE(t.advance(10000 - 101));
  EXPECT_TRUE(t.advance(10000 - 100));
  EXPECT_FALSE(t.advance(9900 + 351 + 5));  // no wall time has passed
  EXPECT_FALSE(t.pitchDeviation());         // no microphone yet
}
