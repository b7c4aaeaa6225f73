// The personal ordering over a track list and the listening state.
#include <QJsonObject>

#include <algorithm>
#include <cmath>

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

namespace {

// The ordering as the formula reads, with nothing kept between calls.
QHash<QString, double> plainScores(const QList<QJsonObject>& tracks,
                                   const QHash<QString, MavuListeningWeights>& state) {
  QHash<QString, QStringList> features;
  QHash<QString, double> count, positive, negative;
  double k = 0, pt = 0, nt = 0;
  for (const QJsonObject& track : tracks) {
    const QString id = track.value("id").toString();
    const MavuListeningWeights w = state.value(id);
    const int p = std::min(w.finished, 5) + (w.favorite ? 4 : 0);
    const int n = std::min(w.skipped, 5);
    QStringList own;
    for (const char* key : {"artist", "genre", "album"}) {
      const QString text = track.value(key).toString().trimmed().toLower();
      if (!text.isEmpty()) own.append(QString(key) + ":" + text);
    }
    features[id] = own;
    for (const QString& f : own) {
      count[f] += 1;
      positive[f] += p;
      negative[f] += n;
      k += 1;
      pt += p;
      nt += n;
    }
  }
  QHash<QString, double> out;
  for (auto it = features.cbegin(); it != features.cend(); ++it) {
    const MavuListeningWeights w = state.value(it.key());
    double score =
        (w.favorite ? 3 : 0) + 0.65 * std::min(w.finished, 5) - 0.65 * std::min(w.skipped, 5);
    for (const QString& f : it.value()) {
      const double a = 5 * count[f] / k;
      score += std::log(((positive[f] + a) / (pt + 5)) / ((negative[f] + a) / (nt + 5)));
    }
    out[it.key()] = score;
  }
  return out;
}

QJsonObject song(const QString& id, const QString& artist, const QString& genre) {
  return {{"id", id}, {"artist", artist}, {"genre", genre}};
}

}  // namespace

// Lists made again from the last one read (a merge, a copy with a track
// changed, inserted or dropped, a list with nothing in common, many more
// features) score as if read afresh.
TEST(MusicSmartScores, ListsMadeFromTheLastOneScoreAsIfReadAfresh) {
  const QHash<QString, MavuListeningWeights> state{
      {"A", {true, 2, 0}}, {"C", {false, 0, 3}}, {"D", {false, 4, 1}}, {"E", {true, 0, 0}}};
  QList<QJsonObject> many;
  for (int i = 0; i < 300; ++i) {
    many.append(song(QString::number(i), QStringLiteral("Артист %1").arg(i), "Rock"));
  }
  const QList<QJsonObject> base{song("A", "X", "Rock"), song("B", "X", "Pop"),
                                song("C", "Y", "Rock")};
  QList<QJsonObject> copy = base;
  copy.detach();
  QList<QJsonObject> changed = base;
  changed[1] = song("B", "Y", "Pop");
  QList<QJsonObject> inserted = base;
  inserted.insert(1, song("D", " y ", "jazz"));
  QList<QJsonObject> dropped = inserted;
  dropped.removeFirst();
  QList<QJsonObject> repeated = dropped;
  repeated.append(song("B", "Z", "Pop"));
  const QList<QJsonObject> other{song("E", "Q", "Folk"), song("F", "Q", "")};
  // Long lists are read in bands on the thread pool: texts in several
  // spellings, missing keys, ids met twice, and a list sharing only its
  // first stretch with the one before.
  QList<QJsonObject> large;
  for (int i = 0; i < 5000; ++i) {
    QJsonObject track = song(i % 9 == 0 ? QStringLiteral("A") : QStringLiteral("L%1").arg(i),
                             i % 4 == 0 ? QStringLiteral(" АРТИСТ %1").arg(i % 97)
                                        : QStringLiteral("Артист %1").arg(i % 97),
                             i % 3 == 0 ? QString() : QStringLiteral("Жанр %1").arg(i % 11));
    if (i % 7) track.insert("album", QStringLiteral("Альбом %1").arg(i % 301));
    if (i % 13 == 0) track.remove("artist");
    large.append(track);
  }
  QList<QJsonObject> largeOther;
  for (int i = 0; i < 4000; ++i) {
    largeOther.append(song(i % 5 == 0 ? QStringLiteral("C") : QStringLiteral("M%1").arg(i),
                           QStringLiteral("Новый %1").arg(i % 53), QStringLiteral("jazz")));
  }
  QList<QJsonObject> largeTail = large.mid(0, 2000) + largeOther;
  const QList<QList<QJsonObject>> sequence{base, copy,  changed,    inserted,  dropped,  repeated,
                                           many, base,  other,      many,      inserted, repeated,
                                           copy, large, largeOther, largeTail, large};
  for (qsizetype step = 0; step < sequence.size(); ++step) {
    SCOPED_TRACE(step);
    const QList<QJsonObject>& tracks = sequence.at(step);
    const MavuSmartScores scores = scoresOf(tracks, state);
    const QHash<QString, double> plain = plainScores(tracks, state);
    ASSERT_EQ(scores.ids.size(), plain.size());
    for (const QString& id : scores.ids) {
      EXPECT_NEAR(scores.of(id), plain.value(id), 1e-9) << id.toStdString();
    }
  }
}
