/*
 * Shows a strip of four tab buttons over a body that holds a single page. Clicks and code both go
 * through selectTab(), which restyles the strip, deletes the old page and builds the new one from
 * a state made by `_states` for that visit. `_current` is the one record of the selection, because
 * the buttons themselves are not checkable. The page getters find out what is shown by casting
 * `_page`, so they need no bookkeeping of their own.
 */
#include "screens/people/people_screen.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "screens/people/add_friends_qr_panel.h"
#include "screens/people/mavu_friend_requests.h"
#include "screens/people/mavu_people_texts.h"
#include "services/notifications/mavu_app_lifecycle.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_tour_targets.h"

namespace {

// A tab of the strip: bold and underlined when selected.
void styleTab(QPushButton* tab, bool selected) {
  // An unselected tab keeps a transparent border of the same 3px, so selecting it does not shift
  // its text or change the strip's height.
  tab->setStyleSheet(
      QStringLiteral("QPushButton { border: none; border-bottom: 3px solid %1; padding: 10px 14px;"
                     " font-size: 14px; font-weight: %2; color: %3; background: transparent; }"
                     "QPushButton:focus { outline: 2px solid %4; }")
          .arg(selected ? MavuColors::primary().name() : QStringLiteral("transparent"),
               selected ? QStringLiteral("700") : QStringLiteral("500"),
               selected ? MavuColors::text().name() : MavuColors::muted().name(),
               MavuColors::primary().name()));
}

}  // namespace

PeopleScreen::PeopleScreen(MavuPeopleStates states, MavuAppLifecycle* lifecycle, Hooks hooks,
                           QWidget* parent)
    : QWidget(parent),
      _states(states),
      _lifecycle(lifecycle),
      _hooks(std::move(hooks)),
      _tabs(new QButtonGroup(this)) {
  // The group only maps each button to its index for idClicked and id(); which tab is selected is
  // kept in `_current`.
  _tabs->setExclusive(false);
  setObjectName(QStringLiteral("peopleScreen"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The strip scrolls sideways on a narrow window, from the leading edge.
  auto* stripScroll = new QScrollArea;
  stripScroll->setObjectName(QStringLiteral("peopleTabs"));
  stripScroll->setFrameShape(QFrame::NoFrame);
  stripScroll->setWidgetResizable(true);
  stripScroll->setFocusPolicy(Qt::NoFocus);
  stripScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  stripScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* strip = new QWidget;
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(8, 0, 8, 0);
  row->setSpacing(0);
  const char16_t* labels[] = {u"Все друзья", u"Онлайн", u"Заявки", u"Добавить друзей"};
  for (int index = 0; index < 4; ++index) {
    auto* tab = new QPushButton(mavuPeopleText(QString::fromUtf16(labels[index])));
    tab->setObjectName(QStringLiteral("peopleTab%1").arg(index));
    // Plain buttons, not an exclusive group: Tab reaches every tab.
    tab->setAccessibleDescription(mavuPeopleText(QStringLiteral("Вкладка")));
    tab->setFocusPolicy(Qt::StrongFocus);
    _tabs->addButton(tab, index);
    // The tour highlights the way to adding friends.
    row->addWidget(index == addFriends ? new MavuTourTarget(MavuTourControl::addFriend, tab)
                                       : static_cast<QWidget*>(tab));
  }
  row->addStretch(1);
  stripScroll->setWidget(strip);
  // Read after the tabs are in the strip, since the hint comes from them.
  stripScroll->setFixedHeight(strip->sizeHint().height() + 6);
  column->addWidget(stripScroll);
  _body = new QVBoxLayout;
  _body->setContentsMargins(0, 0, 0, 0);
  column->addLayout(_body, 1);

  connect(_tabs, &QButtonGroup::idClicked, this, [this](int index) {
    // Recorded for a click on the tab only; the directory page's own way to this tab calls
    // selectTab() and skips it.
    if (index == addFriends) MavuTourTargets::record(this, MavuTourControl::addFriend);
    selectTab(index);
  });
  mavuOnThemeChange(this, [this] {
    // The style sheets hold colour names fixed when they were set, so a new theme needs them
    // written again.
    for (QAbstractButton* tab : _tabs->buttons()) {
      styleTab(static_cast<QPushButton*>(tab), _tabs->id(tab) == _current);
    }
  });
  // `_current` is still -1 here, so the test for an unchanged tab lets this first choice through.
  selectTab(allFriends);
}

void PeopleScreen::selectTab(int index) {
  if (index < allFriends || index > addFriends) return;
  if (index == _current) return;
  // Set before the loop, which compares each button's id with it.
  _current = index;
  for (QAbstractButton* tab : _tabs->buttons()) {
    styleTab(static_cast<QPushButton*>(tab), _tabs->id(tab) == _current);
    // The buttons have no checked state to announce, so the selection is put into the name:
    // "Онлайн" becomes "Онлайн, выбрана". It starts from text() each time, so the suffix never
    // piles up.
    tab->setAccessibleName(tab->text() + (_tabs->id(tab) == _current
                                              ? mavuPeopleText(QStringLiteral(", выбрана"))
                                              : QString()));
  }
  // The page of the tab left goes with its polls and loads.
  if (_page) {
    _body->removeWidget(_page);
    delete _page;
    _page = nullptr;
  }
  if (index == allFriends || index == online) {
    FriendsDirectoryPanel::Hooks hooks;
    // Copied, not moved: the directory pages are made anew on each visit and need the hooks again.
    hooks.openChat = _hooks.openChat;
    hooks.friendAction = _hooks.friendAction;
    hooks.goToAdd = [this] { selectTab(addFriends); };
    _page = new FriendsDirectoryPanel(_states.directory(index == online, _hooks.timings),
                                      _lifecycle, std::move(hooks));
  } else if (index == requests) {
    _page = new MavuFriendRequests(_states.requests(), _hooks.openProfile);
  } else {
    _page = new AddFriendsQrPanel(_states.addFriends());
  }
  _body->addWidget(_page, 1);
  // Repeated for each page, as its controls did not exist when the order was last set.
  mavuTabInReadingOrder(this);
}

FriendsDirectoryPanel* PeopleScreen::directoryPanel() const {
  // Serves both directory tabs, 0 and 1. The cast gives null for a page of another type and for no
  // page.
  return qobject_cast<FriendsDirectoryPanel*>(_page);
}

MavuFriendRequests* PeopleScreen::requestsPage() const {
  return qobject_cast<MavuFriendRequests*>(_page);
}

AddFriendsQrPanel* PeopleScreen::addFriendsPanel() const {
  return qobject_cast<AddFriendsQrPanel*>(_page);
}
