/*
 * Builds one cell per item and keeps their checks in step with _selected. A tap travels from the
 * cell's clicked() to selected() with the item's index, and the selection moves only when
 * setSelectedIndex() is called. The control also filters the events of its cells, so it sees arrow
 * keys before they do and moves the focus, not the selection.
 */
#include "widgets/common/mavu_navigation_control.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QBoxLayout>

MavuNavigationControl::MavuNavigationControl(MavuNavigationCell::Kind kind,
                                             Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent),
      _kind(kind),
      _orientation(orientation),
      _row(new QBoxLayout(
          orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom,
          this)) {
  _row->setSpacing(0);
  setAttribute(Qt::WA_StyledBackground, false);
}

void MavuNavigationControl::setItems(const QList<MavuNavigationItem>& items) {
  // Deleting a cell also takes it out of the row.
  for (auto* cell : std::as_const(_cells)) delete cell;
  _cells.clear();
  _items = items;
  for (const auto& item : items) {
    auto* cell = new MavuNavigationCell(_kind, item, this);
    cell->installEventFilter(this);
    connect(cell, &QAbstractButton::clicked, this, [this, cell] {
      syncChecks();  // a tap never unchecks; the owner decides the selection
      Q_EMIT selected(cell->item().index);
    });
    _row->addWidget(cell, _orientation == Qt::Horizontal ? 1 : 0);
    _cells << cell;
  }
  if (_orientation == Qt::Vertical) _row->addStretch(1);
  syncChecks();
  cellsRebuilt();
}

void MavuNavigationControl::setSelectedIndex(int index) {
  _selected = index;
  syncChecks();
}

void MavuNavigationControl::syncChecks() {
  // An index that no item carries leaves all cells unchecked.
  for (auto* cell : std::as_const(_cells)) cell->setChecked(cell->item().index == _selected);
}

bool MavuNavigationControl::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* cell = qobject_cast<MavuNavigationCell*>(watched);
    const int key = static_cast<QKeyEvent*>(event)->key();
    int step = 0;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    if (_orientation == Qt::Horizontal) {
      if (key == Qt::Key_Right) step = rtl ? -1 : 1;
      if (key == Qt::Key_Left) step = rtl ? 1 : -1;
    } else {
      if (key == Qt::Key_Down) step = 1;
      if (key == Qt::Key_Up) step = -1;
    }
    if (cell && step != 0) {
      const int at = int(_cells.indexOf(cell));
      // Adding the size keeps the sum from going negative, so the focus wraps round: with 4 cells,
      // a step of -1 from cell 0 gives (0 - 1 + 4) % 4 = 3.
      const int next = (at + step + int(_cells.size())) % int(_cells.size());
      _cells[next]->setFocus(Qt::TabFocusReason);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
