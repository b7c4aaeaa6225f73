// A placeholder block shown while content loads: a rounded block with a soft
// light sweeping across (still under reduced motion).
#pragma once

#include <QtCore/QVariantAnimation>
#include <QtWidgets/QWidget>

class MavuShimmer : public QWidget {
  Q_OBJECT

 public:
  explicit MavuShimmer(QSize size = {160, 16}, qreal radius = 8, QWidget* parent = nullptr);
  bool animating() const { return _sweep.state() == QAbstractAnimation::Running; }
  QSize sizeHint() const override { return _size; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QSize _size;
  qreal _radius;
  qreal _phase = 0;
  QVariantAnimation _sweep;
};
