// The signed-in home: six tabs on a navigation rail (windows from 770 wide,
// extended from 1100) or a bottom bar of five, the header row (menu title,
// friends, bell with its badge, assistant), the drawer and the menu pages,
// Ctrl+2 and Ctrl+M. Only the current tab lives; switching builds it afresh.
// Starts and ends the session's services in fixed orders and checks for
// calls and room invites every 5 s.
#pragma once

#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

#include "screens/home/mavu_home_pages.h"
#include "screens/home/mavu_menu_section.h"
#include "services/notifications/mavu_heartbeat.h"

class MavuBadge;
class MavuBottomNavigation;
class MavuIconButton;
class MavuAppLifecycle;
class MavuMenuDrawer;
class MavuNavigationRail;
class MavuNotifications;
class MavuPageStack;
class MavuToasts;
class MavuServices;
class QBoxLayout;
class QLabel;
class QPushButton;

class HomeScreen : public QWidget, public MavuHeartbeatMixin {
  Q_OBJECT

 public:
  static constexpr int kWideWidth = 770;
  static constexpr int kExtendedWidth = 1100;
  static constexpr int kCheckIntervalMs = 5000;
  static constexpr int kTabCount = 6;

  HomeScreen(MavuServices& services, const MavuHomePages& pages, QWidget* parent = nullptr);
  ~HomeScreen() override;

  int tabIndex() const { return _tabIndex; }
  QWidget* currentTab() const { return _tab; }
  bool wide() const { return _wide; }
  MavuNavigationRail* rail() const { return _rail; }
  MavuBottomNavigation* bottomBar() const { return _bar; }
  // The music tab's bar while the music tab is current, else none.
  QWidget* musicBar() const { return _music.bar; }
  // The cinema tab's bar while the cinema tab is current, else none; it
  // stands only until a long press hands the bottom back to the bar of five.
  QWidget* cinemaBar() const { return _cinema.bar; }
  MavuBadge* bellBadge() const { return _bellBadge; }
  MavuPageStack& pages() const { return *_stack; }
  MavuNotifications& notifications() const { return *_notifications; }
  MavuAppLifecycle& lifecycle() const { return *_lifecycle; }
  const MavuHomeContext& context() const { return *_context; }
  bool musicHeroSeated() const { return _musicHeroSeated; }
  QTimer& checkTimer() { return _checks; }
  // The registered tour, or none.
  MavuHomeTour* tour() const { return _tour; }

  void selectTab(int index);
  MavuMenuDrawer* openDrawer();
  void openSection(MavuMenuSection section);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyLayout();
  void restyle();
  void refreshBadge();
  void offerTour();
  void openInbox();
  void openEvent(const MavuNotificationEvent& event);
  void reportLifecycle();
  void showMainMenuFromCinema();
  QCoro::Task<void> runChecks(std::optional<QString> callId, bool rooms);

  MavuServices& _services;
  const MavuHomePages& _pages;
  MavuPageStack* _stack;
  MavuAppLifecycle* _lifecycle;
  MavuToasts* _toasts;
  MavuNotifications* _notifications;
  std::unique_ptr<MavuHomeContext> _context;
  QWidget* _shell;
  MavuNavigationRail* _rail;
  QWidget* _divider;
  QWidget* _header;
  QPushButton* _title;
  MavuIconButton* _friends;
  MavuIconButton* _bell;
  MavuBadge* _bellBadge;
  QWidget* _assistant = nullptr;
  MavuHomeTour* _tour = nullptr;
  QWidget* _tabHost;
  QBoxLayout* _tabLayout;
  QWidget* _tab = nullptr;
  QWidget* _miniPlayer = nullptr;
  MavuBottomNavigation* _bar;
  QBoxLayout* _column = nullptr;
  MavuMusicNavigation _music;
  MavuCinemaNavigation _cinema;
  QTimer _checks;
  int _tabIndex = 0;
  bool _wide = false;
  bool _cinemaNavigation = false;
  bool _musicNavigation = false;
  bool _musicHeroSeated = false;
  bool _firstFrame = false;
  bool _checking = false;
};
