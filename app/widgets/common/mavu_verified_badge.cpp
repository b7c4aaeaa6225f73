/*
 * Draws a profile badge in one static routine that serves both the widget and list delegates. The
 * widget keeps only a size and a kind and passes them on with its own font. The kind picks the
 * glyph and the accessible name, and an unknown kind falls back to the check mark.
 */
#include "widgets/common/mavu_verified_badge.h"

#include <QtGui/QPainter>

#include "theme/mavu_colors.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_kit.h"

MavuVerifiedBadge::MavuVerifiedBadge(qreal size, QString kind, QWidget* parent)
    : QWidget(parent), _size(size), _kind(std::move(kind)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(describe(_kind));
  // The colour is read at each paint, so a theme change needs only a repaint.
  mavuRepaintOnThemeChange(this);
}

QString MavuVerifiedBadge::describe(const QString& kind) {
  if (kind == QLatin1String("critic")) return QStringLiteral("Кинокритик");
  if (kind == QLatin1String("singer")) return QStringLiteral("Певец");
  return QStringLiteral("Профиль подтверждён");
}

// Rounded up so that a fractional badge fits: 16.5 asks for 17, and paintEvent() centres the badge
// in the spare half pixel.
QSize MavuVerifiedBadge::sizeHint() const { return {qCeil(_size), qCeil(_size)}; }

void MavuVerifiedBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paint(painter, QRectF((width() - _size) / 2, (height() - _size) / 2, _size, _size), _kind,
        font());
}

void MavuVerifiedBadge::paint(QPainter& painter, const QRectF& square, const QString& kind,
                              const QFont& font) {
  // Delegates go on using the same painter, so its pen, brush and font are restored at the end.
  painter.save();
  const qreal size = square.width();
  const QColor secondary = MavuColors::secondary();
  const QPointF centre = square.center();
  auto centred = [&](qreal side) {
    return QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side);
  };
  mavuPaintIcon(painter, square, QStringLiteral("verified"), secondary);
  painter.setPen(Qt::NoPen);
  painter.setBrush(secondary);
  // The disc has the seal's colour and gives the white glyph a solid ground. At size 20 it is 12
  // wide, the check 11 and the note 10.4.
  painter.drawEllipse(centred(size * 0.6));
  const QColor white(Qt::white);
  if (kind == QLatin1String("critic")) {
    QFont letter = font;
    // A pixel size must be above zero, and a tiny badge would round to 0.
    letter.setPixelSize(qMax(1, qRound(size * 0.51)));
    letter.setWeight(QFont::ExtraBold);
    painter.setFont(letter);
    painter.setPen(white);
    painter.drawText(centred(size * 0.6), Qt::AlignCenter, QStringLiteral("К"));
  } else if (kind == QLatin1String("singer")) {
    mavuPaintIcon(painter, centred(size * 0.52), QStringLiteral("music_note"), white);
  } else {
    mavuPaintIcon(painter, centred(size * 0.55), QStringLiteral("check"), white);
  }
  painter.restore();
}
