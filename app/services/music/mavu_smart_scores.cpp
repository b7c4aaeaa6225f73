#include "services/music/mavu_smart_scores.h"

#include <array>
#include <cmath>

#include "services/gateway/mavu_json.h"

namespace {

constexpr double kFavoriteBonus = 3.0;
constexpr double kPerListen = 0.65;
constexpr int kListenCap = 5;
constexpr double kPrior = 5.0;
constexpr int kFavoriteWeight = 4;
constexpr int kKeys = 3;

struct FeatureTotals {
  int count = 0;
  double positive = 0;
  double negative = 0;
  double term = 0;  // the feature's log ratio, once the totals are known
};

// A track's features as places in the totals: at most one per key.
struct Features {
  std::array<int, kKeys> ids{};
  int size = 0;
};

struct Known {
  MavuListeningWeights weight;
  Features features;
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

}  // namespace

MavuSmartScores mavuSmartScores(
    const QList<QJsonObject>& tracks,
    const std::function<MavuListeningWeights(const QString&)>& weights) {
  static const std::array<QLatin1String, kKeys> keys{
      QLatin1String("artist"), QLatin1String("genre"), QLatin1String("album")};
  MavuSmartScores result;
  QList<Known> known;
  std::array<FeatureTable, kKeys> tables;
  QList<FeatureTotals> totals;
  result.ids.reserve(tracks.size());
  result.places.reserve(tracks.size());
  known.reserve(tracks.size());
  double featureCount = 0;
  double positiveTotal = 0;
  double negativeTotal = 0;

  // First pass: every track adds its weights to its features.
  for (const QJsonObject& track : tracks) {
    const QString id = textOf(track.value(QLatin1String("id")));
    auto place = result.places.constFind(id);
    if (place == result.places.cend()) {
      place = result.places.insert(id, result.ids.size());
      result.ids.append(id);
      known.append(Known{weights(id), {}});
    }
    Known& entry = known[*place];
    Features own;
    for (int k = 0; k < kKeys; ++k) {
      const QJsonValue raw = track.value(keys[k]);
      if (raw.isUndefined() || raw.isNull()) continue;
      const int feature = tables[k].place(textOf(raw), totals);
      if (feature >= 0) own.ids[own.size++] = feature;
    }
    const MavuListeningWeights& weight = entry.weight;
    const int positive =
        std::min(weight.finished, kListenCap) + (weight.favorite ? kFavoriteWeight : 0);
    const int negative = std::min(weight.skipped, kListenCap);
    for (int f = 0; f < own.size; ++f) {
      FeatureTotals& total = totals[own.ids[f]];
      total.count += 1;
      total.positive += positive;
      total.negative += negative;
    }
    featureCount += own.size;
    positiveTotal += double(positive) * own.size;
    negativeTotal += double(negative) * own.size;
    // A repeated id keeps the features of its last occurrence.
    entry.features = own;
  }

  // Each feature's term once, then one sum per id.
  for (FeatureTotals& total : totals) {
    const double prior = kPrior * total.count / featureCount;
    total.term = std::log(((total.positive + prior) / (positiveTotal + kPrior)) /
                          ((total.negative + prior) / (negativeTotal + kPrior)));
  }
  result.values.reserve(known.size());
  for (const Known& entry : std::as_const(known)) {
    const MavuListeningWeights& weight = entry.weight;
    double score = (weight.favorite ? kFavoriteBonus : 0.0) +
                   kPerListen * std::min(weight.finished, kListenCap) -
                   kPerListen * std::min(weight.skipped, kListenCap);
    for (int f = 0; f < entry.features.size; ++f) score += totals.at(entry.features.ids[f]).term;
    result.values.append(score);
  }
  return result;
}
