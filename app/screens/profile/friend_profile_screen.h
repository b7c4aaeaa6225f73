// Another user's page as a visitor sees it, over its FriendProfileState: the
// bar with the refresh action, the loading, failure and loaded bodies; the
// header (or the official account's), the visitor's actions, the "about"
// card, the posts of one server page with the paging buttons. F5 reloads the
// first page; so does coming back from the chat opened here.
#pragma once

#include <QtCore/QPointer>

#include <functional>

#include "screens/home/mavu_home_pages.h"
#include "screens/home/mavu_titled_page.h"
#include "screens/profile/professional_profile_state.h"
#include "services/profile/mavu_activity_status.h"

class FriendProfileState;
class MavuIconButton;
class MavuNotifications;
class MavuPullToRefresh;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

// What the page opens beyond itself: an empty chat slot gives a pending page,
// an empty official tile action the service notifications screen.
struct FriendProfileHooks {
  std::function<QWidget*(const MavuChatScreenArgs&)> chatScreen;
  // The official account's notifications tile; none: the page opens the
  // service notifications screen itself.
  std::function<void()> openSystemNotifications;
  // A film's title page, opened from a critic's review; none: a pending page.
  std::function<QWidget*(qint64)> movieScreen;
  // Listening along to a music status from this page; none: no listen button.
  std::function<QCoro::Task<void>(QWidget*, MavuActivityStatus)> listen;
  // The music player a singer's tracks play through; none: no play buttons.
  MavuMusicPlaybackSource musicPlayback;
};

class FriendProfileScreen : public MavuTitledPage {
  Q_OBJECT

 public:
  // Takes the state (it starts loading here). `notifications` may be null:
  // the official page then has no notifications tile.
  FriendProfileScreen(FriendProfileState* state, MavuNotifications* notifications,
                      FriendProfileHooks hooks = {}, QWidget* parent = nullptr);
  ~FriendProfileScreen() override;

  FriendProfileState& state() const { return *_state; }
  MavuIconButton* refreshButton() const { return _refresh; }
  QLabel* errorText() const { return _errorText; }
  QWidget* body() const { return _body; }

  static constexpr int kMaxWidth = 820;

 private:
  void rebuild();
  QWidget* content();
  QWidget* header();
  QWidget* visitorActions();
  QWidget* singerActions();
  QWidget* profileButtons();
  QWidget* details();
  void postsSection(QVBoxLayout* column);
  void message();
  void openGifts();
  void openSystemNotifications();
  void push(QWidget* page);

  FriendProfileState* _state;
  QPointer<MavuNotifications> _notifications;
  FriendProfileHooks _hooks;
  MavuIconButton* _refresh;
  QStackedLayout* _pages;
  QWidget* _error;
  QLabel* _errorText;
  QScrollArea* _scroll;
  MavuPullToRefresh* _pullToRefresh;
  QWidget* _body = nullptr;
  quint64 _shownGeneration = 0;
};
