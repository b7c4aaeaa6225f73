/*
 * Turns achievement records into the values the profile draws, as plain functions that change none
 * of their inputs. Ordering and the search for the nearest reward both rest on rewardProgress, so
 * they agree on what is close. The filter, order and empty-list texts are chosen from the same
 * enums that drive filtering and sorting.
 */
#include "screens/profile/mavu_achievement_rules.h"

#include <algorithm>

#include "screens/profile/mavu_profile_texts.h"

namespace mavu::achievements {

QString title(const MavuAchievement& item) {
  // Only a missing title gets the fallback; a title that is present but empty is returned as it
  // is.
  return item.title.value_or(mavuProfileText("Достижение"));
}

double rewardProgress(const MavuAchievement& item) {
  if (item.target < 1) return 0;
  // The casts come before the division, since whole numbers would give 0 for 3 of 10 instead of
  // 0.3. A count past the target, such as 12 of 10, is held at 1.
  return std::clamp(static_cast<double>(item.current) / static_cast<double>(item.target), 0.0, 1.0);
}

double tileProgress(const MavuAchievement& item) {
  // A supplied progress wins even without a target. Sorting does not look at it, so a tile's bar
  // and its place in the closest order can differ.
  if (item.progress) return std::clamp(*item.progress, 0.0, 1.0);
  return rewardProgress(item);
}

qint64 rewardDate(const MavuAchievement& item) {
  return item.earnedAt ? item.earnedAt->toMSecsSinceEpoch() : 0;
}

// The local calendar date: a stamp with a zone designator is converted, so an
// evening in UTC shows the next day east of it, as the user lived it.
QString formatDate(const QDateTime& moment) {
  return moment.toLocalTime().date().toString(QStringLiteral("dd.MM.yyyy"));
}

double fraction(qint64 earnedCount, qint64 totalCount) {
  if (totalCount < 1) return 0;
  return std::clamp(static_cast<double>(earnedCount) / static_cast<double>(totalCount), 0.0, 1.0);
}

QList<MavuAchievement> filtered(const QList<MavuAchievement>& items, MavuRewardFilter filter) {
  if (filter == MavuRewardFilter::all) return items;
  QList<MavuAchievement> kept;
  for (const MavuAchievement& item : items) {
    // The right side is true for the earned filter and false for inProgress, so the latter keeps
    // each unearned item, even one without a target.
    if (item.earned == (filter == MavuRewardFilter::earned)) kept.append(item);
  }
  return kept;
}

QList<MavuAchievement> sortRewards(const QList<MavuAchievement>& items, MavuRewardOrder order) {
  if (order == MavuRewardOrder::catalog) return items;
  QList<MavuAchievement> sorted = items;
  // stable_sort keeps equal items in their catalogue order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [order](const MavuAchievement& a, const MavuAchievement& b) {
                     // 1 when only a is earned, -1 when only b is, 0 when both belong to the same
                     // group.
                     const int c = int(a.earned) - int(b.earned);
                     if (order == MavuRewardOrder::closest) {
                       if (c != 0) return c < 0;
                       // The swapped arguments sort downwards: 8 of 10 comes before 3 of 10.
                       return rewardProgress(b) < rewardProgress(a);
                     }
                     if (c != 0) return c > 0;
                     // Newest first; undated items count as 0, so they tie and follow those dated
                     // after 1970.
                     return rewardDate(b) < rewardDate(a);
                   });
  return sorted;
}

std::optional<MavuAchievement> nearestReward(const QList<MavuAchievement>& items) {
  std::optional<MavuAchievement> best;
  // Starts below any real progress, so an item still at 0 can be chosen.
  double bestProgress = -1;
  for (const MavuAchievement& item : items) {
    if (item.earned || item.target < 1) continue;
    const double progress = rewardProgress(item);
    if (progress > bestProgress) {
      bestProgress = progress;
      best = item;
    }
  }
  return best;
}

QString icon(const QString& id) {
  static const QHash<QString, QString> icons = {
      {QStringLiteral("first_post"), QStringLiteral("edit_note")},
      {QStringLiteral("author_10"), QStringLiteral("auto_stories")},
      {QStringLiteral("author_50"), QStringLiteral("library_books")},
      {QStringLiteral("first_friend"), QStringLiteral("person_add_alt_1")},
      {QStringLiteral("friends_10"), QStringLiteral("groups")},
      {QStringLiteral("friends_50"), QStringLiteral("diversity_3")},
      {QStringLiteral("verified_profile"), QStringLiteral("verified")}};
  return icons.value(id, QStringLiteral("emoji_events"));
}

QColor gold(bool light) { return QColor::fromRgba(light ? 0xFF946300 : 0xFFFFD166); }

QString filterLabel(MavuRewardFilter filter) {
  switch (filter) {
    case MavuRewardFilter::all:
      return mavuProfileText("Все");
    case MavuRewardFilter::earned:
      return mavuProfileText("Полученные");
    case MavuRewardFilter::inProgress:
      break;
  }
  return mavuProfileText("В процессе");
}

QString orderLabel(MavuRewardOrder order) {
  switch (order) {
    case MavuRewardOrder::catalog:
      return mavuProfileText("По умолчанию");
    case MavuRewardOrder::closest:
      return mavuProfileText("Ближе к цели");
    case MavuRewardOrder::recent:
      break;
  }
  return mavuProfileText("Недавно полученные");
}

QString emptyText(MavuRewardFilter filter) {
  switch (filter) {
    case MavuRewardFilter::inProgress:
      return mavuProfileText("Наград в процессе нет");
    case MavuRewardFilter::earned:
      return mavuProfileText("Полученных наград пока нет");
    case MavuRewardFilter::all:
      break;
  }
  return mavuProfileText("Наград пока нет");
}

}  // namespace mavu::achievements
