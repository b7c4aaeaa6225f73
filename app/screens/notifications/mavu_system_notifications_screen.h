// The service dialog: the centre's system events as read-only messages from
// the official account, newest at the bottom. The bar holds the account's
// name, the page action (when given) and a refresh; under the list a
// "Служебный диалог" footer. A bubble (click or Enter) opens its event, F5
// refreshes.
#pragma once

#include <QtCore/QDateTime>

#include <functional>

#include "screens/home/mavu_titled_page.h"

class MavuIconButton;
class MavuNotifications;
class MavuSystemMessageModel;
class QLabel;
class QListView;
class QProgressBar;

class MavuSystemNotificationsScreen : public MavuTitledPage {
  Q_OBJECT

 public:
  MavuSystemNotificationsScreen(MavuNotifications& centre,
                                std::function<void()> openServicePage = {},
                                std::function<QDateTime()> now = &QDateTime::currentDateTime,
                                QWidget* parent = nullptr);

  QListView* list() const { return _list; }
  MavuSystemMessageModel* model() const { return _model; }
  // Null without the page action.
  MavuIconButton* servicePageButton() const { return _servicePage; }
  MavuIconButton* refreshButton() const { return _refresh; }
  QProgressBar* progress() const { return _progress; }
  QWidget* errorRow() const { return _errorRow; }
  QLabel* emptyNotice() const { return _empty; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();
  void openRow(int row);
  void refresh();

  MavuNotifications& _centre;
  MavuSystemMessageModel* _model;
  MavuIconButton* _servicePage = nullptr;
  MavuIconButton* _refresh;
  QProgressBar* _progress;
  QWidget* _errorRow;
  QLabel* _empty;
  QListView* _list;
  int _shownRows = -1;
};
