#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// What the personal ordering needs of the listening state of one track.
struct MavuListeningWeights {
  bool favorite = false;
  int finished = 0;
  int skipped = 0;
};

// What the scores keep of the track list they were made from: the ids and
// their places.
struct MavuSmartScoresReading;

// One score per track id, in the order ids first occur in the track list.
class MavuSmartScores {
 public:
  qsizetype size() const { return _values.size(); }
  // The ids in first-occurrence order, beside `values()`.
  QList<QString> ids() const;
  const QList<double>& values() const { return _values; }
  bool contains(const QString& id) const { return place(id) >= 0; }
  // 0 for a track without a score.
  double of(const QString& id) const {
    const qsizetype at = place(id);
    return at < 0 ? 0.0 : _values.at(at);
  }

 private:
  friend MavuSmartScores mavuSmartScores(
      const QList<QJsonObject>&, const std::function<MavuListeningWeights(const QString&)>&);

  qsizetype place(const QString& id) const;

  std::shared_ptr<const MavuSmartScoresReading> _reading;
  QList<double> _values;
};

// The personal ordering: favourites and finished listens raise a track,
// skips lower it, and both spread to the tracks sharing an artist, genre or
// album through a smoothed log ratio of liked and disliked weight.
// A long list is read on the shared pool: `weights` may then be called from
// several of its threads at once while the caller waits, so it must only read.
MavuSmartScores mavuSmartScores(const QList<QJsonObject>& tracks,
                                const std::function<MavuListeningWeights(const QString&)>& weights);
