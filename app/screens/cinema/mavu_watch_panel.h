// The side panel of a watch room: before a room, creating one alone or with
// friends; in a room, the room card (host or follower, members, pending
// invitations, the host's invite button), the room chat with its unread
// counter and composer, and every error of the room or the panel. It shows
// one MavuWatchParty and never owns it.
#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "services/cinema/mavu_watch_friend.h"

class MavuWatchCallBlock;
class MavuWatchParty;
class MavuBusyButton;
class MavuIconButton;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

class MavuWatchPanel : public QWidget {
  Q_OBJECT

 public:
  // The friends the pickers offer.
  using FriendsLoader = std::function<QCoro::Task<QList<MavuWatchFriend>>()>;

  MavuWatchPanel(MavuWatchParty& party, FriendsLoader friends,
                 std::function<void()> onCollapse = {}, QString inviteUserId = {},
                 QWidget* parent = nullptr);

  // Below this height a room shows only its chat's composer.
  static constexpr int kCompactBelow = 210;
  // Scrolled up this far, arriving messages count as unread; back within
  // kReadNear of the end they are read.
  static constexpr int kUnreadFrom = 160;
  static constexpr int kReadNear = 32;

  // An invitation's room: the intro becomes "Приглашение в комнату", its
  // main button "Подключиться" runs `join` (whose failures the caller
  // shows), and there is no creating with friends. None: the intro creates.
  void setOnJoin(std::function<QCoro::Task<>()> join);
  QAbstractButton* mainButton() const;
  QLabel* introTitle() const { return _introTitle; }
  QLabel* introError() const { return _introError; }

  int unread() const { return _unread; }
  bool picking() const { return _picking; }
  const std::optional<QString>& panelError() const { return _panelError; }
  QLineEdit* composer() const { return _input; }
  MavuWatchCallBlock* callBlock() const { return _callBlock; }
  QScrollArea* chat() const { return _scroll; }
  bool compact() const;
  // The badge text: the count, "99+" from 100 on.
  static QString unreadText(int unread);

  QCoro::Task<> send();
  QCoro::Task<> createWithFriends();
  QCoro::Task<> inviteFriends();

  // The friend picker's choice, handed in by suites instead of the dialog.
  using PickerHook = std::function<std::optional<QStringList>(const QList<MavuWatchFriend>& friends,
                                                              int maximum, bool createMode)>;
  void setPickerHook(PickerHook hook) { _pickerHook = std::move(hook); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void rebuild();
  void followMessages();
  void rebuildMessages();
  void rebuildMembers(const QString& hostId);
  void scrollToLatest();
  qreal distanceFromEnd() const;
  QCoro::Task<> action(QCoro::Task<> operation);
  // The friend picker for a new room or for invitations, then the request.
  QCoro::Task<> chooseFriends(bool creating);
  QCoro::Task<std::optional<QStringList>> pick(QList<MavuWatchFriend> friends, int maximum,
                                               bool createMode, QString emptyText,
                                               QString preselected);
  void setPanelError(const std::exception_ptr& failure);

  MavuWatchParty& _party;
  FriendsLoader _friends;
  std::function<void()> _onCollapse;
  std::function<QCoro::Task<>()> _onJoin;
  QString _inviteUserId;
  PickerHook _pickerHook;

  bool _picking = false;
  std::optional<QString> _panelError;
  std::optional<QString> _lastRoomId;
  std::optional<QString> _lastMessageId;
  int _unread = 0;
  int _shownMessages = 0;
  // The host and members the chips show.
  QStringList _shownMembers;
  // The newest message among the bubbles.
  std::optional<QString> _lastShownId;
  // The chat follows its end until the user scrolls away from it.
  bool _pinnedToEnd = false;

  QLabel* _title;
  QLabel* _count;
  MavuIconButton* _unreadButton;
  QLabel* _unreadBadge;
  MavuIconButton* _collapse;
  QStackedWidget* _pages;
  // Intro.
  QWidget* _intro;
  QLabel* _introTitle;
  QLabel* _introText;
  MavuBusyButton* _create;
  MavuBusyButton* _createWithFriends;
  QLabel* _introError;
  // Room view.
  QWidget* _roomPage;
  QScrollArea* _scroll;
  QLabel* _roleTitle;
  QLabel* _roleStatus;
  MavuIconButton* _resync;
  QWidget* _memberRow;
  QLabel* _waiting;
  MavuBusyButton* _invite;
  MavuWatchCallBlock* _callBlock;
  QLabel* _roomError;
  QLabel* _chatTitle;
  QWidget* _leave;
  QLabel* _emptyChat;
  QVBoxLayout* _messages;
  // Composer, shared by the room and compact views.
  QWidget* _composerRow;
  QLineEdit* _input;
  MavuBusyButton* _sendButton;
  QWidget* _compactPage;
  QLabel* _compactTitle;
  QVBoxLayout* _roomColumn;
  QVBoxLayout* _compactColumn;
};
