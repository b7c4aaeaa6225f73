#include "widgets/common/mavu_icon_button.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>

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
    painter.setPen(QPen(MavuColors::primary(), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
  }
  const QRectF icon(circle.center().x() - _iconSize / 2, circle.center().y() - _iconSize / 2,
                    _iconSize, _iconSize);
  mavuPaintIcon(painter, icon, _iconName, isEnabled() ? ink : mavuWithOpacity(ink, 0.38));
}
