// The "Добавить друзей" tab: the own QR code and profile link for others,
// and adding a friend by a link, QR text or @username after a confirmation.
#pragma once

#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

class ErrorView;
class MavuAddFriendsState;
class MavuBusyButton;
class MavuButton;
class MavuCircularProgress;
class MavuFriendRecord;
class MavuQrCode;
class MavuTextField;
class QLabel;
class QPushButton;

class AddFriendsQrPanel : public QWidget {
  Q_OBJECT

 public:
  // Takes `state` as its child.
  explicit AddFriendsQrPanel(MavuAddFriendsState* state, QWidget* parent = nullptr);

  MavuAddFriendsState& state() const { return *_adding; }
  MavuQrCode* qrCode() const { return _qr; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  QCoro::Task<bool> confirmFriend(MavuFriendRecord user);

  MavuAddFriendsState* _adding;
  bool _started = false;

  MavuCircularProgress* _settingsSpinner;
  ErrorView* _settingsError;
  QWidget* _content;
  QLabel* _noQr;
  QWidget* _qrBox;
  MavuQrCode* _qr;
  QLabel* _ownHandle;
  QPushButton* _copyLink;
  MavuButton* _scanner;
  MavuTextField* _link;
  MavuBusyButton* _add;
  MavuCircularProgress* _busy;
};
