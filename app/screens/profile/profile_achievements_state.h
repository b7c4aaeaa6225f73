// The achievements page without widgets: the counts shown (those given, then
// the last refresh's), the filter and order chosen while the page lives, and
// the refresh through the owner's reload, one at a time.
#pragma once

#include <QtCore/QObject>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "screens/profile/mavu_achievement_rules.h"

class ProfileAchievementsState : public QObject {
  Q_OBJECT

 public:
  using Reload = std::function<QCoro::Task<MavuAchievements>()>;

  // Without `reload` the page cannot be refreshed.
  ProfileAchievementsState(MavuAchievements achievements, Reload reload = {},
                           QObject* parent = nullptr);

  const MavuAchievements& achievements() const { return _shown ? *_shown : _given; }
  bool canRefresh() const { return bool(_reload); }
  bool refreshing() const { return _refreshing; }
  MavuRewardFilter filter() const { return _filter; }
  MavuRewardOrder order() const { return _order; }
  void setFilter(MavuRewardFilter filter);
  void setOrder(MavuRewardOrder order);

  // The items as the page lists them: in the social designs filtered and
  // ordered, otherwise all in the service's order.
  QList<MavuAchievement> shownItems(bool social) const;

  // Does nothing without a reload or while one runs; the shown data stays
  // when it fails. `message` tells the result.
  QCoro::Task<void> refresh();

 Q_SIGNALS:
  void changed();
  void message(const QString& text);

 private:
  MavuAchievements _given;
  std::optional<MavuAchievements> _shown;
  Reload _reload;
  bool _refreshing = false;
  MavuRewardFilter _filter = MavuRewardFilter::all;
  MavuRewardOrder _order = MavuRewardOrder::catalog;
};
