#include "services/music/mavu_smart_scores.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "services/gateway/mavu_json.h"

namespace {

constexpr double kFavoriteBonus = 3.0;
constexpr double kPerListen = 0.65;
constexpr int kListenCap = 5;
constexpr double kPrior = 5.0;
constexpr int kFavoriteWeight = 4;
constexpr int kKeys = 3;

struct FeatureTotals {
  double positive = 0;
  double negative = 0;
  double term = 0;  // the feature's log ratio, once the totals are known
};

// A track's features as places in the totals: at most one per key.
struct Features {
  std::array<int, kKeys> ids{};
  int size = 0;
};

// The features of one key. Catalogues repeat the same few texts, so the raw
// text is looked up first and only a new one is trimmed and lower-cased.
class FeatureTable {
 public:
  // The feature's place in `totals`, -1 for an empty text.
  int place(const QString& raw, QList<FeatureTotals>& totals) {
    const auto known = _byRaw.constFind(raw);
    if (known != _byRaw.cend()) return *known;
    const QString text = raw.trimmed().toLower();
    int at = -1;
    if (!text.isEmpty()) {
      auto found = _byText.constFind(text);
      if (found == _byText.cend()) {
        found = _byText.insert(text, int(totals.size()));
        totals.append(FeatureTotals{});
      }
      at = *found;
    }
    _byRaw.insert(raw, at);
    return at;
  }

 private:
  QHash<QString, int> _byRaw;
  QHash<QString, int> _byText;
};

QString textOf(const QJsonValue& value) {
  return value.isString() ? value.toString() : mavuValueText(value);
}

// What the scores need of a track list apart from the listening state: the
// ids in first-occurrence order, each occurrence's features and the feature
// counts. Reading them is most of the work, and callers score one list again
// after every change of the listening state, so the last list read is kept.
struct ParsedList {
  // Shares the caller's list: while held, its data cannot be freed and its
  // address reused, so an equal address means the same, unchanged list.
  QList<QJsonObject> list;
  QList<QString> trackIds;  // each track's id
  QList<QString> ids;
  QHash<QString, qsizetype> places;
  QList<qsizetype> occurrences;  // the place of each track's id
  QList<Features> features;      // each track's features
  QList<Features> lastFeatures;  // each id's, from its last occurrence
  QList<int> featureCounts;
  double featureCount = 0;
  // The features met so far; a later list goes on numbering from them, so
  // the tracks it shares with this one keep their features as read.
  std::array<FeatureTable, kKeys> tables;
  int featureTotal = 0;
};

// Features unused by the list may stay in the tables; they are dropped once
// they outnumber the used ones, and the list is read whole again.
constexpr int kSpareFeatures = 2;
constexpr qsizetype kTrialTracks = 64;

std::shared_ptr<const ParsedList> parse(const QList<QJsonObject>& tracks,
                                        const ParsedList* previous) {
  static const std::array<QLatin1String, kKeys> keys{
      QLatin1String("artist"), QLatin1String("genre"), QLatin1String("album")};
  auto out = std::make_shared<ParsedList>();
  out->list = tracks;
  const qsizetype size = tracks.size();
  out->trackIds.reserve(size);
  out->features.reserve(size);
  QList<FeatureTotals> totals;
  if (previous) {
    out->tables = previous->tables;
    totals.resize(previous->featureTotal);
  }
  // A track equal to the one at its place in the previous list keeps what
  // was read of it: a list made again (a merge, a copy) shares most of its
  // track objects, whose comparison is then a pointer's.
  // Lists with nothing in common stop being compared after a first stretch.
  qsizetype shared = previous ? std::min(previous->list.size(), size) : 0;
  qsizetype reused = 0;
  for (qsizetype i = 0; i < size; ++i) {
    const QJsonObject& track = tracks.at(i);
    if (i < shared && previous->list.at(i) == track) {
      out->trackIds.append(previous->trackIds.at(i));
      out->features.append(previous->features.at(i));
      ++reused;
      continue;
    }
    if (reused == 0 && i >= kTrialTracks) shared = 0;
    out->trackIds.append(textOf(track.value(QLatin1String("id"))));
    Features own;
    for (int k = 0; k < kKeys; ++k) {
      const QJsonValue raw = track.value(keys[k]);
      if (raw.isUndefined() || raw.isNull()) continue;
      const int feature = out->tables[k].place(textOf(raw), totals);
      if (feature >= 0) own.ids[own.size++] = feature;
    }
    out->features.append(own);
  }
  out->featureTotal = int(totals.size());

  out->ids.reserve(size);
  out->places.reserve(size);
  out->occurrences.reserve(size);
  out->lastFeatures.reserve(size);
  out->featureCounts.resize(out->featureTotal, 0);
  for (qsizetype i = 0; i < size; ++i) {
    const QString& id = out->trackIds.at(i);
    auto place = out->places.constFind(id);
    if (place == out->places.cend()) {
      place = out->places.insert(id, out->ids.size());
      out->ids.append(id);
      out->lastFeatures.append(Features{});
    }
    const Features& own = out->features.at(i);
    out->occurrences.append(*place);
    // A repeated id keeps the features of its last occurrence.
    out->lastFeatures[*place] = own;
    out->featureCount += own.size;
    for (int f = 0; f < own.size; ++f) ++out->featureCounts[own.ids[f]];
  }
  return out;
}

std::shared_ptr<const ParsedList> parsed(const QList<QJsonObject>& tracks) {
  thread_local std::shared_ptr<const ParsedList> last;
  if (!last || last->list.constData() != tracks.constData() || last->list.size() != tracks.size()) {
    const ParsedList* previous = last.get();
    if (previous) {
      const auto used = std::count_if(previous->featureCounts.cbegin(),
                                      previous->featureCounts.cend(), [](int n) { return n > 0; });
      if (previous->featureTotal > kSpareFeatures * std::max<qsizetype>(used, 64)) {
        previous = nullptr;
      }
    }
    last = parse(tracks, previous);
  }
  return last;
}

}  // namespace

MavuSmartScores mavuSmartScores(
    const QList<QJsonObject>& tracks,
    const std::function<MavuListeningWeights(const QString&)>& weights) {
  MavuSmartScores result;
  if (tracks.isEmpty()) return result;
  const std::shared_ptr<const ParsedList> list = parsed(tracks);
  result.ids = list->ids;
  result.places = list->places;
  QList<MavuListeningWeights> weight;
  weight.reserve(list->ids.size());
  for (const QString& id : std::as_const(list->ids)) weight.append(weights(id));

  // First pass: every track adds its weights to its features.
  QList<FeatureTotals> totals(list->featureCounts.size());
  double positiveTotal = 0;
  double negativeTotal = 0;
  for (qsizetype i = 0; i < list->occurrences.size(); ++i) {
    const MavuListeningWeights& own = weight.at(list->occurrences.at(i));
    const Features& features = list->features.at(i);
    const int positive = std::min(own.finished, kListenCap) + (own.favorite ? kFavoriteWeight : 0);
    const int negative = std::min(own.skipped, kListenCap);
    for (int f = 0; f < features.size; ++f) {
      FeatureTotals& total = totals[features.ids[f]];
      total.positive += positive;
      total.negative += negative;
    }
    positiveTotal += double(positive) * features.size;
    negativeTotal += double(negative) * features.size;
  }

  // Each feature's term once, then one sum per id.
  for (qsizetype f = 0; f < totals.size(); ++f) {
    FeatureTotals& total = totals[f];
    const double prior = kPrior * list->featureCounts.at(f) / list->featureCount;
    total.term = std::log(((total.positive + prior) / (positiveTotal + kPrior)) /
                          ((total.negative + prior) / (negativeTotal + kPrior)));
  }
  result.values.reserve(list->ids.size());
  for (qsizetype place = 0; place < list->ids.size(); ++place) {
    const MavuListeningWeights& own = weight.at(place);
    double score = (own.favorite ? kFavoriteBonus : 0.0) +
                   kPerListen * std::min(own.finished, kListenCap) -
                   kPerListen * std::min(own.skipped, kListenCap);
    const Features& features = list->lastFeatures.at(place);
    for (int f = 0; f < features.size; ++f) score += totals.at(features.ids[f]).term;
    result.values.append(score);
  }
  return result;
}
