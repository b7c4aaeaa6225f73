// Four equaliser bars in a square, drawn only (no sound is analysed); they
// move (a 1250 ms loop) only when animated, shown and motion is allowed, and
// stand at rest otherwise. Hidden from accessibility.
#pragma once

#include <QtCore/QVariantAnimation>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

class MavuMusicEqualizer : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kLoopMs = 1250;
  static constexpr int kBars = 4;

  MavuMusicEqualizer(qreal size, QColor color, bool animate, QWidget* parent = nullptr);

  bool moving() const { return _animation.state() == QAbstractAnimation::Running; }
  QSize sizeHint() const override;

  qreal phase() const { return _phase; }
  // Bar `bar`'s height as a share of the square at `phase` (0 to 1).
  static qreal barHeight(int bar, qreal phase);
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
