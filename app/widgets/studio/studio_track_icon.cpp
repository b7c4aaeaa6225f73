#include "widgets/studio/studio_track_icon.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "theme/mavu_theme.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_kit.h"

StudioTrackIcon::StudioTrackIcon(QString icon, QWidget* parent)
    : QWidget(parent), _icon(std::move(icon)) {
  setFixedSize(50, 50);
  mavuRepaintOnThemeChange(this);
}

void StudioTrackIcon::setIconName(const QString& icon) {
  _icon = icon;
  update();
}

void StudioTrackIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const MavuColorScheme scheme = mavuTheme().scheme;
  QLinearGradient gradient(QPointF(0, 0), QPointF(width(), height()));
  gradient.setColorAt(0, scheme.primaryContainer);
  gradient.setColorAt(1, scheme.secondaryContainer);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 16, 16);
  painter.fillPath(path, gradient);
  mavuPaintIcon(painter, QRectF(13, 13, 24, 24), _icon, scheme.onPrimaryContainer);
}
