/*
 * Places items at their hinted size and wraps when the width runs out. Measuring and placing share
 * arrange(), so the height reported for a width matches the rows that setGeometry lays out.
 */
#include "widgets/common/mavu_flow_layout.h"

#include <QtGui/QGuiApplication>
#include <QtWidgets/QWidget>

#include "widgets/common/mavu_row_mirror.h"

MavuFlowLayout::MavuFlowLayout(QWidget* parent, int spacing) : QLayout(parent), _gap(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

MavuFlowLayout::~MavuFlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void MavuFlowLayout::addItem(QLayoutItem* item) { _items.append(item); }

QLayoutItem* MavuFlowLayout::takeAt(int index) {
  // Null for a missing index is also what ends the destructor's loop.
  if (index < 0 || index >= _items.size()) return nullptr;
  return _items.takeAt(index);
}

QSize MavuFlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : _items) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void MavuFlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int MavuFlowLayout::arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  // Rows fill from the reading direction's start, as Qt's box layouts do.
  const MavuRowMirror mirror(
      parentWidget() ? parentWidget()->layoutDirection() : QGuiApplication::layoutDirection(),
      QRectF(area));
  int x = area.x();
  int y = area.y();
  int rowHeight = 0;
  for (QLayoutItem* item : _items) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    // The first item of a row stays even if too wide. With width 100, gap 8 and three items of 40,
    // the second ends at 88 and fits; the third would end at 136 and wraps. QRect::right() is one
    // short of the edge, hence the + 1.
    if (x > area.x() && x + hint.width() > area.right() + 1) {
      x = area.x();
      y += rowHeight + _gap;
      rowHeight = 0;
    }
    if (apply) item->setGeometry(mirror.place(QRect(QPoint(x, y), hint)));
    x += hint.width() + _gap;
    rowHeight = std::max(rowHeight, hint.height());
  }
  return y + rowHeight - rect.y() + contentsMargins().bottom();
}
