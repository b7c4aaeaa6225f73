/*
 * Holds the achievements with their filter and order and emits changed() when a choice or a
 * refresh alters them; refresh() awaits new data, and a failure keeps the previous set.
 */
#include "screens/profile/profile_achievements_state.h"

#include <QtCore/QPointer>

#include "screens/profile/mavu_profile_texts.h"

namespace ach = mavu::achievements;

ProfileAchievementsState::ProfileAchievementsState(MavuAchievements achievements, Reload reload,
                                                   QObject* parent)
    : QObject(parent), _given(std::move(achievements)), _reload(std::move(reload)) {}

void ProfileAchievementsState::setFilter(MavuRewardFilter filter) {
  if (filter == _filter) return;
  _filter = filter;
  Q_EMIT changed();
}

void ProfileAchievementsState::setOrder(MavuRewardOrder order) {
  if (order == _order) return;
  _order = order;
  Q_EMIT changed();
}

QList<MavuAchievement> ProfileAchievementsState::shownItems(bool social) const {
  const QList<MavuAchievement>& items = achievements().items;
  if (!social) return items;
  return ach::sortRewards(ach::filtered(items, _filter), _order);
}

QCoro::Task<void> ProfileAchievementsState::refresh() {
  if (!_reload || _refreshing) co_return;
  QPointer<ProfileAchievementsState> self(this);
  _refreshing = true;
  Q_EMIT changed();
  std::optional<MavuAchievements> answer;
  try {
    auto reloading = _reload();
    answer = co_await std::move(reloading);
  } catch (...) {
  }
  // The object may have been destroyed during the wait; no member may be touched then.
  if (!self) co_return;
  // Cleared before changed(), as the page's rebuild reads it to enable the button.
  _refreshing = false;
  // A moved-from optional still counts as holding a value, so the message test below stays valid.
  if (answer) _shown = std::move(answer);
  Q_EMIT changed();
  Q_EMIT message(answer ? mavuProfileText("Достижения обновлены")
                        : mavuProfileText("Не удалось обновить достижения"));
}
