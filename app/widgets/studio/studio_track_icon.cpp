/*
 * Paints an icon centred on a rounded square whose measures and colours depend on the look.
 * shapeOf() is the one source of the measures: the constructor fixes the widget's size from it,
 * and painting takes the corner radius and icon size from it. The look is set once at
 * construction; the icon can change later and only needs a repaint.
 */
#include "widgets/studio/studio_track_icon.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "theme/mavu_theme.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_kit.h"

namespace {

struct Shape {
  int side;
  qreal radius;
  qreal iconSide;
};

Shape shapeOf(StudioTrackIcon::Look look) {
  switch (look) {
    case StudioTrackIcon::Look::Heading:
      return {40, 12, 21};
    case StudioTrackIcon::Look::Section:
      return {35, 10, 19};
    // Track leaves the switch for the final return, which also gives the function a value on every
    // path.
    case StudioTrackIcon::Look::Track:
      break;
  }
  return {50, 16, 24};
}

}  // namespace

StudioTrackIcon::StudioTrackIcon(QString icon, QWidget* parent)
    : StudioTrackIcon(std::move(icon), Look::Track, parent) {}

StudioTrackIcon::StudioTrackIcon(QString icon, Look look, QWidget* parent)
    : QWidget(parent), _icon(std::move(icon)), _look(look) {
  const int side = shapeOf(look).side;
  setFixedSize(side, side);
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
  const Shape shape = shapeOf(_look);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), shape.radius, shape.radius);
  // The widget is square, so one inset serves both axes: 9.5 for Heading, 8 for Section and 13 for
  // Track.
  const qreal inset = (width() - shape.iconSide) / 2;
  const QRectF iconBox(inset, inset, shape.iconSide, shape.iconSide);
  switch (_look) {
    case Look::Heading:
      painter.fillPath(path, scheme.primary);
      mavuPaintIcon(painter, iconBox, _icon, scheme.onPrimary);
      // Returns early because its icon needs the colour that goes with the primary fill; the other
      // two looks share the last line.
      return;
    case Look::Section:
      painter.fillPath(path, scheme.primaryContainer);
      break;
    case Look::Track: {
      // Runs from the top left corner to the bottom right one.
      QLinearGradient gradient(QPointF(0, 0), QPointF(width(), height()));
      gradient.setColorAt(0, scheme.primaryContainer);
      gradient.setColorAt(1, scheme.secondaryContainer);
      painter.fillPath(path, gradient);
      break;
    }
  }
  mavuPaintIcon(painter, iconBox, _icon, scheme.onPrimaryContainer);
}
