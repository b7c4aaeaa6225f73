// The layer over the picture while a film is watched in a room: a live badge
// with the member count and, for a few seconds after they arrive, the newest
// two chat messages, and while the call is on a small call tile that can be
// dragged about. Tapping any of them opens the room panel. It reads one
// MavuWatchParty and changes nothing; without a room it shows nothing.
#pragma once

#include <QtCore/QPointer>

#include <QTimer>
#include <QtWidgets/QWidget>

#include <chrono>
#include <functional>
#include <optional>

#include "screens/cinema/mavu_watch_video_tile.h"

class MavuWatchParty;

class QLabel;
class QPushButton;
class QVBoxLayout;

class MavuWatchStage : public QWidget {
  Q_OBJECT

 public:
  MavuWatchStage(MavuWatchParty& party, std::function<void()> onOpenPanel,
                 QWidget* parent = nullptr);
  ~MavuWatchStage() override;

  // How long new messages stay.
  void setHideDelay(std::chrono::milliseconds delay) { _hide.setInterval(delay); }
  bool chatVisible() const { return _chatVisible; }
  QPushButton* badge() const { return _badge; }
  // The floating call tile, a sibling over the picture; shown while the
  // call is on.
  MavuWatchVideoTile* callTile() const { return _tile.data(); }
  // Where the call tile goes in a layer of `area`, dragged by `offset`, its
  // right side `coveredRight` pixels in; never outside the layer, whatever
  // its size.
  static QRect tilePlace(const QSize& area, bool fullscreen, const QPoint& offset,
                         int coveredRight = 0);
  void dragTile(const QPoint& movement);
  // Lays the stage out over a picture of this size.
  void place(const QSize& area, bool fullscreen);
  // How much of the picture's right side something stands over (the room
  // panel beside it): the call tile keeps clear of it.
  void setCoveredRight(int pixels);
  int coveredRight() const { return _coveredRight; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void rebuildTile();

  MavuWatchParty& _party;
  std::function<void()> _onOpenPanel;
  QTimer _hide;
  bool _chatVisible = false;
  qsizetype _seen = 0;
  QString _roomId;
  QPushButton* _badge;
  QWidget* _chat;
  QVBoxLayout* _lines;
  QSize _area;
  int _coveredRight = 0;
  bool _fullscreen = false;
  // Made beside the stage, in its parent, which may delete it first.
  QPointer<MavuWatchVideoTile> _tile;
  QPoint _dragOffset;
  std::optional<QPoint> _pressAt;
  bool _dragged = false;
};
