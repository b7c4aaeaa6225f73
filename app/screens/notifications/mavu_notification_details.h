// "Уведомление": the page of one event that leads nowhere else — its title,
// body and time under a bell, or under a group icon with an "Открыть
// приглашение" button when the page carries the invitation action.
#pragma once

#include <QtCore/QDateTime>

#include <QCoro/QCoroTask>

#include <functional>

#include "screens/home/mavu_titled_page.h"
#include "services/notifications/mavu_notification_event.h"

class QLabel;
class QPushButton;

class MavuNotificationDetails : public MavuTitledPage {
  Q_OBJECT

 public:
  // The action is given this page; it opens the invitation.
  using Action = std::function<QCoro::Task<void>(QWidget*)>;

  explicit MavuNotificationDetails(MavuNotificationEvent event, Action openInvitation = {},
                                   std::function<QDateTime()> now = &QDateTime::currentDateTime,
                                   QWidget* parent = nullptr);

  const MavuNotificationEvent& event() const { return _event; }
  QLabel* titleLabel() const { return _title; }
  QLabel* bodyLabel() const { return _body; }
  QLabel* timeLabel() const { return _time; }
  // Null without the invitation action.
  QPushButton* invitationButton() const { return _invitation; }
  QString iconName() const { return _iconName; }

 private:
  MavuNotificationEvent _event;
  Action _openInvitation;
  QString _iconName;
  QLabel* _title;
  QLabel* _body;
  QLabel* _time;
  QPushButton* _invitation = nullptr;
};
