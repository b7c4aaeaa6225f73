// The friends tab: a strip of four tabs ("Все друзья", "Онлайн", "Заявки",
// "Добавить друзей") over one page. Only the selected tab's page lives, so a
// directory that is not shown never polls.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

#include "screens/people/friends_directory_panel.h"
#include "screens/people/mavu_people_states.h"

class AddFriendsQrPanel;
class MavuAppLifecycle;
class MavuFriendRequests;
class QButtonGroup;
class QVBoxLayout;

class PeopleScreen : public QWidget {
  Q_OBJECT

 public:
  enum Tab { allFriends = 0, online = 1, requests = 2, addFriends = 3 };

  struct Hooks {
    // The friend rows' actions (see FriendsDirectoryPanel::Hooks).
    std::function<void(const MavuFriendRecord& user, const QString& userId)> openChat;
    std::function<void(const QString& action, const MavuFriendRecord& user, const QString& userId)>
        friendAction;
    // A requester's page from the requests tab; absent: the cards are not links.
    std::function<void(const QString& userId)> openProfile;
    MavuFriendsTimings timings;
  };

  // `lifecycle` may be null: the pages then count as resumed while shown.
  PeopleScreen(MavuPeopleStates states, MavuAppLifecycle* lifecycle, Hooks hooks = {},
               QWidget* parent = nullptr);

  void selectTab(int index);
  int currentTab() const { return _current; }
  // The live page of the selected tab; each is null on the other tabs.
  FriendsDirectoryPanel* directoryPanel() const;
  MavuFriendRequests* requestsPage() const;
  AddFriendsQrPanel* addFriendsPanel() const;
  QWidget* page() const { return _page; }

 private:
  MavuPeopleStates _states;
  QPointer<MavuAppLifecycle> _lifecycle;
  Hooks _hooks;
  QButtonGroup* _tabs;
  QVBoxLayout* _body;
  QWidget* _page = nullptr;
  int _current = -1;
};
