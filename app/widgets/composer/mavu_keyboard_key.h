// One key of the in-app keyboard: a rounded face with a pressed look, an
// optional preview bubble above it and taps, long presses and drags. It never
// takes focus, so the composer's field keeps its caret while the user types.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QColor>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class MavuKeyPreviewBubble;

struct MavuKeyboardKeySpec {
  qreal height = 40;
  QColor face;
  QColor foreground;
  QColor pressed;
  QString label;
  // Paints the icon in the given square; used instead of the label.
  std::function<void(QPainter&, const QRectF&, const QColor&)> icon;
  // What the icon shows, so that two specs can tell whether they look alike.
  QString iconName;
  QString hint;  // the corner text
  bool control = false;
  std::function<void()> tap;        // none: the key is disabled
  std::function<void()> longPress;  // none: a long press is a tap
  // Pointer down and up (the erase repeat) and horizontal drags (the space bar).
  std::function<void()> onRelease;
  std::function<void(qreal dx)> onDrag;
  QString preview;  // the bubble's text, empty for none
};

class MavuKeyboardKey : public QWidget {
  Q_OBJECT

 public:
  explicit MavuKeyboardKey(MavuKeyboardKeySpec spec, QWidget* parent = nullptr);
  ~MavuKeyboardKey() override;

  void setSpec(MavuKeyboardKeySpec spec);
  const MavuKeyboardKeySpec& spec() const { return _spec; }
  bool pressed() const { return _pressed; }
  // How far the face has gone towards its pressed look (0 to 1): it shrinks
  // and takes the pressed colour over kPressMs, at once under reduced motion.
  qreal pressAmount() const { return _pressAmount; }
  const QVariantAnimation& pressAnimation() const { return _pressAnimation; }
  static constexpr int kPressMs = 85;
  bool previewShown() const;
  // The corner text's pixel size: 9 from 38 px keys, 8 below.
  int hintPixelSize() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void press(int pointer, QPointF at);
  void move(int pointer, QPointF at);
  void release(int pointer, bool activate);
  void cancel();
  void longPressed();
  void showPreview(bool shown);
  void paintFace(QPainter& painter) const;
  void animatePress();

  MavuKeyboardKeySpec _spec;
  // The key as last drawn, for its size and pressed state: a keystroke
  // repaints the keyboard from pictures.
  QPixmap _picture;
  qreal _pictureAmount = 0;
  qreal _pressAmount = 0;
  QVariantAnimation _pressAnimation;
  std::optional<int> _pointer;
  bool _pressed = false;
  bool _longPressed = false;
  QPointF _lastAt;
  QTimer _holdTimer;
  QPointer<MavuKeyPreviewBubble> _bubble;
};
