// The header the profile page of the service's official account (user id 2)
// shows instead of its usual one: the cover "Новости сервиса", the official
// picture, name and handle, help, and a tile into the service notifications
// with their unread count. Its texts stay Russian in every language.
#pragma once

#include <QtWidgets/QWidget>

#include <functional>

class MavuIconButton;
class MavuNotifications;
class QAbstractButton;

// The cover's layout at a width and text scale.
struct MavuSystemCoverLayout {
  bool wide = false;
  bool pictureShown = false;
  qreal titleSize = 28;
  QSizeF pictureBox;
};
MavuSystemCoverLayout mavuSystemCoverLayout(qreal width, qreal textScale);

class MavuSystemProfileHeader : public QWidget {
  Q_OBJECT

 public:
  MavuSystemProfileHeader(MavuNotifications& notifications, std::function<void()> open,
                          QWidget* parent = nullptr);

  QAbstractButton* serviceTile() const;
  MavuIconButton* helpButton() const { return _help; }
  // What the tile ends with: a chevron (no unread) or the count.
  bool tileShowsChevron() const;
  int tileCount() const;
  MavuSystemCoverLayout coverLayout() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  class Cover;
  class ServiceTile;

  void showHelp();

  MavuNotifications& _notifications;
  Cover* _cover;
  MavuIconButton* _help;
  ServiceTile* _tile;
};
