/*
 * Sets up the shared navigation control as a column of fixed width, with an optional widget above
 * the cells, and fills the background.
 */
#include "widgets/common/mavu_navigation_rail.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include "theme/mavu_theme.h"
#include "widgets/common/mavu_kit.h"

MavuNavigationRail::MavuNavigationRail(QWidget* parent)
    : MavuNavigationControl(MavuNavigationCell::Kind::Rail, Qt::Vertical, parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  setFixedWidth(80);
  row()->setContentsMargins(0, 12, 0, 12);
  row()->setSpacing(12);
  mavuRepaintOnThemeChange(this);
}

void MavuNavigationRail::setLeading(QWidget* leading) {
  // Deleting the old widget also takes it out of the row, so passing null just removes it.
  delete _leading;
  _leading = leading;
  if (leading) {
    leading->setParent(this);
    row()->insertWidget(0, leading, 0, Qt::AlignHCenter);
    row()->insertSpacing(1, 12);
  }
}

void MavuNavigationRail::setExtended(bool extended) {
  _extended = extended;
  setFixedWidth(extended ? 176 : 80);
}

void MavuNavigationRail::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Children paint after their parent, so the cells lie over this fill.
  painter.fillRect(rect(), mavuTheme().navigationRail.background);
}
