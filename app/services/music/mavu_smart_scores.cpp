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

struct FeatureTotals {
  int count = 0;
  double positive = 0;
  double negative = 0;
};

// A track's features as numbers into the totals: at most one per key.
struct Features {
  std::array<int, 3> ids{};
  int size = 0;
};

}  // namespace

MavuSmartScores mavuSmartScores(
    const QList<QJsonObject>& tracks,
    const std::function<MavuListeningWeights(const QString&)>& weights) {
  static const std::array<QLatin1String, 3> keys{QLatin1String("artist"), QLatin1String("genre"),
                                                 QLatin1String("album")};
  struct Known {
    MavuListeningWeights weight;
    Features features;
  };
  MavuSmartScores result;
  QHash<QString, Known> known;
  // Feature text (per key) -> its place in `totals`.
  std::array<QHash<QString, int>, 3> featureIds;
  QList<FeatureTotals> totals;
  known.reserve(tracks.size());
  double featureCount = 0;
  double positiveTotal = 0;
  double negativeTotal = 0;

  for (const QJsonObject& track : tracks) {
    const QString id = mavuValueText(track.value(QLatin1String("id")));
    auto entry = known.find(id);
    if (entry == known.end()) {
      result.ids.append(id);
      entry = known.insert(id, Known{weights(id), {}});
    }
    Features own;
    for (int k = 0; k < 3; ++k) {
      const QJsonValue raw = track.value(keys[k]);
      if (raw.isUndefined() || raw.isNull()) continue;
      const QString value = mavuValueText(raw).trimmed().toLower();
      if (value.isEmpty()) continue;
      auto found = featureIds[k].constFind(value);
      if (found == featureIds[k].cend()) {
        found = featureIds[k].insert(value, int(totals.size()));
        totals.append(FeatureTotals{});
      }
      own.ids[own.size++] = *found;
    }
    const MavuListeningWeights& weight = entry->weight;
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
    entry->features = own;
  }

  result.scores.reserve(result.ids.size());
  for (const QString& id : std::as_const(result.ids)) {
    const Known& entry = known[id];
    const MavuListeningWeights& weight = entry.weight;
    double score = (weight.favorite ? kFavoriteBonus : 0.0) +
                   kPerListen * std::min(weight.finished, kListenCap) -
                   kPerListen * std::min(weight.skipped, kListenCap);
    for (int f = 0; f < entry.features.size; ++f) {
      const FeatureTotals& total = totals[entry.features.ids[f]];
      const double prior = kPrior * total.count / featureCount;
      score += std::log(((total.positive + prior) / (positiveTotal + kPrior)) /
                        ((total.negative + prior) / (negativeTotal + kPrior)));
    }
    result.scores.insert(id, score);
  }
  return result;
}
