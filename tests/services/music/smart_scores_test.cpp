// The personal ordering over a track list and the listening state.
#include <QJsonObject>

#include <gtest/gtest.h>

#include "services/music/mavu_smart_scores.h"

namespace {

MavuSmartScores scoresOf(const QList<QJsonObject>& tracks,
                         const QHash<QString, MavuListeningWeights>& state) {
  return mavuSmartScores(tracks, [&](const QString& id) { return state.value(id); });
}

}  // namespace

TEST(MusicSmartScores, WorkedExample) {
  const QList<QJsonObject> tracks{{{"id", "A"}, {"artist", "X"}, {"genre", "Rock"}},
                                  {{"id", "B"}, {"artist", "X"}, {"genre", "Pop"}},
                                  {{"id", "C"}, {"artist", "Y"}, {"genre", "Rock"}}};
  const MavuSmartScores scores = scoresOf(tracks, {{"A", {true, 2, 0}}, {"C", {false, 0, 3}}});
  EXPECT_EQ(scores.ids, (QList<QString>{"A", "B", "C"}));
  EXPECT_NEAR(scores.of("A"), 5.4519, 1e-4);
  EXPECT_NEAR(scores.of("B"), 0.6554, 1e-4);
  EXPECT_NEAR(scores.of("C"), -3.8503, 1e-4);
}

TEST(MusicSmartScores, BaseScoresWithoutFeaturesAndCappedListens) {
  EXPECT_TRUE(scoresOf({}, {}).ids.isEmpty());
  const MavuSmartScores scores = scoresOf({{{"id", "A"}}, {{"id", "B"}}, {{"id", 7}}},
                                          {{"A", {true, 0, 0}}, {"B", {false, 10, 1}}});
  EXPECT_DOUBLE_EQ(scores.of("A"), 3.0);
  EXPECT_DOUBLE_EQ(scores.of("B"), 0.65 * 5 - 0.65);
  EXPECT_TRUE(scores.contains("7"));
  EXPECT_DOUBLE_EQ(scores.of("missing"), 0.0);
}

TEST(MusicSmartScores, CaseAndBlanksDoNotSplitAFeature) {
  const QHash<QString, MavuListeningWeights> state{{"A", {false, 0, 4}}};
  const MavuSmartScores folded = scoresOf({{{"id", "A"}, {"genre", "Rock"}},
                                           {{"id", "B"}, {"genre", " rock"}},
                                           {{"id", "C"}, {"genre", "Pop"}}},
                                          state);
  const MavuSmartScores same = scoresOf({{{"id", "A"}, {"genre", "rock"}},
                                         {{"id", "B"}, {"genre", "rock"}},
                                         {{"id", "C"}, {"genre", "pop"}}},
                                        state);
  EXPECT_DOUBLE_EQ(folded.of("B"), same.of("B"));
  EXPECT_LT(folded.of("B"), 0.0);
}
