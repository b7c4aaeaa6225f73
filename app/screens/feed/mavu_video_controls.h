// The controls over a playing feed video: a tap shows or hides them, a
// double tap seeks 10 seconds by the half of the video it lands on; the
// skip and play buttons, the position slider, mute, the time, the speed and
// quality menus and full screen. Space, Left/Right, M and F work while the
// video has the focus.
#pragma once

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <functional>

class MavuIconButton;
class MavuMediaPlayer;
class MavuSlider;
class MavuVideoControlsState;
class QLabel;
class QMenu;
class QPushButton;

class MavuVideoControls : public QWidget {
  Q_OBJECT

 public:
  MavuVideoControls(MavuMediaPlayer* player, QStringList qualities, QString quality,
                    std::function<void(const QString&)> onQuality,
                    std::function<void()> onFullScreen, QWidget* parent = nullptr);

  MavuVideoControlsState& state() const { return *_state; }
  void setQuality(const QString& quality);
  void setFullScreen(bool on);
  MavuIconButton* playButton() const { return _play; }
  MavuIconButton* backButton() const { return _back; }
  MavuIconButton* forwardButton() const { return _forward; }
  MavuIconButton* muteButton() const { return _mute; }
  MavuIconButton* fullScreenButton() const { return _fullScreen; }
  MavuSlider* slider() const { return _slider; }
  QLabel* timeLabel() const { return _time; }
  QPushButton* speedButton() const { return _speed; }
  // None with fewer than two qualities.
  MavuIconButton* qualityButton() const { return _qualityButton; }
  QMenu* speedMenu() const { return _speedMenu; }
  QMenu* qualityMenu() const { return _qualityMenu; }
  // The spinner shows while the player waits for data.
  QWidget* bufferingSpinner() const { return _spinner; }
  QWidget* panel() const { return _panel; }
  // A tap as the pointer makes it, after the double-click interval.
  void tapAt(const QPointF& point);
  void doubleTapAt(const QPointF& point);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  void rebuildQualityMenu();
  QColor accent() const;

  MavuVideoControlsState* _state;
  QStringList _qualities;
  QString _quality;
  std::function<void(const QString&)> _onQuality;
  QWidget* _panel;
  QWidget* _spinner;
  MavuIconButton* _back;
  MavuIconButton* _play;
  MavuIconButton* _forward;
  MavuSlider* _slider;
  MavuIconButton* _mute;
  QLabel* _time;
  QPushButton* _speed;
  QMenu* _speedMenu;
  MavuIconButton* _qualityButton = nullptr;
  QMenu* _qualityMenu = nullptr;
  MavuIconButton* _fullScreen;
  QTimer* _tapTimer;
  QPointF _pendingTap;
};
