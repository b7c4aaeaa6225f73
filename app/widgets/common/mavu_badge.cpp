/*
 * Turns a count into a short text and sizes and paints a rounded pill around it, or a plain dot
 * when the count is zero. The size hint, the accessible name and the painting share shownText(),
 * so they agree.
 */
#include "widgets/common/mavu_badge.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include "l10n/mavu_localizations.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_kit.h"

namespace {
QFont badgeFont() {
  QFont font;
  font.setPixelSize(11);
  font.setWeight(QFont::Bold);
  return font;
}
}  // namespace

MavuBadge::MavuBadge(int count, QWidget* parent) : QWidget(parent), _count(count) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  mavuRepaintOnThemeChange(this);
  setCount(count);
}

void MavuBadge::setCount(int count) {
  // A negative count becomes 0 and so shows as the dot.
  _count = qMax(0, count);
  setAccessibleName(shownText());
  updateGeometry();
  update();
}

QString MavuBadge::shownText() const {
  if (_count <= 0) return {};
  return _count > 99 ? mavuFormatInteger(99) + QStringLiteral("+") : mavuFormatInteger(_count);
}

QSize MavuBadge::sizeHint() const {
  if (_count <= 0) return {8, 8};
  // Five pixels of padding on each side: a 7 wide text gives 17, raised to 18 for a full circle,
  // while a 25 wide text gives a pill of 35.
  const qreal width = QFontMetricsF(badgeFont()).horizontalAdvance(shownText()) + 10;
  return {qCeil(qMax<qreal>(18, width)), 18};
}

void MavuBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(MavuColors::primary());
  const QRectF pill(rect());
  painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
  if (_count > 0) {
    painter.setFont(badgeFont());
    painter.setPen(Qt::white);
    painter.drawText(pill, Qt::AlignCenter, shownText());
  }
}
