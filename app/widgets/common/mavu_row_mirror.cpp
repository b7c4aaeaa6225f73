/*
 * Reflects pieces measured from the start of a left-to-right row about the row's vertical centre,
 * and returns them unchanged when the row reads left to right. The constructors all reduce to one
 * direction and one rectangle, of which only the sum of the left and right edges is kept. The
 * place and drawText overloads and x() subtract from that sum, so they agree with one another.
 */
#include "widgets/common/mavu_row_mirror.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QWidget>

// A row from 10 to 110 gives a span of 120, so a piece from 20 to 50 lands at 120 - 50 = 70 and
// ends at 100, again 10 from its edge.
MavuRowMirror::MavuRowMirror(Qt::LayoutDirection direction, const QRectF& row)
    : _rightToLeft(direction == Qt::RightToLeft),
      _span(row.left() + row.right()),
      _pixelSpan(qRound(row.left() + row.right())) {}

// QRectF's right() is left plus width, which the span needs; QRect's own right() would make it one
// short.
MavuRowMirror::MavuRowMirror(const QStyleOption& option)
    : MavuRowMirror(option.direction, QRectF(option.rect)) {}

MavuRowMirror::MavuRowMirror(const QWidget& widget)
    : MavuRowMirror(widget.layoutDirection(), QRectF(widget.rect())) {}

MavuRowMirror::MavuRowMirror(const QPainter& painter, const QRectF& row)
    : MavuRowMirror(painter.layoutDirection() == Qt::LayoutDirectionAuto
                        ? QGuiApplication::layoutDirection()
                        : painter.layoutDirection(),
                    row) {}

QRectF MavuRowMirror::place(const QRectF& logical) const {
  if (!_rightToLeft) return logical;
  return QRectF(_span - logical.right(), logical.top(), logical.width(), logical.height());
}

QRect MavuRowMirror::place(const QRect& logical) const {
  if (!_rightToLeft) return logical;
  // QRect's right() is left + width - 1, so the pixel edges reflect as floats do.
  return QRect(_pixelSpan - logical.left() - logical.width(), logical.top(), logical.width(),
               logical.height());
}

QPointF MavuRowMirror::place(const QPointF& logical) const {
  return _rightToLeft ? QPointF(_span - logical.x(), logical.y()) : logical;
}

qreal MavuRowMirror::x(qreal logical) const { return _rightToLeft ? _span - logical : logical; }

void MavuRowMirror::drawText(QPainter& painter, const QRectF& box, int flags,
                             const QString& text) const {
  // The resolved alignment carries Qt::AlignAbsolute, so the text's direction set on the painter
  // below cannot flip the side again.
  const Qt::Alignment horizontal = QStyle::visualAlignment(
      direction(), Qt::Alignment(flags & (Qt::AlignHorizontal_Mask | Qt::AlignAbsolute)));
  const int visual = (flags & ~int(Qt::AlignHorizontal_Mask | Qt::AlignAbsolute)) | int(horizontal);
  const Qt::LayoutDirection was = painter.layoutDirection();
  painter.setLayoutDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  painter.drawText(place(box), visual, text);
  painter.setLayoutDirection(was);
}

void MavuRowMirror::drawText(QPainter& painter, const QPointF& start, const QString& text) const {
  const Qt::LayoutDirection was = painter.layoutDirection();
  painter.setLayoutDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  // drawText(QPointF) takes the line's left end, whichever way it reads.
  const qreal advance = QFontMetricsF(painter.font()).horizontalAdvance(text);
  // With a span of 120, a start of 20 and an advance of 30, the left end is 70 and the line's
  // right end 100.
  painter.drawText(_rightToLeft ? QPointF(_span - start.x() - advance, start.y()) : start, text);
  painter.setLayoutDirection(was);
}

void MavuRowMirror::begin(QPainter& painter) const { painter.setLayoutDirection(direction()); }
