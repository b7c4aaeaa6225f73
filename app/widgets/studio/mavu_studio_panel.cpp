/*
 * Paints a rounded card around a single child that its layout sizes and the panel owns.
 */
#include "widgets/studio/mavu_studio_panel.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QVBoxLayout>

#include "theme/mavu_theme.h"
#include "widgets/common/mavu_kit.h"

MavuStudioPanel::MavuStudioPanel(QWidget* child, QMargins padding, QWidget* parent)
    : QFrame(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(padding);
  layout->setSpacing(0);
  mavuRepaintOnThemeChange(this);
  // Comes after the layout is created, because setChild() adds to it.
  if (child) setChild(child);
}

// The previous child is deleted, not handed back, and only on a later event-loop turn, so it may
// be replaced from its own signal handler. Null leaves the panel empty.
void MavuStudioPanel::setChild(QWidget* child) {
  if (_child) {
    layout()->removeWidget(_child);
    _child->deleteLater();
  }
  _child = child;
  if (child) layout()->addWidget(child);
}

void MavuStudioPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const MavuColorScheme scheme = mavuTheme().scheme;
  // Falls back to the plain surface when the theme defines no container colour.
  const QColor fill = scheme.surfaceContainer.isValid() ? scheme.surfaceContainer : scheme.surface;
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
  painter.fillPath(path, fill);
  painter.setPen(QPen(mavuWithOpacity(scheme.outline, 0.76), 1));
  painter.drawPath(path);
}
