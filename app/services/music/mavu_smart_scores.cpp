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

using Features = QList<QString>;

Features featuresOf(const QJsonObject& track) {
  static const std::array<QLatin1String, 3> keys{QLatin1String("artist"), QLatin1String("genre"),
                                                 QLatin1String("album")};
  Features out;
  for (const QLatin1String key : keys) {
    const QString value = mavuValueText(track.value(key)).trimmed();
    if (!value.isEmpty()) out.append(key + QLatin1Char(':') + value.toLower());
  }
  return out;
}

}  // namespace

MavuSmartScores mavuSmartScores(
    const QList<QJsonObject>& tracks,
    const std::function<MavuListeningWeights(const QString&)>& weights) {
  MavuSmartScores result;
  QHash<QString, Features> features;
  QHash<QString, MavuListeningWeights> known;
  QHash<QString, FeatureTotals> totals;
  features.reserve(tracks.size());
  known.reserve(tracks.size());
  double featureCount = 0;
  double positiveTotal = 0;
  double negativeTotal = 0;

  for (const QJsonObject& track : tracks) {
    const QString id = mavuValueText(track.value(QLatin1String("id")));
    Features own = featuresOf(track);
    auto weight = known.find(id);
    if (weight == known.end()) {
      result.ids.append(id);
      weight = known.insert(id, weights(id));
    }
    const int positive =
        std::min(weight->finished, kListenCap) + (weight->favorite ? kFavoriteWeight : 0);
    const int negative = std::min(weight->skipped, kListenCap);
    for (const QString& feature : own) {
      FeatureTotals& total = totals[feature];
      total.count += 1;
      total.positive += positive;
      total.negative += negative;
      featureCount += 1;
      positiveTotal += positive;
      negativeTotal += negative;
    }
    features.insert(id, std::move(own));
  }

  result.scores.reserve(result.ids.size());
  for (const QString& id : std::as_const(result.ids)) {
    const MavuListeningWeights& weight = known[id];
    double score = (weight.favorite ? kFavoriteBonus : 0.0) +
                   kPerListen * std::min(weight.finished, kListenCap) -
                   kPerListen * std::min(weight.skipped, kListenCap);
    for (const QString& feature : features[id]) {
      const FeatureTotals& total = totals[feature];
      const double prior = kPrior * total.count / featureCount;
      score += std::log(((total.positive + prior) / (positiveTotal + kPrior)) /
                        ((total.negative + prior) / (negativeTotal + kPrior)));
    }
    result.scores.insert(id, score);
  }
  return result;
}
