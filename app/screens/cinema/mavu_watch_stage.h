// The layer over the picture while a film is watched in a room: a live badge
// with the member count and, for a few seconds after they arrive, the newest
// two chat messages. Tapping either opens the room panel. It reads one
// MavuWatchParty and changes nothing; without a room it shows nothing.
#pragma once

#include <QTimer>
#include <QtWidgets/QWidget>

#include <chrono>
#include <functional>

class MavuWatchParty;
class QLabel;
class QPushButton;
class QVBoxLayout;

class MavuWatchStage : public QWidget {
  Q_OBJECT

 public:
  MavuWatchStage(MavuWatchParty& party, std::function<void()> onOpenPanel,
                 QWidget* parent = nullptr);

  // How long new messages stay.
  void setHideDelay(std::chrono::milliseconds delay) { _hide.setInterval(delay); }
  bool chatVisible() const { return _chatVisible; }
  QPushButton* badge() const { return _badge; }
  // Lays the stage out over a picture of this size.
  void place(const QSize& area, bool fullscreen);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void rebuild();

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
  bool _fullscreen = false;
};
