// The application mark: a ring with a gradient from the secondary to the
// primary colour.
#pragma once

#include <QtWidgets/QWidget>

class MavuLogo : public QWidget {
  Q_OBJECT

 public:
  explicit MavuLogo(qreal size = 48, QWidget* parent = nullptr);
  void setLogoSize(qreal size);
  qreal logoSize() const { return _size; }
  QSize sizeHint() const override;

  // Paints the mark into `rect` (also used by the official account picture).
  static void paint(QPainter& painter, const QRectF& rect, const QColor& hole);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal _size;
};
