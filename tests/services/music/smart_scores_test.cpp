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

// The list's reading is kept for the next call with the same list: a changed
// listening state, a changed list and a repeated id are all seen.
TEST(MusicSmartScores, TheSameListScoresAgainWithItsNewStateAndAChangedListIsReadAgain) {
  QList<QJsonObject> tracks{{{"id", "A"}, {"artist", "X"}, {"genre", "Rock"}},
                            {{"id", "B"}, {"artist", "X"}, {"genre", "Pop"}},
                            {{"id", "C"}, {"artist", "Y"}, {"genre", "Rock"}}};
  const MavuSmartScores before = scoresOf(tracks, {});
  EXPECT_DOUBLE_EQ(before.of("A"), 0.0);
  const MavuSmartScores example = scoresOf(tracks, {{"A", {true, 2, 0}}, {"C", {false, 0, 3}}});
  EXPECT_NEAR(example.of("A"), 5.4519, 1e-4);
  EXPECT_NEAR(example.of("C"), -3.8503, 1e-4);

  // Changed in place: B takes Y's artist, and scores as a list read afresh.
  const MavuSmartScores unchanged = scoresOf(tracks, {{"C", {false, 0, 3}}});
  tracks[1]["artist"] = "Y";
  const QList<QJsonObject> fresh{{{"id", "A"}, {"artist", "X"}, {"genre", "Rock"}},
                                 {{"id", "B"}, {"artist", "Y"}, {"genre", "Pop"}},
                                 {{"id", "C"}, {"artist", "Y"}, {"genre", "Rock"}}};
  const MavuSmartScores changed = scoresOf(tracks, {{"C", {false, 0, 3}}});
  const MavuSmartScores expected = scoresOf(fresh, {{"C", {false, 0, 3}}});
  for (const QString id : {"A", "B", "C"})
    EXPECT_DOUBLE_EQ(changed.of(id), expected.of(id)) << id.toStdString();
  EXPECT_LT(changed.of("B"), unchanged.of("B"));

  // A repeated id keeps its first place and its last features.
  tracks.append({{"id", "A"}, {"artist", "Y"}});
  const MavuSmartScores repeated = scoresOf(tracks, {{"C", {false, 0, 3}}});
  EXPECT_EQ(repeated.ids, (QList<QString>{"A", "B", "C"}));
  EXPECT_LT(repeated.of("A"), changed.of("A"));
}
