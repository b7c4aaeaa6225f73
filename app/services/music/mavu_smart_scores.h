#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

// What the personal ordering needs of the listening state of one track.
struct MavuListeningWeights {
  bool favorite = false;
  int finished = 0;
  int skipped = 0;
};

// One score per track id, in the order ids first occur in the track list.
struct MavuSmartScores {
  QList<QString> ids;
  QList<double> values;              // beside `ids`
  QHash<QString, qsizetype> places;  // id -> its place in `ids`

  bool contains(const QString& id) const { return places.contains(id); }
  // 0 for a track without a score.
  double of(const QString& id) const {
    const auto found = places.constFind(id);
    return found == places.cend() ? 0.0 : values.at(*found);
  }
};

// The personal ordering: favourites and finished listens raise a track,
// skips lower it, and both spread to the tracks sharing an artist, genre or
// album through a smoothed log ratio of liked and disliked weight.
MavuSmartScores mavuSmartScores(const QList<QJsonObject>& tracks,
                                const std::function<MavuListeningWeights(const QString&)>& weights);
