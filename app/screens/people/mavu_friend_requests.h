// The friend requests page: the "Заявки" tab of the people screen (all
// pending requests, paged) or the page a friend-request notice opens for one
// requester ("Заявки в друзья").
#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class MavuFriendRequestsState;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

class MavuFriendRequests : public QWidget {
  Q_OBJECT

 public:
  // Opens another user's page by user id; absent: the rows are not links.
  using OpenProfile = std::function<void(const QString& userId)>;

  // Takes `state` (all requests or one requester's) as its child.
  explicit MavuFriendRequests(MavuFriendRequestsState* state, OpenProfile openProfile = {},
                              QWidget* parent = nullptr);

  MavuFriendRequestsState& state() const { return *_state; }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void rebuild();
  QWidget* card(const QString& requestId, int index);

  MavuFriendRequestsState* _state;
  OpenProfile _openProfile;
  bool _started = false;

  QProgressBar* _progress;
  QWidget* _errorRow;
  QWidget* _empty;
  QLabel* _emptyIcon;
  QLabel* _emptyText;
  QPushButton* _emptyProfile;
  QVBoxLayout* _rows;
  QPushButton* _more;
};
