// One friends directory tab ("Все друзья" or "Онлайн"): search, the count
// pills, the list and the empty state. The panel lives only while its tab is
// selected; its directory polls only while the panel is shown and the shell
// reports the application as resumed.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

#include "screens/people/mavu_friends_directory.h"

class ErrorView;
class MavuAppLifecycle;
class MavuButton;
class MavuCircularProgress;
class MavuFriendsListModel;
class MavuIconButton;
class MavuTextField;
class QLabel;
class QListView;
class QModelIndex;
class QPushButton;

class FriendsDirectoryPanel : public QWidget {
  Q_OBJECT

 public:
  struct Hooks {
    // Opens the chat with a friend (the id is a valid user id); absent: Enter
    // on a row does nothing.
    std::function<void(const MavuFriendRecord& user, const QString& userId)> openChat;
    // The other "Действия" of a friend: "profile", "audio", "video", "posts";
    // absent: those items are disabled.
    std::function<void(const QString& action, const MavuFriendRecord& user, const QString& userId)>
        friendAction;
    // "Добавить друзей" of the empty state: the people screen's tab 3.
    std::function<void()> goToAdd;
  };

  // `lifecycle` may be null: the panel then counts as resumed while shown.
  // `directory` is all friends or the online ones.
  FriendsDirectoryPanel(std::unique_ptr<MavuFriendsDirectory> directory,
                        MavuAppLifecycle* lifecycle, Hooks hooks = {}, QWidget* parent = nullptr);
  ~FriendsDirectoryPanel() override;

  MavuFriendsDirectory& directory() const { return *_directory; }
  MavuFriendsListModel& model() const { return *_model; }
  QListView* list() const { return _list; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void updateResumed();
  bool resumedNow() const;
  void showFriends();
  void refresh();
  void openRow(const QModelIndex& index);
  void showActions(const QModelIndex& index, const QPoint& at);

  QPointer<MavuAppLifecycle> _lifecycle;
  Hooks _hooks;
  std::unique_ptr<MavuFriendsDirectory> _directory;
  MavuFriendsListModel* _model;
  bool _started = false;

  MavuTextField* _search;
  MavuIconButton* _clear;
  QLabel* _allCount;
  QLabel* _onlineCount;
  QWidget* _onlinePill;
  MavuIconButton* _refresh;
  QListView* _list;
  MavuCircularProgress* _spinner;
  ErrorView* _error;
  QPushButton* _marksRetry;
  QWidget* _empty;
  QLabel* _emptyTitle;
  QLabel* _emptyText;
  MavuButton* _emptyRefresh;
  MavuButton* _emptyAdd;
};
