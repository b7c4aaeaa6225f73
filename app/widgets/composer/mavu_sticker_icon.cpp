/*
 * Draws a sticker glyph as strokes and dots, and wraps it in a widget that lets clicks through.
 * The widget keeps a size and an optional colour; the colour to paint with is worked out afresh at
 * each paint, so a changed parent palette or theme shows at the next repaint.
 */
#include "widgets/composer/mavu_sticker_icon.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "theme/mavu_theme.h"

void mavuPaintStickerGlyph(QPainter& painter, const QRectF& square, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(square.topLeft());
  // From here on coordinates are grid units, pen width included: in a 36 px square one unit is 1.5
  // px and the 1.9 stroke comes out 2.85 px wide.
  painter.scale(square.width() / 24.0, square.height() / 24.0);
  QPen pen(color, 1.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);

  QPainterPath outline;
  outline.moveTo(5, 2.8);
  outline.lineTo(15.7, 2.8);
  outline.lineTo(21.1, 8.2);
  outline.lineTo(21.1, 18.4);
  outline.quadTo(21.1, 21.1, 18.4, 21.1);
  outline.lineTo(5.4, 21.1);
  outline.quadTo(2.8, 21.1, 2.8, 18.5);
  outline.lineTo(2.8, 5);
  outline.quadTo(2.8, 2.8, 5, 2.8);
  outline.closeSubpath();
  painter.drawPath(outline);

  QPainterPath fold;
  fold.moveTo(15.7, 2.8);
  fold.lineTo(15.7, 6.6);
  fold.quadTo(15.7, 8.2, 17.4, 8.2);
  fold.lineTo(21.1, 8.2);
  painter.drawPath(fold);

  // The smile: from 0.15 rad sweeping 2.85 rad, clockwise on screen (y down).
  constexpr double kDegrees = 180.0 / 3.14159265358979323846;
  QPainterPath smile;
  const QRectF oval(QPointF(8.2, 11.9), QPointF(16.5, 17.1));
  // Qt counts positive angles counter-clockwise, hence the minus signs: the arc runs from about
  // -8.6° through the bottom to about -171.9°. arcMoveTo keeps a stray line from the origin out of
  // the path.
  smile.arcMoveTo(oval, -0.15 * kDegrees);
  smile.arcTo(oval, -0.15 * kDegrees, -2.85 * kDegrees);
  painter.drawPath(smile);

  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawEllipse(QPointF(9.1, 11.6), 0.9, 0.9);
  painter.drawEllipse(QPointF(15.0, 11.6), 0.9, 0.9);
  painter.restore();
}

MavuStickerIcon::MavuStickerIcon(qreal size, std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), _size(size), _color(std::move(color)) {
  setFixedSize(sizeHint());
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MavuStickerIcon::setColor(std::optional<QColor> color) {
  if (color == _color) return;
  _color = std::move(color);
  update();
}

QColor MavuStickerIcon::color() const {
  if (_color) return *_color;
  const QWidget* parent = parentWidget();
  // Checks for an explicitly set button text, since a palette returns some colour for any role and
  // the theme would otherwise not be reached.
  if (parent && parent->palette().isBrushSet(QPalette::Active, QPalette::ButtonText)) {
    return parent->palette().color(QPalette::ButtonText);
  }
  return mavuTheme().scheme.onSurface;
}

QSize MavuStickerIcon::sizeHint() const {
  // Rounded up so a fractional glyph is not cut off: a size of 20.5 gives a 21 px widget.
  const int side = qCeil(_size);
  return {side, side};
}

void MavuStickerIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  mavuPaintStickerGlyph(painter, QRectF(0, 0, _size, _size), color());
}
