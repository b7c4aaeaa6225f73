// The header of the service's official page: a cover band "Новости сервиса",
// the official picture, name and handle, a help button, the line
// "Официальная страница Mavu" and a tile to the service notifications with
// their unread count, which follows the centre without a rebuild. Its texts
// stay Russian in every interface language.
#pragma once

#include <QtWidgets/QFrame>

#include <functional>

class MavuBadge;
class MavuIconButton;
class MavuNotifications;
class QLabel;
class QPushButton;

class MavuSystemProfileHeader : public QFrame {
  Q_OBJECT

 public:
  MavuSystemProfileHeader(MavuNotifications& notifications, std::function<void()> open,
                          QWidget* parent = nullptr);

  QPushButton* tile() const { return _tile; }
  MavuIconButton* helpButton() const { return _help; }
  // Visible only while there are unread service notifications.
  MavuBadge* unreadBadge() const { return _badge; }
  QLabel* chevron() const { return _chevron; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void showHelp();
  void updateUnread();
  void restyle();

  MavuNotifications& _notifications;
  std::function<void()> _open;
  MavuIconButton* _help;
  QPushButton* _tile;
  MavuBadge* _badge;
  QLabel* _chevron;
  QLabel* _handle;
  QLabel* _line;
  QList<QLabel*> _tileTexts;
};
