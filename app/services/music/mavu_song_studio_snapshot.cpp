/*
 * Reads the studio's answer into a snapshot and supplies the settings' defaults. fromData() copies
 * out the worker's state, the jobs and the settings map; the settings getters then apply their
 * defaults on each call. The rules differ from those of MavuSongJob: a missing switch counts as
 * on, and a number too large for an int is clamped, not dropped.
 */
#include "services/music/mavu_song_studio_snapshot.h"

#include <algorithm>

#include "services/gateway/mavu_json.h"

namespace {

bool settingOn(const QJsonObject& map, QLatin1String key) {
  // A missing key gives Undefined, which is not equal to false, so the switch is on; null and 0
  // also leave it on.
  return map.value(key) != QJsonValue(false);
}

std::optional<int> settingInt(const QJsonObject& map, QLatin1String key) {
  const std::optional<qint64> whole = mavuJsonInteger(map.value(key));
  if (!whole) return std::nullopt;
  // Clamping happens in 64 bits before the cast, so 5000000000 becomes 2147483647.
  return static_cast<int>(
      std::clamp<qint64>(*whole, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

bool MavuSongStudioSettings::enabled() const { return settingOn(_map, QLatin1String("enabled")); }

std::optional<int> MavuSongStudioSettings::defaultDuration() const {
  return settingInt(_map, QLatin1String("default_duration"));
}

int MavuSongStudioSettings::maxDuration() const {
  // A sent value of 10 gives 30, and a missing one gives 420.
  return std::max(kShortestSeconds, settingInt(_map, QLatin1String("max_duration")).value_or(420));
}

std::optional<int> MavuSongStudioSettings::defaultVariants() const {
  return settingInt(_map, QLatin1String("default_variants"));
}

bool MavuSongStudioSettings::canUseTwo() const {
  // A missing count is taken as 4, so with both keys absent two variants are allowed; a count of 1
  // forbids them.
  return settingOn(_map, QLatin1String("two_variants")) &&
         settingInt(_map, QLatin1String("daily_variants")).value_or(4) > 1;
}

bool MavuSongStudioSettings::instrumentalEnabled() const {
  return settingOn(_map, QLatin1String("instrumental_enabled"));
}

bool MavuSongStudioSettings::draftsEnabled() const {
  return settingOn(_map, QLatin1String("drafts_enabled"));
}

MavuSongStudioSnapshot MavuSongStudioSnapshot::fromData(const QJsonObject& data) {
  MavuSongStudioSnapshot snapshot;
  const QJsonValue worker = data.value(QLatin1String("worker_state"));
  // Null is treated like a missing key, and only then does `online` decide.
  if (!worker.isUndefined() && !worker.isNull()) {
    snapshot.workerState = mavuValueText(worker);
  } else {
    snapshot.workerState = data.value(QLatin1String("online")) == QJsonValue(true)
                               ? QStringLiteral("ready")
                               : QStringLiteral("offline");
  }
  for (const QJsonObject& job : asRecords(data.value(QLatin1String("jobs"))))
    snapshot.jobs.append(MavuSongJob(job));
  const QJsonValue settings = data.value(QLatin1String("settings"));
  // Stays none when no map was sent, which a caller can tell from an empty map, where the defaults
  // apply.
  if (settings.isObject()) snapshot.settings = MavuSongStudioSettings(settings.toObject());
  return snapshot;
}
