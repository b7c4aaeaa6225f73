#include "widgets/common/mavu_icon_button.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>

#include <cmath>

#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_kit.h"

MavuIconButton::MavuIconButton(QString iconName, QString tooltip, QWidget* parent)
    : QAbstractButton(parent), _iconName(std::move(iconName)) {
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  mavuRepaintOnThemeChange(this);
}

void MavuIconButton::setIconName(const QString& name) {
  _iconName = name;
  update();
}

void MavuIconButton::setColor(const QColor& color) {
  _color = color;
  update();
}

void MavuIconButton::setIconSize(qreal size) {
  _iconSize = size;
  updateGeometry();
  update();
}

QSize MavuIconButton::sizeHint() const {
  const int side = qCeil(_iconSize + 16);
  return {side, side};
}

void MavuIconButton::keyPressEvent(QKeyEvent* event) {
  if (mavuClickOnEnter(this, event)) return;
  QAbstractButton::keyPressEvent(event);
}

void MavuIconButton::enterEvent(QEnterEvent* event) {
  _hover = true;
  update();
  QAbstractButton::enterEvent(event);
}

void MavuIconButton::leaveEvent(QEvent* event) {
  _hover = false;
  update();
  QAbstractButton::leaveEvent(event);
}

namespace {

// The inner colour of a two-colour focus ring whose outer colour is `ring`:
// white or black, whichever stands out more from it.
QColor focusRingInner(const QColor& ring) {
  // Relative luminance as the contrast rules define it.
  const auto channel = [](qreal c) {
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const qreal luminance = 0.2126 * channel(ring.redF()) + 0.7152 * channel(ring.greenF()) +
                          0.0722 * channel(ring.blueF());
  // Contrast against white is (1.05) / (L + 0.05), against black (L + 0.05) / 0.05.
  return 1.05 / (luminance + 0.05) >= (luminance + 0.05) / 0.05 ? QColor(Qt::white)
                                                                : QColor(Qt::black);
}

}  // namespace

void MavuIconButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal side = qMin(width(), height());
  const QRectF circle((width() - side) / 2, (height() - side) / 2, side, side);
  const QColor ink = _color.isValid() ? _color : mavuTheme().icon;
  if (isDown() || _hover || hasFocus()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(mavuWithOpacity(MavuColors::text(), isDown() ? 0.14 : 0.08));
    painter.drawEllipse(circle);
  }
  if (hasFocus()) {
    // Two rings, the primary colour outside and the colour that stands out
    // from it inside: the button cannot know what lies behind it, and one of
    // the two shows on any background, a primary one too.
    const QColor primary = MavuColors::primary();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(primary, 2));
    painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
    painter.setPen(QPen(focusRingInner(primary), 1.5));
    painter.drawEllipse(circle.adjusted(2.75, 2.75, -2.75, -2.75));
  }
  const QRectF icon(circle.center().x() - _iconSize / 2, circle.center().y() - _iconSize / 2,
                    _iconSize, _iconSize);
  mavuPaintIcon(painter, icon, _iconName, isEnabled() ? ink : mavuWithOpacity(ink, 0.38));
}
