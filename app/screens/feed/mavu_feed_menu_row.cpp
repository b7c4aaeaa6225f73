/*
 * Paints a whole button row by hand: hover tint, focus ring, icon tile and one or two lines of
 * text. Positions are worked out from left to right and passed through the row mirror, so new
 * content should be drawn through it too.
 */
#include "screens/feed/mavu_feed_menu_row.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_kit.h"
#include "widgets/common/mavu_row_mirror.h"

MavuFeedMenuRow::MavuFeedMenuRow(QString icon, QString title, QString subtitle, QWidget* parent)
    : QAbstractButton(parent),
      _icon(std::move(icon)),
      _title(std::move(title)),
      _subtitle(std::move(subtitle)) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  // The texts are painted, not held by labels, so a screen reader learns them only from this name.
  setAccessibleName(_subtitle.isEmpty() ? _title : _title + QStringLiteral(", ") + _subtitle);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize MavuFeedMenuRow::sizeHint() const { return {320, _subtitle.isEmpty() ? 54 : 60}; }

void MavuFeedMenuRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(0.5);
  // The inset of 1 px leaves room for the focus ring: its 1.5 px pen reaches 0.75 px beyond the
  // path and would otherwise be clipped.
  const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
  QPainterPath shape;
  shape.addRoundedRect(area, 12, 12);
  if (isDown() || underMouse()) painter.fillPath(shape, mavuWithOpacity(MavuColors::text(), 0.06));
  if (hasFocus()) {
    painter.setPen(QPen(MavuColors::primary(), 1.5));
    painter.drawPath(shape);
  }
  const MavuRowMirror mirror(*this);
  mirror.begin(painter);
  const QRectF tile(12, (height() - 42) / 2.0, 42, 42);
  QPainterPath soft;
  soft.addRoundedRect(mirror.place(tile), 12, 12);
  painter.fillPath(soft, mavuWithOpacity(MavuColors::primary(), 0.12));
  // An ink that was never set is invalid, which selects the theme's colours; a set one colours
  // both icon and title.
  const QColor ink = _ink.isValid() ? _ink : MavuColors::secondary();
  mavuPaintIcon(painter, mirror.place(tile.adjusted(10, 10, -10, -10)), _icon, ink);
  // The tile ends at 12 + 42 = 54, so text starts at 68; in a row 320 wide it gets 320 - 68 - 12 =
  // 240 px before it is elided.
  const qreal x = tile.right() + 14;
  const qreal w = width() - x - 12;
  QFont font = this->font();
  font.setPixelSize(15);
  font.setWeight(QFont::DemiBold);
  painter.setFont(font);
  painter.setPen(_ink.isValid() ? _ink : MavuColors::text());
  const QFontMetricsF metrics(font);
  if (_subtitle.isEmpty()) {
    mirror.drawText(painter, QRectF(x, 0, w, height()), Qt::AlignVCenter | Qt::AlignLeft,
                    metrics.elidedText(_title, Qt::ElideRight, w));
    return;
  }
  // In a row 60 high the title takes 10 to 30 and the subtitle 32 to 50.
  mirror.drawText(painter, QRectF(x, height() / 2.0 - 20, w, 20), Qt::AlignBottom | Qt::AlignLeft,
                  metrics.elidedText(_title, Qt::ElideRight, w));
  QFont small = this->font();
  small.setPixelSize(12);
  painter.setFont(small);
  painter.setPen(MavuColors::muted());
  mirror.drawText(painter, QRectF(x, height() / 2.0 + 2, w, 18), Qt::AlignTop | Qt::AlignLeft,
                  QFontMetricsF(small).elidedText(_subtitle, Qt::ElideRight, w));
}

void MavuFeedMenuRow::keyPressEvent(QKeyEvent* event) {
  // Enter is tried first; other keys, Space among them, keep the button's usual handling.
  if (mavuClickOnEnter(this, event)) return;
  QAbstractButton::keyPressEvent(event);
}
