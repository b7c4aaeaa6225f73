// "Уведомления": the centre's whole inbox under "Ваша активность", with the
// error panel, the loading and empty notices, and one tile per event. Every
// change of the centre rebuilds it; a tile (click or Enter) opens its event,
// F5 refreshes, the bar's action reads them all.
#pragma once

#include <QCoro/QCoroTask>

#include <functional>

#include "screens/home/mavu_titled_page.h"

class MavuBadge;
class MavuIconButton;
class MavuNotificationListModel;
class MavuNotifications;
class QLabel;
class QListView;
class QPushButton;

class MavuNotificationsScreen : public MavuTitledPage {
  Q_OBJECT

 public:
  MavuNotificationsScreen(MavuNotifications& centre, QString siteHost, QWidget* parent = nullptr);

  QListView* list() const { return _list; }
  MavuNotificationListModel* model() const { return _model; }
  MavuIconButton* readAllButton() const { return _readAll; }
  QWidget* errorPanel() const { return _errorPanel; }
  QLabel* errorTitle() const { return _errorTitle; }
  QPushButton* retryButton() const { return _retry; }
  MavuBadge* unreadBadge() const { return _badge; }
  QLabel* loadingNotice() const { return _loading; }
  QLabel* emptyNotice() const { return _empty; }

 private:
  void rebuild();
  void openRow(int row);
  QCoro::Task<void> readAll();

  MavuNotifications& _centre;
  MavuNotificationListModel* _model;
  MavuIconButton* _readAll;
  QWidget* _errorPanel;
  QLabel* _errorTitle;
  QLabel* _errorText;
  QPushButton* _retry;
  MavuBadge* _badge;
  QLabel* _loading;
  QLabel* _empty;
  QListView* _list;
};
