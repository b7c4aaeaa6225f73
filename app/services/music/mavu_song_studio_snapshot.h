#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

#include "services/music/mavu_song_job.h"

// The studio's settings as the service sends them, each key with the value
// the studio assumes without it. For the switches only a literal false turns
// something off.
class MavuSongStudioSettings {
 public:
  // The shortest song the studio orders, in seconds.
  static constexpr int kShortestSeconds = 30;

  MavuSongStudioSettings() = default;
  explicit MavuSongStudioSettings(QJsonObject map) : _map(std::move(map)) {}

  const QJsonObject& map() const { return _map; }

  bool enabled() const;
  std::optional<int> defaultDuration() const;
  // `max_duration`, 420 without one, never below the shortest song: a smaller
  // bound would leave no length to choose.
  int maxDuration() const;
  std::optional<int> defaultVariants() const;
  // Two variants may be ordered: `two_variants` is not false and more than
  // one daily variant is left.
  bool canUseTwo() const;
  bool instrumentalEnabled() const;
  bool draftsEnabled() const;

  bool operator==(const MavuSongStudioSettings& other) const { return _map == other._map; }

 private:
  QJsonObject _map;
};

// One answer of the studio's `song_jobs`: the worker's state, the user's jobs
// in the service's order, and the settings when the answer held a map.
struct MavuSongStudioSnapshot {
  QString workerState;
  QList<MavuSongJob> jobs;
  std::optional<MavuSongStudioSettings> settings;

  // The `data` map read: `worker_state`, else "ready" when `online` is true
  // and "offline" otherwise; non-map jobs dropped.
  static MavuSongStudioSnapshot fromData(const QJsonObject& data);
};
