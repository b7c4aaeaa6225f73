// The composer's media button: a press held 500 ms (or Space held) starts a
// recording; moves report their offset from the press; letting go ends it; a
// lost grab (another window, a popup) counts as the pointer lost. A short
// press (or Enter) switches between voice and round-video mode.
#pragma once

#include <QAbstractButton>
#include <QPointF>
#include <QTimer>

class ChatMediaButton : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kLongPressMs = 500;
  // How long a let-go Space waits for the press of a key repeat.
  static constexpr int kSpaceRepeatMs = 150;
  explicit ChatMediaButton(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {50, 50}; }
  bool circleMode() const { return _circleMode; }
  void setCircleMode(bool on);

 Q_SIGNALS:
  void modeChanged(bool circleMode);
  void holdStarted();
  void holdMoved(QPointF offset);
  void holdEnded();
  void holdLost();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void endHold(bool lost);
  void syncLabel();
  QTimer _longPress;
  QTimer _spaceRelease;
  QPointF _pressAt;
  bool _pressing = false;
  bool _holding = false;
  bool _circleMode = false;
};
