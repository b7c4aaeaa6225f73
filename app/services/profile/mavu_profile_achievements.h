// The achievements the service counts, read once where the operations
// receive them: tolerant numbers, only the boolean true as earned, the date
// of `earned_at`.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace mavu::achievements {

// A number truncated toward zero, else the decimal text; 0 for what does not
// parse. Values beyond the 64-bit range saturate at its ends.
qint64 toInt(const QJsonValue& value);

}  // namespace mavu::achievements

struct MavuAchievement {
  QString id;
  // None when absent or null.
  std::optional<QString> title;
  QString description;
  bool earned = false;
  qint64 current = 0;
  qint64 target = 0;
  // `progress` when it is a number.
  std::optional<double> progress;
  // None when absent or unparsable.
  std::optional<QDateTime> earnedAt;

  static MavuAchievement read(const QJsonObject& record);
  bool operator==(const MavuAchievement&) const = default;
};

struct MavuAchievements {
  qint64 earnedCount = 0;
  qint64 totalCount = 0;
  // The `items` records; none when it is not a list, non-records dropped.
  QList<MavuAchievement> items;

  static MavuAchievements read(const QJsonObject& data);
  bool operator==(const MavuAchievements&) const = default;
};
