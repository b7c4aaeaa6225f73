#include "services/music/mavu_smart_scores.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QThreadPool>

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
  // The place of a raw text met before, without changing the table (safe
  // beside other readers); none for a text never met.
  std::optional<int> known(const QString& raw) const {
    const auto found = _byRaw.constFind(raw);
    if (found == _byRaw.cend()) return std::nullopt;
    return *found;
  }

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
// Tracks read apart on the shared pool: a long list read afresh (an
// unrelated catalogue) would otherwise hold the UI thread for milliseconds.
constexpr qsizetype kReadBand = 1024;

const std::array<QLatin1String, kKeys>& featureKeys() {
  static const std::array<QLatin1String, kKeys> keys{
      QLatin1String("artist"), QLatin1String("genre"), QLatin1String("album")};
  return keys;
}

// What is read of one track before its features are numbered: its id, and
// per key the feature already known or the text still to number.
struct ReadTrack {
  QString id;
  std::array<int, kKeys> known{};  // -2: no such key, -3: `texts` holds it
  std::array<QString, kKeys> texts;
};

// A key's text read in place (no value copied out of the map); none for a
// missing or null key.
std::optional<QString> textAt(const QJsonObject& track, QLatin1String key) {
  const auto found = track.constFind(key);
  if (found == track.constEnd()) return std::nullopt;
  switch (found->type()) {
    case QJsonValue::String:
      return found->toString();
    case QJsonValue::Null:
    case QJsonValue::Undefined:
      return std::nullopt;
    default:
      return mavuValueText(*found);
  }
}

void readTrack(const QJsonObject& track, const std::array<FeatureTable, kKeys>& tables,
               ReadTrack& out) {
  out.id = textAt(track, QLatin1String("id")).value_or(QString());
  for (int k = 0; k < kKeys; ++k) {
    std::optional<QString> read = textAt(track, featureKeys()[k]);
    if (!read) {
      out.known[k] = -2;
      continue;
    }
    QString text = std::move(*read);
    if (const std::optional<int> place = tables[k].known(text)) {
      out.known[k] = *place;
    } else {
      out.known[k] = -3;
      out.texts[k] = std::move(text);
    }
  }
}

std::shared_ptr<const ParsedList> parse(const QList<QJsonObject>& tracks,
                                        const ParsedList* previous) {
  auto out = std::make_shared<ParsedList>();
  out->list = tracks;
  const qsizetype size = tracks.size();
  out->trackIds.resize(size);
  out->features.resize(size);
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
  QList<qsizetype> unread;
  for (qsizetype i = 0; i < size; ++i) {
    if (i < shared && previous->list.at(i) == tracks.at(i)) {
      out->trackIds[i] = previous->trackIds.at(i);
      out->features[i] = previous->features.at(i);
      ++reused;
      continue;
    }
    if (reused == 0 && i >= kTrialTracks) shared = 0;
    unread.append(i);
  }

  // Reading the maps is the cost: bands of them on the shared pool, each
  // looking features up in the tables as they stand (read only). The caller
  // reads the first band and then takes each band's ids as soon as it is
  // read, so the id table grows while later bands are still being read.
  QList<ReadTrack> read(unread.size());
  const auto readBand = [&](qsizetype first) {
    const qsizetype last = std::min(first + kReadBand, unread.size());
    for (qsizetype r = first; r < last; ++r)
      readTrack(tracks.at(unread.at(r)), out->tables, read[r]);
  };
  QList<QFuture<void>> bands;
  for (qsizetype first = kReadBand; first < unread.size(); first += kReadBand)
    bands.append(QtConcurrent::run(QThreadPool::globalInstance(), readBand, first));
  readBand(0);

  out->ids.reserve(size);
  out->places.reserve(size);
  out->occurrences.reserve(size);
  qsizetype next = 0;  // the first track whose id is not in the table yet
  const auto takeIds = [&](qsizetype until) {
    for (; next < until; ++next) {
      const QString& id = out->trackIds.at(next);
      auto place = out->places.constFind(id);
      if (place == out->places.cend()) {
        place = out->places.insert(id, out->ids.size());
        out->ids.append(id);
      }
      out->occurrences.append(*place);
    }
  };
  for (qsizetype first = 0; first < unread.size(); first += kReadBand) {
    // A band stolen back from the pool if no thread took it yet.
    if (first > 0) bands[first / kReadBand - 1].waitForFinished();
    const qsizetype last = std::min(first + kReadBand, unread.size());
    for (qsizetype r = first; r < last; ++r) out->trackIds[unread.at(r)] = std::move(read[r].id);
    takeIds(last < unread.size() ? unread.at(last) : size);
  }
  takeIds(size);

  // New texts are numbered here, in list order, once every band is read.
  for (qsizetype r = 0; r < unread.size(); ++r) {
    ReadTrack& track = read[r];
    Features own;
    for (int k = 0; k < kKeys; ++k) {
      int feature = track.known[k];
      if (feature == -2) continue;
      if (feature == -3) feature = out->tables[k].place(track.texts[k], totals);
      if (feature >= 0) own.ids[own.size++] = feature;
    }
    out->features[unread.at(r)] = own;
  }
  out->featureTotal = int(totals.size());

  out->lastFeatures.resize(out->ids.size());
  out->featureCounts.resize(out->featureTotal, 0);
  for (qsizetype i = 0; i < size; ++i) {
    const Features& own = out->features.at(i);
    // A repeated id keeps the features of its last occurrence.
    out->lastFeatures[out->occurrences.at(i)] = own;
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
    std::shared_ptr<const ParsedList> made = parse(tracks, previous);
    last.swap(made);
    // Freeing the list read before is a tenth of the work: done on the pool.
    if (made.use_count() == 1) {
      QThreadPool::globalInstance()->start([old = std::move(made)]() mutable { old.reset(); });
    }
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
