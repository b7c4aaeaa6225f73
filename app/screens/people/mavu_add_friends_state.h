// The "add friends" page without widgets: the own profile link for the QR
// code, and adding a friend by a link, QR text or @username. Entered text
// reaches only parseMavuFriendQr; the one thing sent on is the user name.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "services/people/mavu_friend_record.h"
#include "services/people/mavu_people_operations.h"

class MavuAddFriendsState : public QObject {
  Q_OBJECT

 public:
  // Asks the user to confirm the looked-up user; true adds him.
  using Confirm = std::function<QCoro::Task<bool>(MavuFriendRecord user)>;

  explicit MavuAddFriendsState(MavuPeopleOperations people, QObject* parent = nullptr);

  // The signed-in user's settings, once per page and again on a retry.
  QCoro::Task<void> loadSettings();
  // Looks the entered text up, confirms and sends the request.
  QCoro::Task<void> resolveFriend(QString text);
  // There is no camera on the desktop: says how to add instead.
  void openScanner();
  void setConfirm(Confirm confirm) { _confirm = std::move(confirm); }

  bool settingsWaiting() const { return _settingsWaiting; }
  const std::optional<QString>& settingsError() const { return _settingsError; }
  const QString& handle() const { return _handle; }
  // The own profile link, none when the server gave no usable user name.
  const std::optional<QString>& link() const { return _link; }
  bool busy() const { return _busy; }
  QString webHost() const;

 Q_SIGNALS:
  void changed();
  // A message for a snack bar.
  void feedback(const QString& text);
  // The request went out: the input is emptied.
  void sent();

 private:
  MavuPeopleOperations _people;
  Confirm _confirm;
  bool _settingsWaiting = true;
  std::optional<QString> _settingsError;
  QString _handle;
  std::optional<QString> _link;
  bool _busy = false;
};
