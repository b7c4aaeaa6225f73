// Readings of the achievements map the service counts: tolerant numbers, the
// earned flag, progress, dates, the three filters and orders, the nearest
// reward, icons and the gold that marks everything earned.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QColor>

#include <optional>

enum class MavuRewardFilter { all, earned, inProgress };
enum class MavuRewardOrder { catalog, closest, recent };

namespace mavu::achievements {

// A number truncated toward zero, else the decimal text; 0 for what does not
// parse. Values beyond the 64-bit range saturate at its ends.
qint64 toInt(const QJsonValue& value);
// The `items` records; none when it is not a list, non-records dropped.
QList<QJsonObject> records(const QJsonObject& achievements);
// Only the boolean true counts.
bool earned(const QJsonObject& item);
QString title(const QJsonObject& item);
// 0 without a target (below 1), else current / target within 0..1.
double rewardProgress(const QJsonObject& item);
// `progress` when it is a number (within 0..1), else rewardProgress.
double tileProgress(const QJsonObject& item);
// The moment of `earned_at`, none when absent or unparsable.
std::optional<QDateTime> earnedAt(const QJsonObject& item);
// Milliseconds since the epoch of `earned_at`, 0 without a date.
qint64 rewardDate(const QJsonObject& item);
// dd.MM.yyyy of the moment in local time.
QString formatDate(const QDateTime& moment);
// earned / total within 0..1, 0 when total is below 1.
double fraction(qint64 earnedCount, qint64 totalCount);

QList<QJsonObject> filtered(const QList<QJsonObject>& items, MavuRewardFilter filter);
// Stable: equal items keep the incoming order.
QList<QJsonObject> sortRewards(const QList<QJsonObject>& items, MavuRewardOrder order);
// The item not earned, with a target, of the greatest progress (the first of
// equals); none when there is no such item.
std::optional<QJsonObject> nearestReward(const QList<QJsonObject>& items);

QString icon(const QString& id);
QColor gold(bool light);
QString filterLabel(MavuRewardFilter filter);
QString orderLabel(MavuRewardOrder order);
QString emptyText(MavuRewardFilter filter);

}  // namespace mavu::achievements
