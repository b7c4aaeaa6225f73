/*
 * Hosts the home page: a rail or bottom bar, a header and one tab widget at a time, all inside a
 * shell that is the base page of a page stack. Navigation from the rail, bar, shortcuts and drawer
 * ends in selectTab(), which replaces the tab and any bar it brings, then calls restyle() and
 * applyLayout(). It also runs what lasts as long as the screen: heartbeat, notification centre and
 * repeated checks, started in the constructor or after the first show and ended in the destructor.
 * Window events are turned into lifecycle reports for those services.
 */
#include "screens/home/home_screen.h"

#include <QtCore/QPointer>
#include <QtDBus/QDBusConnection>
#include <QtGui/QKeySequence>
#include <QtGui/QPainter>
#include <QtGui/QShortcut>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "l10n/mavu_text.h"
#include "screens/home/conversations_panel.h"
#include "screens/home/mavu_chat_header_query.h"
#include "screens/home/mavu_drawer_profile_state.h"
#include "screens/home/mavu_menu_drawer.h"
#include "screens/home/mavu_menu_standalone_page.h"
#include "screens/home/mavu_titled_page.h"
#include "services/appearance/mavu_appearance.h"
#include "services/notifications/mavu_app_lifecycle.h"
#include "services/notifications/mavu_dbus_toasts.h"
#include "services/notifications/mavu_notifications.h"
#include "services/preferences/mavu_preferences.h"
#include "services/profile/mavu_profile_operations.h"
#include "services/session/mavu_services.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_badge.h"
#include "widgets/common/mavu_bottom_navigation.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_logo.h"
#include "widgets/common/mavu_navigation_rail.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_pending_section.h"

namespace {

// The widest a tab may grow in the wide layout: in a window of 1600 pixels the tab still stops at
// 1250. The narrow layout has no such limit.
constexpr int kMaxBodyWidth = 1250;

QList<MavuNavigationItem> railItems() {
  QList<MavuNavigationItem> items;
  for (const MavuHomeTab& tab : mavuHomeTabs())
    items << MavuNavigationItem{tab.index, tab.label, tab.icon, tab.selectedIcon};
  return items;
}

// The first number is the tab index that selectTab() receives, not the place in the bar: the third
// item opens tab 3. Tab 2 has no item here and is reached through the friends button in the
// header.
QList<MavuNavigationItem> barItems() {
  return {
      {0, QStringLiteral("Лента"), QStringLiteral("home_outlined"), QStringLiteral("home")},
      {1, QStringLiteral("Чаты"), QStringLiteral("chat_bubble_outline"),
       QStringLiteral("chat_bubble")},
      {3, QStringLiteral("Кино"), QStringLiteral("play_circle_outline"),
       QStringLiteral("play_circle")},
      {4, QStringLiteral("Музыка"), QStringLiteral("music_note_outlined"),
       QStringLiteral("music_note")},
      {5, QStringLiteral("Профиль"), QStringLiteral("person_outline"), QStringLiteral("person")}};
}

}  // namespace

HomeScreen::HomeScreen(MavuServices& services, const MavuHomePages& pages, QWidget* parent)
    : QWidget(parent), _services(services), _pages(pages) {
  setObjectName(QStringLiteral("home"));
  _shell = new QWidget;
  _shell->setObjectName(QStringLiteral("homeShell"));
  // The shell is the stack's base page, so pages pushed later share the stack with the whole home
  // page, rail and bars included.
  _stack = new MavuPageStack(_shell, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(_stack);
  // These three are made before the context because the notification centre takes the first two
  // and the context refers to the centre. The tab, tour and player factories below all need the
  // context.
  _lifecycle = new MavuAppLifecycle(this);
  _toasts = new MavuDbusToasts(QDBusConnection::sessionBus(), this);
  _notifications = new MavuNotifications(services.api(), _lifecycle, _toasts, {}, this);
  _context = std::make_unique<MavuHomeContext>(
      services, *_stack, [this](int index) { selectTab(index); }, *_notifications);

  auto* row = new QHBoxLayout(_shell);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  _rail = new MavuNavigationRail;
  _rail->setObjectName(QStringLiteral("rail"));
  _rail->setItems(railItems());
  auto* logo = new QPushButton;
  logo->setObjectName(QStringLiteral("railLogo"));
  logo->setFlat(true);
  logo->setFixedSize(48, 48);
  auto* logoLayout = new QVBoxLayout(logo);
  logoLayout->setContentsMargins(6, 6, 6, 6);
  logoLayout->addWidget(new MavuLogo(36));
  _rail->setLeading(logo);
  row->addWidget(_rail);
  _divider = new QWidget;
  _divider->setFixedWidth(1);
  _divider->setAutoFillBackground(true);
  row->addWidget(_divider);
  auto* column = new QVBoxLayout;
  // Kept so that selectTab() can later insert a tab's own bar just above the shared one.
  _column = column;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  row->addLayout(column, 1);

  _header = new QWidget;
  _header->setObjectName(QStringLiteral("homeHeader"));
  auto* header = new QHBoxLayout(_header);
  header->setContentsMargins(14, 8, 10, 6);
  _title = new QPushButton;
  _title->setObjectName(QStringLiteral("homeTitle"));
  _title->setFlat(true);
  _title->setCursor(Qt::PointingHandCursor);
  header->addWidget(_title, 1);
  _friends = new MavuIconButton(QStringLiteral("people_outline"), QString());
  _friends->setObjectName(QStringLiteral("friendsButton"));
  header->addWidget(_friends);
  _bell = new MavuIconButton(QStringLiteral("notifications_none"), QString());
  _bell->setObjectName(QStringLiteral("bell"));
  // A child of the bell but in no layout, so refreshBadge() has to size and place it by hand.
  _bellBadge = new MavuBadge(0, _bell);
  _bellBadge->setObjectName(QStringLiteral("bellBadge"));
  _bellBadge->hide();
  header->addWidget(_bell);
  if (_pages.assistantButton) {
    _assistant = _pages.assistantButton(*_context);
    header->addWidget(_assistant);
  }
  column->addWidget(_header);

  _tabHost = new QWidget;
  _tabLayout = new QHBoxLayout(_tabHost);
  _tabLayout->setContentsMargins(0, 0, 0, 0);
  // The tour, like the mini player and the assistant button, exists only if the pages supply a
  // factory for it, so later uses of _tour test it first.
  if (_pages.tour) {
    _tour = _pages.tour(*_context, _tabHost);
    // The cinema step talks about the catalogue's own chips.
    connect(_tour, &MavuHomeTour::stepChanged, this, &HomeScreen::applyLayout);
    column->addWidget(_tour->panel());
  }
  column->addWidget(_tabHost, 1);
  if (_pages.miniPlayer) {
    _miniPlayer = _pages.miniPlayer(*_context);
    column->addWidget(_miniPlayer);
  }
  _bar = new MavuBottomNavigation;
  _bar->setObjectName(QStringLiteral("bottomBar"));
  _bar->setItems(barItems());
  column->addWidget(_bar);

  connect(_rail, &MavuNavigationControl::selected, this, &HomeScreen::selectTab);
  connect(_bar, &MavuNavigationControl::selected, this, &HomeScreen::selectTab);
  connect(logo, &QPushButton::clicked, this, &HomeScreen::openDrawer);
  connect(_title, &QPushButton::clicked, this, &HomeScreen::openDrawer);
  connect(_friends, &QAbstractButton::clicked, this, [this] { selectTab(2); });
  connect(_bell, &QAbstractButton::clicked, this, &HomeScreen::openInbox);
  connect(_notifications, &MavuNotifications::changed, this, &HomeScreen::refreshBadge);
  _notifications->onOpenInbox = [this] { openInbox(); };
  _notifications->onOpenEvent = [this](const MavuNotificationEvent& event) { openEvent(event); };
  // Checks the one call named in the notification and leaves the room invites to the timer.
  _notifications->onIncomingCall = [this](const QString& callId) {
    mavuLaunch(this, runChecks(callId, false), "Incoming call check");
  };
  // A tapped toast brings the window forward, also from minimised.
  connect(_toasts, &MavuToasts::tapped, this, [this] {
    // window() is asked at the time of the tap, as the screen may not have been in its final
    // window when this was connected.
    QWidget* top = window();
    if (top->isMinimized()) top->showNormal();
    top->raise();
    top->activateWindow();
  });

  // Window-wide, also while a page is pushed; key repeats fire again.
  auto* chats = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_2), this);
  chats->setContext(Qt::WindowShortcut);
  connect(chats, &QShortcut::activated, this, [this] { selectTab(1); });
  auto* music = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_M), this);
  music->setContext(Qt::WindowShortcut);
  connect(music, &QShortcut::activated, this, [this] { selectTab(4); });

  // The start, in order: heartbeat, music player, assistant, tour offer,
  // notification centre, resume listener; the centre and the first checks
  // after the first frame; the 5 s checks.
  const MavuHomeSessionSlots& session = _pages.session;
  startHeartbeat(services.api(), *_lifecycle);
  if (session.startHeartbeat) session.startHeartbeat(*_context);
  if (session.createMusicPlayer) session.createMusicPlayer(*_context);
  if (session.initializeAssistant) session.initializeAssistant(*_context);
  offerTour();
  // The filter sits on the application because the top-level window may not be known yet at
  // construction. eventFilter() therefore sees the events of many objects and picks out those of
  // the current window.
  qApp->installEventFilter(this);
  _checks.setInterval(kCheckIntervalMs);
  connect(&_checks, &QTimer::timeout, this,
          [this] { mavuLaunch(this, runChecks(std::nullopt, true), "Home checks"); });
  _checks.start();

  // Must come after the rail, bar, header and tab host are built, since it updates them all.
  selectTab(0);
  mavuOnThemeChange(this, [this] { restyle(); });
  restyle();
  applyLayout();
}

// The end, in order: assistant, tour voice, check timer, resume listener,
// notification centre, music player, heartbeat.
HomeScreen::~HomeScreen() {
  // The hooks are optional, so each is tested before it is called.
  const MavuHomeSessionSlots& session = _pages.session;
  if (session.disposeAssistant) session.disposeAssistant();
  if (_tour) _tour->dispose();
  if (session.disposeTourVoice) session.disposeTourVoice();
  _checks.stop();
  // Removed before the notification centre is disposed, so an activation or window event can no
  // longer start a check or a report through this filter.
  qApp->removeEventFilter(this);
  _notifications->dispose();
  if (session.disposeNotifications) session.disposeNotifications();
  if (session.disposeMusicPlayer) session.disposeMusicPlayer();
  disposeHeartbeat();
  if (session.stopHeartbeat) session.stopHeartbeat();
}

// Each show reports the lifecycle, but the notification centre and the first checks start just
// once, on the first.
void HomeScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  reportLifecycle();
  if (_firstFrame) return;
  _firstFrame = true;
  // A zero timer fires when control is back in the event loop, so the start-up requests do not
  // hold up this show event. With `this` as context, the call is dropped if the screen is
  // destroyed first.
  QTimer::singleShot(0, this, [this] {
    if (_pages.session.startNotifications) _pages.session.startNotifications(*_context);
    mavuLaunch(this, _notifications->start(), "Notification centre");
    mavuLaunch(this, runChecks(std::nullopt, true), "Home checks");
  });
}

bool HomeScreen::eventFilter(QObject* watched, QEvent* event) {
  // A filter sees an event before the window has handled it. The report waits for the next turn of
  // the event loop, when the window's visible and minimised flags are up to date.
  if (watched == window() && (event->type() == QEvent::Show || event->type() == QEvent::Hide ||
                              event->type() == QEvent::WindowStateChange))
    QTimer::singleShot(0, this, [this] { reportLifecycle(); });
  // Resumed: check for an incoming call at once.
  if (watched == qApp && event->type() == QEvent::ApplicationActivate)
    mavuLaunch(this, runChecks(std::nullopt, false), "Incoming call check");
  return QWidget::eventFilter(watched, event);
}

// Looks for an incoming call first and then, if `rooms` is set, for room invites. The timer and
// the first frame ask for both; a call notification and the application's activation ask for calls
// alone. `callId` names one call, and an empty value leaves the hook without a particular one.
QCoro::Task<void> HomeScreen::runChecks(std::optional<QString> callId, bool rooms) {
  QPointer<HomeScreen> self(this);
  if (_pages.checkIncoming) {
    auto checking = _pages.checkIncoming(*_context, callId);
    co_await std::move(checking);
  }
  // The screen may have been destroyed during the wait. `self` is tested first because _pages is a
  // member and must not be read after that.
  if (!self || !rooms || !_pages.checkRoomInvites) co_return;
  auto invites = _pages.checkRoomInvites(*_context);
  co_await std::move(invites);
}

void HomeScreen::offerTour() {
  if (_tour) _tour->offer();
}

// Replaces the current tab. An index outside 0 to kTabCount - 1 is ignored, but choosing the
// current tab again is not: it builds that tab afresh.
void HomeScreen::selectTab(int index) {
  if (index < 0 || index >= kTabCount) return;
  // The focused widget may belong to the tab about to be removed, so it lets go of the focus
  // first.
  if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
    focused->clearFocus();
  // Cleared before the new tab is made, so a ConversationsPanel starts with an empty search field.
  MavuChatHeaderQuery::instance().setText(QString());
  const int old = _tabIndex;
  // Flips on leaving the music tab and not on choosing it again, so the value handed to
  // musicNavigation alternates from one visit to the next.
  if (old == 4 && index != 4) _musicHeroSeated = !_musicHeroSeated;
  _tabIndex = index;
  _cinemaNavigation = index == 3;
  _musicNavigation = index == 4;
  // Only the current tab lives: the old one goes with its state.
  if (_tab) {
    // Deleted later rather than now, because this call may come from a signal of the old tab
    // itself. Until then it is hidden and out of the layout.
    _tabLayout->removeWidget(_tab);
    _tab->hide();
    _tab->deleteLater();
  }
  // The built-in chat list is the default for tab 1, used when the pages bring no tab of their own
  // there.
  if (index == 1 && !_pages.hasTab(1)) {
    _tab = new ConversationsPanel(*_context, _pages);
  } else {
    _tab = _pages.makeTab(index, *_context);
  }
  // A name the tab gave itself is kept; an unnamed tab 3 becomes "3_tab". The property below holds
  // that key in both cases.
  _tab->setObjectName(_tab->objectName().isEmpty() ? QStringLiteral("%1_tab").arg(index)
                                                   : _tab->objectName());
  _tab->setProperty("mavuTabKey", QStringLiteral("%1_tab").arg(index));
  _tabLayout->addWidget(_tab, 1);
  _tab->show();
  // The music tab brings its own bottom bar for the narrow layout.
  delete _music.bar;
  // Drops the deleted bar's pointer and the old `compact` callback, which applyLayout() would
  // otherwise still call after the tab has changed.
  _music = {};
  if (index == 4 && _pages.musicNavigation) {
    _music = _pages.musicNavigation(*_context, _tab, _musicHeroSeated, [this] { openDrawer(); });
    if (_music.bar) _column->insertWidget(_column->indexOf(_bar), _music.bar);
  }
  // Same as for music: deleting a null bar is allowed, and the reset clears pointer and callback.
  delete _cinema.bar;
  _cinema = {};
  if (index == 3 && _pages.cinemaNavigation) {
    _cinema = _pages.cinemaNavigation(*_context, _tab, [this] { showMainMenuFromCinema(); });
    if (_cinema.bar) _column->insertWidget(_column->indexOf(_bar), _cinema.bar);
  }
  _rail->setSelectedIndex(index);
  _bar->setSelectedIndex(index);
  restyle();
  applyLayout();
  // Told last, when the new tab and its bars are in place, as the tour may react with a new step
  // that runs applyLayout().
  if (_tour) _tour->tabSelected(index);
}

// The cinema tab stays; choosing it again brings its bar back.
void HomeScreen::showMainMenuFromCinema() {
  // With the flag down applyLayout() hides the cinema bar and shows the shared one. selectTab(3)
  // raises it again.
  _cinemaNavigation = false;
  applyLayout();
}

// Builds a new drawer on each call, so it gets the current tab index. Its choices come back as
// signals: a tab or the profile goes to selectTab(), a section is pushed as a page of its own.
MavuMenuDrawer* HomeScreen::openDrawer() {
  auto* drawer =
      new MavuMenuDrawer(new MavuDrawerProfileState(MavuProfileOperations(_services.api())),
                         std::nullopt, _tabIndex, _shell);
  connect(drawer, &MavuMenuDrawer::tabChosen, this, &HomeScreen::selectTab);
  connect(drawer, &MavuMenuDrawer::profileChosen, this, [this] { selectTab(5); });
  connect(drawer, &MavuMenuDrawer::sectionChosen, this, &HomeScreen::openSection);
  drawer->open();
  return drawer;
}

void HomeScreen::openSection(MavuMenuSection section) {
  _stack->push(new MavuMenuStandalonePage(
      *_context, _pages, section, [this](int index) { selectTab(index); }, _tabIndex));
}

// Uses the pages' own inbox if there is one, otherwise pushes a placeholder page.
void HomeScreen::openInbox() {
  if (_pages.openInbox) {
    _pages.openInbox(*_context);
    return;
  }
  _stack->push(new MavuTitledPage(
      mavuNavigationText(QStringLiteral("Уведомления")),
      new MavuPendingSection(QStringLiteral("Уведомления"), QStringLiteral("notifications"))));
}

// Shown and not minimised is resumed, minimised is hidden, not shown is
// paused: the heartbeat stops in both, the centre's poll only in the latter.
void HomeScreen::reportLifecycle() {
  const QWidget* top = window();
  // Visibility is tested first because Qt counts a minimised window as visible: a window that is
  // both minimised and hidden is thus reported as paused.
  if (!top->isVisible()) {
    _lifecycle->report(MavuLifecycleState::paused);
  } else if (top->isMinimized()) {
    _lifecycle->report(MavuLifecycleState::hidden);
  } else {
    _lifecycle->report(MavuLifecycleState::resumed);
  }
}

// An event without a handler of its own still leads somewhere: to the inbox.
void HomeScreen::openEvent(const MavuNotificationEvent& event) {
  if (_pages.openEvent) {
    _pages.openEvent(*_context, event);
    return;
  }
  openInbox();
}

void HomeScreen::refreshBadge() {
  const int count = _notifications->unreadCount();
  _bellBadge->setCount(count);
  _bellBadge->setVisible(count > 0);
  // The badge must take its new size before the move, since its place is counted from its width: a
  // bell 48 wide and a badge 18 wide give x = 48 - 18 - 2 = 28.
  _bellBadge->adjustSize();
  _bellBadge->move(_bell->width() - _bellBadge->width() - 2, 2);
  _bell->setAccessibleDescription(count > 0 ? mavuBadgeText(count) : QString());
}

// Depends on the current tab as well as the theme, so both selectTab() and a theme change call it.
// _tabIndex is used as a position in mavuHomeTabs() and must be valid there.
void HomeScreen::restyle() {
  const MavuHomeTab& tab = mavuHomeTabs().at(_tabIndex);
  _title->setText(_tabIndex == 0 ? QStringLiteral("MAVU") : mavuNavigationText(tab.label));
  _title->setIcon(mavuIcon(QStringLiteral("menu"), MavuColors::muted()));
  _title->setIconSize(QSize(24, 24));
  _title->setToolTip(mavuNavigationText(QStringLiteral("Открыть меню Mavu")));
  _title->setAccessibleName(_title->toolTip());
  QFont font = _title->font();
  font.setPixelSize(MavuAppearance::instance().isSocial() ? 23 : 25);
  font.setWeight(QFont::Black);
  font.setLetterSpacing(QFont::AbsoluteSpacing, -0.6);
  _title->setFont(font);
  // %1 is the text colour and %2 the border that marks keyboard focus. The colours are written
  // into the string, so it has to be built again after a theme change.
  _title->setStyleSheet(QStringLiteral("QPushButton { text-align: left; color: %1; border: none; "
                                       "padding: 4px; } QPushButton:focus { border: 2px solid "
                                       "%2; border-radius: 10px; }")
                            .arg(MavuColors::text().name(), MavuColors::primary().name()));
  _friends->setToolTip(mavuNavigationText(QStringLiteral("Друзья")));
  _friends->setAccessibleName(_friends->toolTip());
  _friends->setIconName(_tabIndex == 2 ? QStringLiteral("people")
                                       : QStringLiteral("people_outline"));
  _friends->setColor(_tabIndex == 2
                         ? (MavuColors::isLight() ? MavuColors::action() : QColor(0xFFB890FF))
                         : MavuColors::muted());
  _bell->setToolTip(mavuNavigationText(QStringLiteral("Уведомления")));
  _bell->setAccessibleName(_bell->toolTip());
  // The constructor keeps no member for the logo button, so it is found by its object name below
  // the rail.
  if (auto* logo = _rail->findChild<QPushButton*>(QStringLiteral("railLogo"))) {
    logo->setToolTip(mavuNavigationText(QStringLiteral("Открыть меню Mavu")));
    logo->setAccessibleName(logo->toolTip());
  }
  QPalette palette = _divider->palette();
  palette.setColor(QPalette::Window, MavuColors::outline());
  _divider->setPalette(palette);
  refreshBadge();
}

// Decides from the width and the tab flags what navigation shows: the rail when wide, otherwise
// one of three bottom bars. The music bar or the cinema bar, if in use, takes the place of the
// shared one.
void HomeScreen::applyLayout() {
  const int width = this->width();
  _wide = width >= kWideWidth;
  _rail->setVisible(_wide);
  _divider->setVisible(_wide);
  _rail->setExtended(width >= kExtendedWidth);
  const bool musicBar = !_wide && _music.bar;
  const bool tourOnCinema = _tour && _tour->shownTab() == 3;
  // On a narrow cinema tab the tab's own bar hides the shared one. While the tour shows tab 3, or
  // after showMainMenuFromCinema(), this is false and the shared bar returns.
  const bool cinemaBar = !_wide && _cinema.bar && _cinemaNavigation && !tourOnCinema;
  _bar->setVisible(!_wide && !musicBar && !cinemaBar);
  if (_music.bar) _music.bar->setVisible(musicBar);
  // The callback is told in both cases, so the tab can also undo its compact form when the window
  // grows wide.
  if (_music.compact) _music.compact(musicBar);
  if (_cinema.bar) _cinema.bar->setVisible(cinemaBar);
  if (_cinema.compact) _cinema.compact(cinemaBar);
  _tabHost->setMaximumWidth(QWIDGETSIZE_MAX);
  if (_tab) _tab->setMaximumWidth(_wide ? kMaxBodyWidth : QWIDGETSIZE_MAX);
  // Bars and rail may have been shown or hidden just now, so the Tab key order is set again.
  mavuTabInReadingOrder(_shell);
}

void HomeScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyLayout();
}

// The colour is read at each paint, so a repaint is enough to pick up a new theme.
void HomeScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), MavuColors::background());
}
