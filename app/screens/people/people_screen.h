// The friends tab: search, the "online only" switch, the friends list, the
// pending requests with their answers and adding a friend by link or
// @username. The page lives only while its tab is selected; the directory
// polls only while the page is shown and the shell reports the application
// as resumed.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

#include "screens/people/mavu_friends_directory.h"

class ErrorView;
class MavuAddFriendsState;
class MavuAppLifecycle;
class MavuBusyButton;
class MavuButton;
class MavuCircularProgress;
class MavuFriendRequestsState;
class MavuFriendsListModel;
class MavuQrCode;
class MavuSwitch;
class MavuTextField;
class QLabel;
class QListView;
class QModelIndex;
class QPushButton;
class QVBoxLayout;

class PeopleScreen : public QWidget {
  Q_OBJECT

 public:
  struct Hooks {
    // Opens the chat with a friend (the id is a valid user id); absent: Enter
    // on a row does nothing.
    std::function<void(const QJsonObject& user, const QString& userId)> openChat;
    // The other "Действия" of a friend: "profile", "audio", "video", "posts";
    // absent: those items are disabled.
    std::function<void(const QString& action, const QJsonObject& user, const QString& userId)>
        friendAction;
    MavuFriendsTimings timings;
  };

  // `lifecycle` may be null: the page then counts as resumed while shown.
  PeopleScreen(MavuApi& api, MavuAppLifecycle* lifecycle, Hooks hooks = {},
               QWidget* parent = nullptr);
  ~PeopleScreen() override;

  MavuFriendsDirectory& directory() const { return *_directory; }
  MavuFriendRequestsState& requests() const { return *_requests; }
  MavuAddFriendsState& addFriends() const { return *_adding; }
  MavuFriendsListModel& model() const { return *_model; }
  QListView* list() const { return _list; }

  void setOnlineOnly(bool onlineOnly);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void makeDirectory(bool onlineOnly);
  void updateResumed();
  bool resumedNow() const;
  void showFriends();
  void showRequests();
  void showAdding();
  void openRow(const QModelIndex& index);
  void showActions(const QModelIndex& index, const QPoint& at);
  QCoro::Task<bool> confirmFriend(QJsonObject user);
  void notice(const QString& text, int milliseconds = 0);

  MavuApi& _api;
  QPointer<MavuAppLifecycle> _lifecycle;
  Hooks _hooks;
  std::unique_ptr<MavuFriendsDirectory> _directory;
  MavuFriendRequestsState* _requests;
  MavuAddFriendsState* _adding;
  MavuFriendsListModel* _model;
  bool _started = false;

  MavuTextField* _search;
  MavuSwitch* _onlineOnly;
  QListView* _list;
  MavuCircularProgress* _spinner;
  ErrorView* _error;
  QLabel* _empty;
  QLabel* _requestsTitle;
  QVBoxLayout* _requestRows;
  QLabel* _requestsError;
  QPushButton* _requestsRetry;
  QPushButton* _moreRequests;
  MavuCircularProgress* _settingsSpinner;
  ErrorView* _settingsError;
  QLabel* _noQr;
  QWidget* _qrBox;
  MavuQrCode* _qr;
  QLabel* _ownHandle;
  QPushButton* _copyLink;
  MavuButton* _scanner;
  MavuTextField* _link;
  MavuBusyButton* _add;
};
