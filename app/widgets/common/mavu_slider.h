// A horizontal slider: active track in the primary colour, a round thumb.
// Arrow keys, Page Up/Down, Home and End move it (QAbstractSlider).
#pragma once

#include <QtWidgets/QAbstractSlider>

class MavuSlider : public QAbstractSlider {
  Q_OBJECT

 public:
  explicit MavuSlider(QString accessibleName, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int valueAt(qreal x) const;
  QRectF trackRect() const;
};
