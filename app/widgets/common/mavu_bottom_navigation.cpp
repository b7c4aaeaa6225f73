/*
 * Adds long press, tinting and a design-dependent look to the cells of the shared navigation
 * control. Both setters store their value and run cellsRebuilt(), which applies the whole state to
 * the current cells.
 */
#include "widgets/common/mavu_bottom_navigation.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"

MavuBottomNavigation::MavuBottomNavigation(QWidget* parent)
    : MavuNavigationControl(MavuNavigationCell::Kind::BottomNavigation, Qt::Horizontal, parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  mavuOnThemeChange(this, [this] { applyLook(); });
  applyLook();
}

void MavuBottomNavigation::setLongPressAction(std::function<void()> action) {
  _longPress = std::move(action);
  cellsRebuilt();
}

void MavuBottomNavigation::setHighlight(bool highlight) {
  _highlight = highlight;
  cellsRebuilt();
}

void MavuBottomNavigation::cellsRebuilt() {
  for (auto* cell : cells()) {
    cell->setLongPressEnabled(bool(_longPress));
    // A long-press action tints the cells even when the highlight flag is off.
    cell->setTinted(_highlight || bool(_longPress));
    // The same cells can pass here many times, and the unique connection keeps one press from
    // calling the action twice. It works with a member function but not with a lambda, hence
    // onLongPressed().
    connect(cell, &MavuNavigationCell::longPressed, this, &MavuBottomNavigation::onLongPressed,
            Qt::UniqueConnection);
  }
}

void MavuBottomNavigation::onLongPressed() {
  if (_longPress) _longPress();
}

void MavuBottomNavigation::applyLook() {
  const bool classic = MavuAppearance::instance().designValue() == MavuDesign::Classic;
  const int vertical = classic ? 5 : 2;
  // The top gets one pixel more than the bottom: 6 and 5 in the classic design, 3 and 2 otherwise.
  row()->setContentsMargins(6, vertical + 1, 6, vertical);
  update();
}

void MavuBottomNavigation::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const bool classic = MavuAppearance::instance().designValue() == MavuDesign::Classic;
  painter.fillRect(rect(), classic ? MavuColors::background() : MavuColors::card());
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(MavuColors::outline(), 0.6));
  // A 0.6 wide pen centred on 0.3 covers 0 to 0.6, so the whole line lies inside the widget.
  painter.drawLine(QPointF(0, 0.3), QPointF(width(), 0.3));
}
