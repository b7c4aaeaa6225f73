// The personal ordering over a track list and the listening state.
#include <QJsonObject>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "services/music/mavu_smart_scores.h"

namespace {

// Checks the personal scoring of a track list against hand-worked values, a plain second
// implementation of the formula and recorded figures. Each test hands a list and a map of
// listening weights to scoresOf, which looks weights up by id and yields default weights for an id
// the map lacks. Readings of a list may be kept between calls, so the order in which lists are
// scored is part of what the later tests check. plainScores keeps nothing between calls and serves
// as the reference for edited and long lists, while ScoreCase holds the inputs for the recorded
// figures.
MavuSmartScores scoresOf(const QList<QJsonObject>& tracks,
                         const QHash<QString, MavuListeningWeights>& state) {
  return mavuSmartScores(tracks, [&](const QString& id) { return state.value(id); });
}

}  // namespace

// A gets 3 for the favourite and 2 * 0.65 for its listens, then the logs of its features: artist X
// adds 1.0907 and Rock 0.0611, which makes 5.4519. B has no state of its own and still scores
// 1.0907 for X minus 0.4353 for Pop, so it gains from A's artist.
TEST(MusicSmartScores, WorkedExample) {
  const QList<QJsonObject> tracks{{{"id", "A"}, {"artist", "X"}, {"genre", "Rock"}},
                                  {{"id", "B"}, {"artist", "X"}, {"genre", "Pop"}},
                                  {{"id", "C"}, {"artist", "Y"}, {"genre", "Rock"}}};
  // The weights read favourite, finished, skipped. B is left out on purpose of the map and so goes
  // in with default weights.
  const MavuSmartScores scores = scoresOf(tracks, {{"A", {true, 2, 0}}, {"C", {false, 0, 3}}});
  EXPECT_EQ(scores.ids(), (QList<QString>{"A", "B", "C"}));
  EXPECT_NEAR(scores.of("A"), 5.4519, 1e-4);
  EXPECT_NEAR(scores.of("B"), 0.6554, 1e-4);
  EXPECT_NEAR(scores.of("C"), -3.8503, 1e-4);
}

// Without artist, genre or album there are no feature logs, so only the base part is left and
// nothing is divided by a feature count of zero.
TEST(MusicSmartScores, BaseScoresWithoutFeaturesAndCappedListens) {
  EXPECT_TRUE(scoresOf({}, {}).ids().isEmpty());
  const MavuSmartScores scores = scoresOf({{{"id", "A"}}, {{"id", "B"}}, {{"id", 7}}},
                                          {{"A", {true, 0, 0}}, {"B", {false, 10, 1}}});
  EXPECT_DOUBLE_EQ(scores.of("A"), 3.0);
  // Ten finished listens count as five: 3.25 minus 0.65 for one skip gives 2.6.
  EXPECT_DOUBLE_EQ(scores.of("B"), 0.65 * 5 - 0.65);
  // A numeric id is found under its text form, so 7 in the list answers to "7".
  EXPECT_TRUE(scores.contains("7"));
  EXPECT_DOUBLE_EQ(scores.of("missing"), 0.0);
}

// Only A has state, four skips, and B can fall below zero only through the genre they share. With
// Rock and " rock" as one feature, B scores ln(0.8182), about -0.20; as two features B would get
// ln(1.8), about +0.59, so the sign check catches a split.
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
  // With no listening at all, positive and negative shares are equal for each feature, so each log
  // is ln 1 and the score is exactly 0.
  const MavuSmartScores before = scoresOf(tracks, {});
  EXPECT_DOUBLE_EQ(before.of("A"), 0.0);
  // The same list object is scored again with only the state changed; a kept reading may supply
  // the features but not the earlier scores.
  const MavuSmartScores example = scoresOf(tracks, {{"A", {true, 2, 0}}, {"C", {false, 0, 3}}});
  EXPECT_NEAR(example.of("A"), 5.4519, 1e-4);
  EXPECT_NEAR(example.of("C"), -3.8503, 1e-4);

  // Changed in place: B takes Y's artist, and scores as a list read afresh.
  const MavuSmartScores unchanged = scoresOf(tracks, {{"C", {false, 0, 3}}});
  // The edit goes into the list object that was just scored, so recognising a list by the object
  // alone would return B's old artist.
  tracks[1]["artist"] = "Y";
  const QList<QJsonObject> fresh{{{"id", "A"}, {"artist", "X"}, {"genre", "Rock"}},
                                 {{"id", "B"}, {"artist", "Y"}, {"genre", "Pop"}},
                                 {{"id", "C"}, {"artist", "Y"}, {"genre", "Rock"}}};
  const MavuSmartScores changed = scoresOf(tracks, {{"C", {false, 0, 3}}});
  const MavuSmartScores expected = scoresOf(fresh, {{"C", {false, 0, 3}}});
  for (const QString id : {"A", "B", "C"})
    EXPECT_DOUBLE_EQ(changed.of(id), expected.of(id)) << id.toStdString();
  // Artist Y carries C's three skips, so B drops from about 1.58 (two logs of 2.2) to about 0.55
  // when it moves from X to Y.
  EXPECT_LT(changed.of("B"), unchanged.of("B"));

  // A repeated id keeps its first place and its last features.
  tracks.append({{"id", "A"}, {"artist", "Y"}});
  // By the plain formula A is now scored by artist Y alone, about -0.09 instead of 0.55. Its
  // earlier X and Rock still count in the totals, since those are gathered per list entry and not
  // per id.
  const MavuSmartScores repeated = scoresOf(tracks, {{"C", {false, 0, 3}}});
  EXPECT_EQ(repeated.ids(), (QList<QString>{"A", "B", "C"}));
  EXPECT_LT(repeated.of("A"), changed.of("A"));
}

namespace {

// The ordering as the formula reads, with nothing kept between calls.
QHash<QString, double> plainScores(const QList<QJsonObject>& tracks,
                                   const QHash<QString, MavuListeningWeights>& state) {
  // Keyed by id, so a repeated id ends up with one score, while the sums below grow with each
  // entry.
  QHash<QString, QStringList> features;
  QHash<QString, double> count, positive, negative;
  // k counts feature occurrences over the list; pt and nt add a track's weight once for each of
  // its features, so a track with three features weighs three times as much as a track with one.
  double k = 0, pt = 0, nt = 0;
  for (const QJsonObject& track : tracks) {
    // Only text is read here: a numeric id would become an empty string. Lists compared with this
    // function therefore need text ids and text features.
    const QString id = track.value("id").toString();
    const MavuListeningWeights w = state.value(id);
    // A favourite is worth 4 listens in the feature sums but 3 points in the track's own base
    // score below; the two numbers are separate and must not be merged.
    const int p = std::min(w.finished, 5) + (w.favorite ? 4 : 0);
    const int n = std::min(w.skipped, 5);
    QStringList own;
    for (const char* key : {"artist", "genre", "album"}) {
      const QString text = track.value(key).toString().trimmed().toLower();
      // The key prefix keeps an artist and a genre of the same name apart as two features.
      if (!text.isEmpty()) own.append(QString(key) + ":" + text);
    }
    // Assignment replaces the features of an earlier entry with the same id, while the counts
    // below keep what that entry added.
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
      // The five smoothing units are split among features by how often they occur, so the values
      // of a add up to 5, matching the +5 in both denominators. A feature seen here was counted at
      // least once, so k and a are above zero and the log stays finite.
      const double a = 5 * count[f] / k;
      score += std::log(((positive[f] + a) / (pt + 5)) / ((negative[f] + a) / (nt + 5)));
    }
    out[it.key()] = score;
  }
  return out;
}

// An empty artist or genre is stored as a key with blank text, which yields no feature, the same
// as a missing key.
QJsonObject song(const QString& id, const QString& artist, const QString& genre) {
  return {{"id", id}, {"artist", artist}, {"genre", genre}};
}

}  // namespace

// Lists made again from the last one read (a merge, a copy with a track
// changed, inserted or dropped, a list with nothing in common, many more
// features) score as if read afresh.
TEST(MusicSmartScores, ListsMadeFromTheLastOneScoreAsIfReadAfresh) {
  // D and E have weights but are absent from base, so inserting D or switching to the E and F list
  // brings new listening totals as well as new features.
  const QHash<QString, MavuListeningWeights> state{
      {"A", {true, 2, 0}}, {"C", {false, 0, 3}}, {"D", {false, 4, 1}}, {"E", {true, 0, 0}}};
  QList<QJsonObject> many;
  // These ids are plain numbers with no entry in the state, so their scores are all 0; after this
  // list, leftover sums from a smaller one would show at once.
  for (int i = 0; i < 300; ++i) {
    many.append(song(QString::number(i), QStringLiteral("Артист %1").arg(i), "Rock"));
  }
  const QList<QJsonObject> base{song("A", "X", "Rock"), song("B", "X", "Pop"),
                                song("C", "Y", "Rock")};
  QList<QJsonObject> copy = base;
  // Assignment only shares the storage; detaching gives equal content at another address, so a
  // comparison by address alone cannot recognise it.
  copy.detach();
  QList<QJsonObject> changed = base;
  changed[1] = song("B", "Y", "Pop");
  QList<QJsonObject> inserted = base;
  // " y " must join the feature of C's artist Y, and " jazz" has no counterpart in base, so one
  // insertion both extends a feature and adds one.
  inserted.insert(1, song("D", " y ", "jazz"));
  QList<QJsonObject> dropped = inserted;
  dropped.removeFirst();
  QList<QJsonObject> repeated = dropped;
  // B appears twice, with artist Y and then Z: it is scored by Z, but its first entry still counts
  // for Y.
  repeated.append(song("B", "Z", "Pop"));
  const QList<QJsonObject> other{song("E", "Q", "Folk"), song("F", "Q", "")};
  // Long lists are read in bands on the thread pool: texts in several
  // spellings, missing keys, ids met twice, and a list sharing only its
  // first stretch with the one before.
  QList<QJsonObject> large;
  for (int i = 0; i < 5000; ++i) {
    // Every ninth entry has the id A, 556 in total, so its weights are added from places spread
    // over the whole list and its final features come from the last of them, at 4995.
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
  // The first 2000 tracks equal those of large and the remaining 4000 come from largeOther.
  QList<QJsonObject> largeTail = large.mid(0, 2000) + largeOther;
  // The order matters, since each list is scored right after its neighbour. The last entry follows
  // largeTail and shares just its first 2000 tracks, and base comes back after many with far fewer
  // features.
  const QList<QList<QJsonObject>> sequence{base, copy,  changed,    inserted,  dropped,  repeated,
                                           many, base,  other,      many,      inserted, repeated,
                                           copy, large, largeOther, largeTail, large};
  for (qsizetype step = 0; step < sequence.size(); ++step) {
    SCOPED_TRACE(step);
    const QList<QJsonObject>& tracks = sequence.at(step);
    const MavuSmartScores scores = scoresOf(tracks, state);
    const QHash<QString, double> plain = plainScores(tracks, state);
    // The plain map has one entry per distinct id, so a repeated id listed twice would fail here
    // before the scores are compared.
    ASSERT_EQ(scores.ids().size(), plain.size());
    for (const QString& id : scores.ids()) {
      // The tolerance leaves room for the logs being added in another order; the recorded test
      // below is the strict one.
      EXPECT_NEAR(scores.of(id), plain.value(id), 1e-9) << id.toStdString();
    }
  }
}

namespace {

struct ScoreCase {
  const char* what;
  QList<QJsonObject> tracks;
  QHash<QString, MavuListeningWeights> state;
};

// A catalogue shaped like a real one: few artists, genres and albums, shared
// by many tracks, each with its own listening state.
ScoreCase catalogueCase(const char* what, int size, int offset) {
  // The offset shifts the ids and the remainders together, so two catalogues of one size differ in
  // content but share some ids only if their ranges overlap; 0 to 2999 and 5001 to 8000 do not.
  ScoreCase out{what, {}, {}};
  for (int n = offset; n < offset + size; ++n) {
    // Ids are hexadecimal text: the second catalogue starts at 5001, which is "1389".
    const QString id = QString::number(n, 16);
    QJsonObject track{{"id", id},
                      {"artist", QStringLiteral("Артист %1").arg(n % 7)},
                      {"genre", QStringLiteral("Жанр %1").arg(n % 3)}};
    if (n % 4) track.insert("album", QStringLiteral("Альбом %1").arg(n % 11));
    out.tracks.append(track);
    // The remainders tie state to features: the artist with n % 7 == 0 is a favourite throughout,
    // and the genre with n % 3 == 0 is never skipped. That gives the features clearly different
    // scores.
    out.state.insert(id, MavuListeningWeights{n % 7 == 0, n % 5, n % 3});
  }
  return out;
}

// The order must match the recorded table, which is read by the same index. In the second case the
// numeric album 12 counts as a feature: it makes k 9, and track 9 gets ln(6.825) = 1.9206 from
// Rock, where 8 features would give 1.6398.
QList<ScoreCase> scoreCases() {
  return {
      {"worked example",
       {song("A", "X", "Rock"), song("B", "X", "Pop"), song("C", "Y", "Rock")},
       {{"A", {true, 2, 0}}, {"C", {false, 0, 3}}}},
      {"spellings, numbers and gaps",
       {{{"id", 7}, {"artist", " Лес "}, {"genre", "ROCK"}, {"album", "Тишь"}},
        {{"id", "8"}, {"artist", "лес"}, {"genre", ""}, {"album", 12}},
        {{"id", "9"}, {"genre", "rock "}, {"album", QJsonValue::Null}},
        {{"id", "10"}, {"artist", "Поле"}},
        {{"id", "8"}, {"artist", "Поле"}, {"genre", "Jazz"}}},
       {{"7", {true, 9, 0}}, {"8", {false, 1, 6}}, {"10", {false, 0, 2}}}},
      catalogueCase("catalogue", 3000, 0),
      catalogueCase("another catalogue", 3000, 5001),
  };
}

}  // namespace

// Scores as this ordering gave them: reading the list in other ways (bands on
// the pool, kept readings) must not change a single one. A long catalogue is
// checked by its first scores and two sums over all of them.
TEST(MusicSmartScores, ScoresStayAsRecorded) {
  // The figures depend on the exact inputs in scoreCases, so a change to a case there needs new
  // figures here.
  const struct {
    QList<std::pair<QString, double>> first;
    qsizetype size;
    double sum;
    double spread;  // |score| weighted by place, so a swap shows
  } recorded[] = {
      {{{"A", 5.4518570472932488}, {"B", 0.65542016097935818}, {"C", -3.85025555969685}},
       3,
       2.257021648575757,
       18.313464048342517},
      {{{"7", 11.037974580742489},
        {"8", -5.7943502826984004},
        {"9", 1.9205923410710233},
        {"10", -2.9337025344337313}},
       4,
       4.2305141046813803,
       40.123262307087288},
      {{{"0", 11.255971683851641},
        {"1", -0.25008431739609099},
        {"2", -0.94395388444604222},
        {"3", 9.1106579084616843},
        {"4", 1.6988141730061643},
        {"5", -2.2473505426106395},
        {"6", 7.800835303741521},
        {"7", 4.4935155179711694}},
       3000,
       9670.4294326739691,
       82572.390136645219},
      {{{"1389", 7.8135142575558465},
        {"138a", 0.40490858811584202},
        {"138b", -0.2853046387626883},
        {"138c", 9.7571479698832864},
        {"138d", 3.1975661609226758},
        {"138e", -1.5899147626079473},
        {"138f", 8.4625735062856826},
        {"1390", 1.0472345640139393}},
       3000,
       9667.5519928409485,
       82540.010327056909},
  };
  const QList<ScoreCase> cases = scoreCases();
  // Stops the test before the loop could index past the recorded rows.
  ASSERT_EQ(cases.size(), std::size(recorded));
  // Twice over: read afresh, then each after the other case was read.
  for (int round = 0; round < 2; ++round) {
    for (qsizetype c = 0; c < cases.size(); ++c) {
      SCOPED_TRACE(cases[c].what);
      const MavuSmartScores scores = scoresOf(cases[c].tracks, cases[c].state);
      // The loops below index ids and values by place, so a wrong size has to end the test here.
      ASSERT_EQ(scores.ids().size(), recorded[c].size);
      for (qsizetype i = 0; i < recorded[c].first.size(); ++i) {
        EXPECT_EQ(scores.ids()[i], recorded[c].first[i].first);
        // Ids and values run in parallel, in order of first appearance. The comparison allows only
        // a few units in the last place, so even a changed order of additions may show.
        EXPECT_DOUBLE_EQ(scores.values()[i], recorded[c].first[i].second) << i;
      }
      double sum = 0, spread = 0;
      for (qsizetype i = 0; i < scores.ids().size(); ++i) {
        sum += scores.values()[i];
        // Weights run from 1 to 13 and start over. In the worked example 5.4519 * 1 + 0.6554 * 2 +
        // 3.8503 * 3 gives 18.3135; the absolute value keeps negative scores from cancelling
        // positive ones.
        spread += std::abs(scores.values()[i]) * double(i % 13 + 1);
      }
      EXPECT_DOUBLE_EQ(sum, recorded[c].sum);
      EXPECT_DOUBLE_EQ(spread, recorded[c].spread);
    }
  }
}
