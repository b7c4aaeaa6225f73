// Places the pieces of a painted row or layout on the side its reading
// direction puts them. Painting code measures every piece from the start of
// a left-to-right row; in a right-to-left row each piece is reflected about
// the row's vertical centre line, so the avatar leads on the right and the
// clock, counters and chevrons trail on the left. Text inside a piece stays
// Qt's to lay out: `begin` gives the painter the row's direction, so a
// leading alignment (Qt::AlignLeft) reads from the right and a directional
// icon points the row's way (mavuPaintIcon).
#pragma once

#include <QtCore/QRect>
#include <QtCore/QRectF>
#include <QtCore/QString>

class QPainter;
class QStyleOption;
class QWidget;

class MavuRowMirror {
 public:
  MavuRowMirror(Qt::LayoutDirection direction, const QRectF& row);
  // A delegate's row: the option's rect and direction.
  explicit MavuRowMirror(const QStyleOption& option);
  // A widget painting its whole face.
  explicit MavuRowMirror(const QWidget& widget);
  // A piece painted by shared code: the painter's direction, the
  // application's when the painter was given none.
  MavuRowMirror(const QPainter& painter, const QRectF& row);

  bool rightToLeft() const { return _rightToLeft; }
  Qt::LayoutDirection direction() const { return _rightToLeft ? Qt::RightToLeft : Qt::LeftToRight; }

  // The logical (left-to-right) piece where this row shows it.
  QRectF place(const QRectF& logical) const;
  QRect place(const QRect& logical) const;
  QPointF place(const QPointF& logical) const;
  qreal x(qreal logical) const;
  // Draws `text` into the logical `box`: the row decides the side its
  // horizontal alignment means (Qt::AlignLeft is the row's start), the text's
  // own first strong letter its reading order, so a Russian line in an
  // Arabic row keeps its full stop at its end.
  void drawText(QPainter& painter, const QRectF& box, int flags, const QString& text) const;
  // The same for one line whose logical start is `start` on its baseline.
  void drawText(QPainter& painter, const QPointF& start, const QString& text) const;
  // Hands the painter the row's direction, for the text and icons drawn into
  // placed pieces; the caller's save/restore bounds it.
  void begin(QPainter& painter) const;

 private:
  bool _rightToLeft;
  // Left plus right of the row: a reflected x is `_span - x`.
  qreal _span;
  // The same for whole pixels, where QRect's right edge is one short.
  int _pixelSpan;
};
