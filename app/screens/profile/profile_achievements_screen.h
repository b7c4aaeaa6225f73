// The achievements: the preview card of the own profile, the full page over
// ProfileAchievementsState (summary, nearest reward, sort and filter in the
// social designs, one tile per achievement) and the details sheet of one.
// Every animation takes its time from cinemaDuration, so reduced motion
// shows the end at once.
#pragma once

#include <QtWidgets/QFrame>

#include <functional>

#include "screens/home/mavu_titled_page.h"
#include "screens/profile/mavu_profile_widgets.h"
#include "services/profile/mavu_profile_achievements.h"

class MavuBottomSheet;
class MavuIconButton;
class ProfileAchievementsState;
class QVBoxLayout;

class ProfileAchievementsPreview : public MavuProfileTapCard {
  Q_OBJECT

 public:
  ProfileAchievementsPreview(const MavuAchievements& achievements, std::function<void()> onTap,
                             QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class ProfileAchievementsScreen : public MavuTitledPage {
  Q_OBJECT

 public:
  // Takes the state.
  explicit ProfileAchievementsScreen(ProfileAchievementsState* state, QWidget* parent = nullptr);

  ProfileAchievementsState& state() const { return *_state; }
  // Null when the page cannot be refreshed.
  MavuIconButton* refreshButton() const { return _refresh; }

  static constexpr int kMaxWidth = 720;

 private:
  void rebuild();
  QWidget* list(bool social);
  void chooseOrder();

  ProfileAchievementsState* _state;
  MavuIconButton* _refresh = nullptr;
  class QScrollArea* _scroll;
};

// The sheet of one achievement; it deletes itself when closed.
MavuBottomSheet* showMavuAchievementDetails(QWidget* anchor, const MavuAchievement& achievement);

// The delay before an entrance of position `index` starts: 55 ms apart,
// never more than 440 ms.
int mavuAchievementEntranceDelay(int index);
