/*
 * Draws the mark as two filled ellipses: a disc with a left-to-right gradient and a smaller one
 * over its centre. The drawing is static and takes its rectangle and hole colour from the caller,
 * so the widget's own paint only centres a square and passes the background colour.
 */
#include "widgets/common/mavu_logo.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

#include "theme/mavu_colors.h"
#include "widgets/common/mavu_kit.h"

MavuLogo::MavuLogo(qreal size, QWidget* parent) : QWidget(parent), _size(size) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(QStringLiteral("Mavu"));
  mavuRepaintOnThemeChange(this);
}

void MavuLogo::setLogoSize(qreal size) {
  _size = size;
  updateGeometry();
  update();
}

QSize MavuLogo::sizeHint() const { return {qCeil(_size), qCeil(_size)}; }

void MavuLogo::paint(QPainter& painter, const QRectF& rect, const QColor& hole) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient gradient(rect.topLeft(), rect.topRight());
  gradient.setColorAt(0, MavuColors::secondary());
  gradient.setColorAt(1, MavuColors::primary());
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawEllipse(rect);
  const qreal inner = rect.width() * 0.43;
  // The hole is painted over the disc, not cut out, so `hole` has to match what lies behind the
  // mark. In a 48 wide rect it is 48 * 0.43 = 20.64 across.
  painter.setBrush(hole);
  painter.drawEllipse(
      QRectF(rect.center().x() - inner / 2, rect.center().y() - inner / 2, inner, inner));
  painter.restore();
}

void MavuLogo::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF rect((width() - _size) / 2, (height() - _size) / 2, _size, _size);
  paint(painter, rect, MavuColors::background());
}
