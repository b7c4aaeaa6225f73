/*
 * Sets up the shared navigation control as a horizontal row of themed height and fills the
 * background behind its cells.
 */
#include "widgets/common/mavu_navigation_bar.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include "theme/mavu_theme.h"
#include "widgets/common/mavu_kit.h"

MavuNavigationBar::MavuNavigationBar(QWidget* parent)
    : MavuNavigationControl(MavuNavigationCell::Kind::Bar, Qt::Horizontal, parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(qRound(mavuTheme().navigationBar.height));
  // The side margins keep the outer cells off the edges; the cells share the remaining width by
  // equal stretch.
  row()->setContentsMargins(8, 0, 8, 0);
  mavuRepaintOnThemeChange(this);
}

QSize MavuNavigationBar::sizeHint() const {
  return {MavuNavigationControl::sizeHint().width(), qRound(mavuTheme().navigationBar.height)};
}

void MavuNavigationBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), mavuTheme().navigationBar.background);
}
