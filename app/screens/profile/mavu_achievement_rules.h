// Readings of the achievements the service counts: titles, progress, dates,
// the three filters and orders, the nearest reward, icons and the gold that
// marks everything earned.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QColor>

#include <optional>

#include "services/profile/mavu_profile_achievements.h"

enum class MavuRewardFilter { all, earned, inProgress };
enum class MavuRewardOrder { catalog, closest, recent };

namespace mavu::achievements {

// "Достижение" for an item without a title.
QString title(const MavuAchievement& item);
// 0 without a target (below 1), else current / target within 0..1.
double rewardProgress(const MavuAchievement& item);
// `progress` when it is a number (within 0..1), else rewardProgress.
double tileProgress(const MavuAchievement& item);
// Milliseconds since the epoch of `earned_at`, 0 without a date.
qint64 rewardDate(const MavuAchievement& item);
// dd.MM.yyyy of the moment in local time.
QString formatDate(const QDateTime& moment);
// earned / total within 0..1, 0 when total is below 1.
double fraction(qint64 earnedCount, qint64 totalCount);

QList<MavuAchievement> filtered(const QList<MavuAchievement>& items, MavuRewardFilter filter);
// Stable: equal items keep the incoming order.
QList<MavuAchievement> sortRewards(const QList<MavuAchievement>& items, MavuRewardOrder order);
// The item not earned, with a target, of the greatest progress (the first of
// equals); none when there is no such item.
std::optional<MavuAchievement> nearestReward(const QList<MavuAchievement>& items);

QString icon(const QString& id);
QColor gold(bool light);
QString filterLabel(MavuRewardFilter filter);
QString orderLabel(MavuRewardOrder order);
QString emptyText(MavuRewardFilter filter);

}  // namespace mavu::achievements
