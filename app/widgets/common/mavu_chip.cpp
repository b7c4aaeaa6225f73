/*
 * Draws a checkable pill by hand from the theme's chip values. QAbstractButton keeps the text and
 * the checked and pressed states; painting only reads them. sizeHint and paintEvent both build on
 * labelPadding and the same icon allowance, so they must change together or the label no longer
 * fits. The size policy is fixed, so a setter that alters the hint calls updateGeometry as well as
 * update.
 */
#include "widgets/common/mavu_chip.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_kit.h"
#include "widgets/common/mavu_row_mirror.h"

MavuChip::MavuChip(QString label, QWidget* parent) : QAbstractButton(parent) {
  setText(label);
  setAccessibleName(label);
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  mavuRepaintOnThemeChange(this);
  connect(this, &QAbstractButton::toggled, this, [this] { update(); });
}

void MavuChip::setIconName(const QString& name) {
  _iconName = name;
  updateGeometry();
  update();
}

void MavuChip::setCompact(bool compact) {
  if (_compact == compact) return;
  _compact = compact;
  updateGeometry();
  update();
}

QSizeF MavuChip::labelPadding() const {
  // Label padding inside the chip's own padding, as the toolkit's chips have.
  return _compact ? QSizeF(4, 1) : QSizeF(8, 4);
}

QSize MavuChip::sizeHint() const {
  const MavuTheme::Chip chip = mavuTheme().chip;
  const QFontMetricsF metrics(chip.label.font());
  // Icon side plus gap, the same total paintEvent moves x by: with a label size of 13 the icon is
  // 15 and the gap 4, and 13 + 6 = 19.
  const qreal icon = _iconName.isEmpty() ? 0 : chip.label.size + 6;
  const QSizeF inner = labelPadding();
  const qreal width =
      metrics.horizontalAdvance(text()) + icon + 2 * (chip.padding.width() + inner.width());
  const qreal height = metrics.height() + 2 * (chip.padding.height() + inner.height());
  // Rounded up, so a fractional text width is not cut: 61.2 asks for 62.
  return {qCeil(width), qCeil(height)};
}

QColor MavuChip::labelColor() const {
  const MavuTheme::Chip chip = mavuTheme().chip;
  if (!isEnabled()) return chip.labelDisabled;
  if (isChecked()) return chip.labelSelected;
  return chip.labelDefault;
}

// Tests the states in the same order as labelColor, so a chip both checked and disabled takes ink
// and ground from the same state.
QColor MavuChip::backgroundColor() const {
  const MavuTheme::Chip chip = mavuTheme().chip;
  if (!isEnabled()) return chip.disabledBackground;
  if (isChecked()) return chip.selected;
  return chip.background;
}

void MavuChip::keyPressEvent(QKeyEvent* event) {
  if (mavuClickOnEnter(this, event)) return;
  QAbstractButton::keyPressEvent(event);
}

void MavuChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const MavuTheme::Chip chip = mavuTheme().chip;
  const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // Capped at half the height, where the ends become half circles: a pill 28 high gets at most 14.
  const qreal radius = qMin(chip.radius, pill.height() / 2);
  QPainterPath path;
  path.addRoundedRect(pill, radius, radius);
  painter.fillPath(path, backgroundColor());
  // The pressed tint lies over the background, so it works alike for checked and unchecked chips.
  if (isDown()) painter.fillPath(path, mavuWithOpacity(MavuColors::text(), 0.1));
  if (hasFocus()) {
    painter.setPen(QPen(MavuColors::primary(), 1.5));
    painter.drawPath(path);
  }
  const QColor ink = labelColor();
  const MavuRowMirror mirror(*this);
  mirror.begin(painter);
  const qreal inner = labelPadding().width();
  qreal x = chip.padding.width() + inner;
  if (!_iconName.isEmpty()) {
    const qreal icon = chip.label.size + 2;
    mavuPaintIcon(painter, mirror.place(QRectF(x, (height() - icon) / 2, icon, icon)), _iconName,
                  ink);
    x += icon + 4;
  }
  painter.setFont(chip.label.font());
  painter.setPen(ink);
  // The text gets what is left after x and the far side's padding, which equals the padding x
  // began with.
  mirror.drawText(painter, QRectF(x, 0, width() - x - chip.padding.width() - inner, height()),
                  Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
}
