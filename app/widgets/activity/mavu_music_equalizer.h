// Three equaliser bars in a square; they move (a 1250 ms loop) only when
// animated, shown and motion is allowed.
#pragma once

#include <QtCore/QVariantAnimation>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

class MavuMusicEqualizer : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kLoopMs = 1250;

  MavuMusicEqualizer(qreal size, QColor color, bool animate, QWidget* parent = nullptr);

  bool moving() const { return _animation.state() == QAbstractAnimation::Running; }
  QSize sizeHint() const override;

  // The bars at `phase` (0 to 1 over the loop); still bars at phase 0.
  static void paint(QPainter& painter, const QRectF& square, const QColor& color, qreal phase);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void follow();

  qreal _size;
  QColor _color;
  bool _animate;
  qreal _phase = 0;
  QVariantAnimation _animation;
};
