#include "services/music/mavu_smart_scores.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <optional>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCborMap>
#include <QtCore/QCoreApplication>
#include <QtCore/QHashFunctions>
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

// Features unused by the list may stay in the tables; they are dropped once
// they outnumber the used ones, and the list is read whole again.
constexpr int kSpareFeatures = 2;
constexpr qsizetype kTrialTracks = 64;
// Long lists are read in bands on the shared pool. Reading the maps is the
// cost, and it is bound by memory: each track is several objects of its own
// that a first read finds in no cache, so bands on several cores overlap the
// waits.
constexpr qsizetype kReadBand = 1024;
// A reading this long is freed on the pool rather than by the caller.
constexpr qsizetype kFreeApart = 2 * kReadBand;

const std::array<QLatin1String, kKeys>& featureKeys() {
  static const std::array<QLatin1String, kKeys> keys{
      QLatin1String("artist"), QLatin1String("genre"), QLatin1String("album")};
  return keys;
}

// Runs `band(first, last)` over [0, size) in bands shared out to the caller
// and as many threads of the shared pool as are free: each takes the next
// band not taken yet, so a pool thread that starts late, or not at all, only
// leaves more bands to the others, and the caller never waits while a band
// is still to be read.
template <typename Band>
void inBands(qsizetype size, const Band& band) {
  const qsizetype bands = (size + kReadBand - 1) / kReadBand;
  std::atomic<qsizetype> next{0};
  const auto work = [&] {
    for (qsizetype b = next++; b < bands; b = next++)
      band(b * kReadBand, std::min((b + 1) * kReadBand, size));
  };
  QList<QFuture<void>> helpers;
  const qsizetype wanted =
      std::min<qsizetype>(bands - 1, QThreadPool::globalInstance()->maxThreadCount());
  for (qsizetype h = 0; h < wanted; ++h)
    helpers.append(QtConcurrent::run(QThreadPool::globalInstance(), work));
  work();
  for (QFuture<void>& helper : helpers) helper.waitForFinished();
}

}  // namespace

// What the scores need of a track list apart from the listening state: each
// track's id with its hash, the ids in first-occurrence order, each track's
// features and the feature counts. Callers score one list again after every
// change of the listening state, so the last list read is kept.
struct MavuSmartScoresReading {
  // Shares the caller's list: while held, its data cannot be freed and its
  // address reused, so an equal address means the same, unchanged list.
  QList<QJsonObject> list;
  QList<QString> trackIds;       // each track's id
  QList<size_t> trackHashes;     // beside `trackIds`
  QList<qsizetype> firstTracks;  // each id's first track, in that order
  QList<qsizetype> occurrences;  // the place of each track's id
  QList<Features> features;      // each track's features
  QList<Features> lastFeatures;  // each id's, from its last occurrence
  QList<int> featureCounts;
  double featureCount = 0;
  // The features met so far; a later list goes on numbering from them, so
  // the tracks it shares with this one keep their features as read.
  std::array<FeatureTable, kKeys> tables;
  int featureTotal = 0;

  // The id table: open addressing over the hashes the readers computed, so
  // taking ten thousand ids touches no id text but a repeated one's.
  QList<qint32> idSlots;  // an id's place, -1 for a free slot
  size_t mask = 0;

  static size_t hashOf(QStringView id) { return qHash(id, QHashSeed::globalSeed()); }

  // The place of an id, or -1.
  qsizetype find(QStringView id, size_t hash) const {
    if (idSlots.isEmpty()) return -1;
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
      const qint32 place = idSlots.at(qsizetype(s));
      if (place < 0) return -1;
      const qsizetype track = firstTracks.at(place);
      if (trackHashes.at(track) == hash && trackIds.at(track) == id) return place;
    }
  }

  // The place of track `track`'s id, taken as a new id when not met before.
  qsizetype take(qsizetype track) {
    const size_t hash = trackHashes.at(track);
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
      qint32& place = idSlots[qsizetype(s)];
      if (place < 0) {
        place = qint32(firstTracks.size());
        firstTracks.append(track);
        return place;
      }
      const qsizetype first = firstTracks.at(place);
      if (trackHashes.at(first) == hash && trackIds.at(first) == trackIds.at(track)) return place;
    }
  }
};

namespace {

using Reading = MavuSmartScoresReading;
using Weights = std::function<MavuListeningWeights(const QString&)>;

// A key's text; none for a missing or null key. The key is looked up in the
// map's CBOR form, which shares the object's data and compares keys without
// converting them, and the value read through the object at that place.
std::optional<QString> textAt(const QJsonObject& track, const QCborMap& map, QLatin1String key) {
  const auto found = map.constFind(key);
  if (found == map.constEnd()) return std::nullopt;
  const QJsonValueConstRef value = *(track.constBegin() + (found - map.constBegin()));
  switch (value.type()) {
    case QJsonValue::String:
      return value.toString();
    case QJsonValue::Null:
    case QJsonValue::Undefined:
      return std::nullopt;
    default:
      return mavuValueText(value);
  }
}

// A track whose features include a text the tables do not know yet; the
// caller numbers those in list order once every band is read.
struct Pending {
  qsizetype track = 0;
  std::array<int, kKeys> known{};  // -2: no such key, -3: `texts` holds it
  std::array<QString, kKeys> texts;
};

Features compact(const std::array<int, kKeys>& known) {
  Features own;
  for (int feature : known) {
    if (feature >= 0) own.ids[own.size++] = feature;
  }
  return own;
}

// Reads track `i` into `out`: its id, hash and features, or a pending entry
// when one of its texts is new.
void readTrack(const QJsonObject& track, qsizetype i, Reading& out, QList<Pending>& pending) {
  const QCborMap map = QCborMap::fromJsonObject(track);
  QString id = textAt(track, map, QLatin1String("id")).value_or(QString());
  out.trackHashes[i] = Reading::hashOf(id);
  out.trackIds[i] = std::move(id);
  Pending entry;
  bool fresh = false;
  for (int k = 0; k < kKeys; ++k) {
    std::optional<QString> read = textAt(track, map, featureKeys()[k]);
    if (!read) {
      entry.known[k] = -2;
      continue;
    }
    if (const std::optional<int> place = out.tables[k].known(*read)) {
      entry.known[k] = *place;
    } else {
      entry.known[k] = -3;
      entry.texts[k] = std::move(*read);
      fresh = true;
    }
  }
  if (fresh) {
    entry.track = i;
    pending.append(std::move(entry));
  } else {
    out.features[i] = compact(entry.known);
  }
}

// Freeing ten thousand ids is a tenth of a first reading: a long one goes on
// the pool while the program runs, wherever its last holder lets it go.
void freeReading(Reading* reading) {
  if (reading->list.size() >= kFreeApart && QCoreApplication::instance()) {
    QThreadPool::globalInstance()->start([reading] { delete reading; });
  } else {
    delete reading;
  }
}

// Reads `tracks`, keeping what is unchanged from `previous`, and fills
// `weights` with each id's listening weights, asked on the readers' threads.
std::shared_ptr<const Reading> read(const QList<QJsonObject>& tracks, const Reading* previous,
                                    const Weights& weightOf, QList<MavuListeningWeights>& weights) {
  std::shared_ptr<Reading> out(new Reading, freeReading);
  out->list = tracks;
  const qsizetype size = tracks.size();
  out->trackIds.resize(size);
  out->trackHashes.resize(size);
  out->features.resize(size);
  out->occurrences.resize(size);
  out->firstTracks.reserve(size);
  out->mask = std::bit_ceil(size_t(size) * 2) - 1;
  out->idSlots.fill(-1, qsizetype(out->mask + 1));
  QList<FeatureTotals> totals;
  if (previous) {
    out->tables = previous->tables;
    totals.resize(previous->featureTotal);
  }
  // A track equal to the one at its place in the previous list keeps what
  // was read of it: a list made again (a merge, a copy) shares most of its
  // track objects, whose comparison is then a pointer's. Lists with nothing
  // in common in a first stretch are not compared further.
  qsizetype shared = previous ? std::min(previous->list.size(), size) : 0;
  if (shared > 0) {
    const qsizetype trial = std::min(shared, kTrialTracks);
    bool any = false;
    for (qsizetype i = 0; i < trial && !any; ++i) any = previous->list.at(i) == tracks.at(i);
    if (!any) shared = 0;
  }

  QList<MavuListeningWeights> trackWeights(size);
  QList<QList<Pending>> pending((size + kReadBand - 1) / kReadBand);
  const auto band = [&](qsizetype first, qsizetype last) {
    QList<Pending>& own = pending[first / kReadBand];
    for (qsizetype i = first; i < last; ++i) {
      if (i < shared && previous->list.at(i) == tracks.at(i)) {
        out->trackIds[i] = previous->trackIds.at(i);
        out->trackHashes[i] = previous->trackHashes.at(i);
        out->features[i] = previous->features.at(i);
      } else {
        readTrack(tracks.at(i), i, *out, own);
      }
      trackWeights[i] = weightOf(out->trackIds.at(i));
    }
  };
  inBands(size, band);
  // The ids join the table in list order; their hashes are already known, so
  // this touches no id text but a repeated one's.
  for (qsizetype i = 0; i < size; ++i) out->occurrences[i] = out->take(i);

  // New texts are numbered here, in list order, once every band is read.
  for (QList<Pending>& own : pending) {
    for (Pending& entry : own) {
      for (int k = 0; k < kKeys; ++k) {
        if (entry.known[k] == -3) entry.known[k] = out->tables[k].place(entry.texts[k], totals);
      }
      out->features[entry.track] = compact(entry.known);
    }
  }
  out->featureTotal = int(totals.size());

  const qsizetype ids = out->firstTracks.size();
  weights.resize(ids);
  for (qsizetype place = 0; place < ids; ++place)
    weights[place] = trackWeights.at(out->firstTracks.at(place));
  out->lastFeatures.resize(ids);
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

// The reading of `tracks`: the last one when it is the same list, else a new
// one, with `weights` filled then; empty `weights` means none were asked.
std::shared_ptr<const Reading> readingOf(const QList<QJsonObject>& tracks, const Weights& weightOf,
                                         QList<MavuListeningWeights>& weights) {
  thread_local std::shared_ptr<const Reading> last;
  if (last && last->list.constData() == tracks.constData() && last->list.size() == tracks.size()) {
    return last;
  }
  const Reading* previous = last.get();
  if (previous) {
    const auto used = std::count_if(previous->featureCounts.cbegin(),
                                    previous->featureCounts.cend(), [](int n) { return n > 0; });
    if (previous->featureTotal > kSpareFeatures * std::max<qsizetype>(used, 64)) {
      previous = nullptr;
    }
  }
  std::shared_ptr<const Reading> made = read(tracks, previous, weightOf, weights);
  last.swap(made);
  return last;
}

}  // namespace

QList<QString> MavuSmartScores::ids() const {
  QList<QString> out;
  if (!_reading) return out;
  out.reserve(_reading->firstTracks.size());
  for (qsizetype track : _reading->firstTracks) out.append(_reading->trackIds.at(track));
  return out;
}

qsizetype MavuSmartScores::place(const QString& id) const {
  if (!_reading) return -1;
  return _reading->find(id, Reading::hashOf(id));
}

MavuSmartScores mavuSmartScores(const QList<QJsonObject>& tracks, const Weights& weightOf) {
  MavuSmartScores result;
  if (tracks.isEmpty()) return result;
  QList<MavuListeningWeights> weight;
  const std::shared_ptr<const Reading> list = readingOf(tracks, weightOf, weight);
  result._reading = list;
  const qsizetype ids = list->firstTracks.size();
  if (weight.isEmpty()) {
    weight.resize(ids);
    inBands(ids, [&](qsizetype first, qsizetype last) {
      for (qsizetype place = first; place < last; ++place)
        weight[place] = weightOf(list->trackIds.at(list->firstTracks.at(place)));
    });
  }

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
  result._values.reserve(ids);
  for (qsizetype place = 0; place < ids; ++place) {
    const MavuListeningWeights& own = weight.at(place);
    double score = (own.favorite ? kFavoriteBonus : 0.0) +
                   kPerListen * std::min(own.finished, kListenCap) -
                   kPerListen * std::min(own.skipped, kListenCap);
    const Features& features = list->lastFeatures.at(place);
    for (int f = 0; f < features.size; ++f) score += totals.at(features.ids[f]).term;
    result._values.append(score);
  }
  return result;
}
