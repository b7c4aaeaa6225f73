#include "screens/feed/mavu_windowed_column.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>

#include <algorithm>
#include <utility>

MavuWindowedColumn::MavuWindowedColumn(int spacing, bool fromStart, QWidget* parent)
    : QWidget(parent), _spacing(spacing), _windowed(fromStart) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

bool MavuWindowedColumn::setKeys(const QStringList& keys) {
  if (keys == _keys) return false;
  _keys = keys;
  const QSet<QString> kept(_keys.cbegin(), _keys.cend());
  for (auto it = _heights.begin(); it != _heights.end();) {
    it = kept.contains(it.key()) ? std::next(it) : _heights.erase(it);
  }
  for (auto it = _pinned.begin(); it != _pinned.end();) {
    it = kept.contains(*it) ? std::next(it) : _pinned.erase(it);
  }
  return placeRows(false);
}

void MavuWindowedColumn::setView(int top, int bottom) {
  if (_windowed && top == _viewTop && bottom == _viewBottom) return;
  _windowed = true;
  _viewTop = top;
  _viewBottom = bottom;
  placeRows(false);
}

QWidget* MavuWindowedColumn::ensureRow(const QString& key) {
  if (!_keys.contains(key)) return nullptr;
  _pinned.insert(key);
  placeRows(false);
  return _rows.value(key);
}

QList<QWidget*> MavuWindowedColumn::existingRows() const {
  QList<QWidget*> out;
  for (const QString& key : _keys) {
    if (QWidget* row = _rows.value(key)) out.append(row);
  }
  return out;
}

int MavuWindowedColumn::topOf(const QString& key) const {
  int y = 0;
  for (const QString& each : _keys) {
    if (each == key) return y;
    const int h = heightOf(each);
    y += h > 0 ? h + _spacing : 0;
  }
  return -1;
}

QSize MavuWindowedColumn::sizeHint() const { return {400, _total}; }

void MavuWindowedColumn::dropRow(const QString&, QWidget* row) { delete row; }

bool MavuWindowedColumn::keepsRow(const QString&, QWidget* row) const {
  const QWidget* focus = QApplication::focusWidget();
  return focus && row->isAncestorOf(focus);
}

int MavuWindowedColumn::kindOf(const QString&) const { return 0; }

int MavuWindowedColumn::firstEstimate(int) const { return 320; }

QSize MavuWindowedColumn::measure(QWidget* row, int width) const {
  const int h = row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
  return {width, std::max(h, row->minimumHeight())};
}

int MavuWindowedColumn::heightOf(const QString& key) const {
  // A height measured at another width is still the best guess for its row.
  const auto known = _heights.constFind(key);
  if (known != _heights.cend()) return known->height;
  const int kind = kindOf(key);
  const auto estimate = _estimates.constFind(kind);
  return estimate != _estimates.cend() ? *estimate : firstEstimate(kind);
}

bool MavuWindowedColumn::place() { return placeRows(true); }

bool MavuWindowedColumn::placeRows(bool measureAll) {
  if (_placing) return false;
  _placing = true;
  const int w = width();
  {
    // Per kind, the rows measured at this width, else at any.
    QHash<int, std::pair<qint64, int>> here;
    QHash<int, std::pair<qint64, int>> anywhere;
    for (auto it = _heights.cbegin(); it != _heights.cend(); ++it) {
      const int kind = kindOf(it.key());
      auto& sum = it->width == w ? here[kind] : anywhere[kind];
      sum.first += it->height;
      ++sum.second;
    }
    _estimates.clear();
    for (auto it = anywhere.cbegin(); it != anywhere.cend(); ++it)
      _estimates.insert(it.key(), std::max(1, int(it->first / it->second)));
    for (auto it = here.cbegin(); it != here.cend(); ++it)
      _estimates.insert(it.key(), std::max(1, int(it->first / it->second)));
  }
  // A view's height of rows either side, so a scroll step rarely waits for
  // a row to be made.
  const int reach = std::max(_viewBottom - _viewTop, 300);
  const int from = _viewTop - reach;
  const int to = _viewBottom + reach;
  // Rows near the view are made one a turn, in a turn of their own; a row
  // coming into view is made at once, and no row ahead beside it.
  bool viewWaits = false;
  if (_windowed && w > 0 && _aheadTurn) {
    int top = 0;
    for (const QString& key : std::as_const(_keys)) {
      if (top >= _viewBottom) break;
      const int h = heightOf(key);
      if (!_rows.contains(key) && top + std::max(h, 1) > _viewTop) {
        viewWaits = true;
        break;
      }
      top += h > 0 ? h + _spacing : 0;
    }
  }
  QSet<QString> wanted;
  bool changed = false;
  bool madeAhead = viewWaits || !_aheadTurn;
  bool moreAhead = false;
  int y = 0;
  for (const QString& key : std::as_const(_keys)) {
    int h = heightOf(key);
    QWidget* row = _rows.value(key);
    const bool near = !_windowed || (w > 0 && y < to && y + std::max(h, 1) > from);
    const bool inView = !_windowed || (w > 0 && y < _viewBottom && y + std::max(h, 1) > _viewTop);
    const bool pinned = _pinned.contains(key);
    const bool kept = row && keepsRow(key, row);
    if (!row && near && !inView && !pinned && std::exchange(madeAhead, true)) {
      moreAhead = true;
      y += h > 0 ? h + _spacing : 0;
      continue;
    }
    if (near || kept || pinned) {
      const bool made = !row;
      if (made) {
        row = makeRow(key);
        _rows.insert(key, row);
        changed = true;
        // Shown once at its place's width, so it is laid out once.
        if (row->isHidden() && !row->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
          if (w > 0) row->setGeometry(0, y, w, std::max(h, 1));
          row->show();
        }
      }
      const auto known = _heights.constFind(key);
      if (w > 0 && (made || measureAll || known == _heights.cend() || known->width != w)) {
        const QSize size = row->isHidden() ? QSize(w, 0) : measure(row, w);
        h = size.height();
        _heights.insert(key, Height{w, h, std::min(w, size.width())});
      }
      if (w > 0) {
        const QRect place(0, y, _heights.value(key).rowWidth, h);
        row->setGeometry(QStyle::visualRect(layoutDirection(), rect(), place));
      }
      wanted.insert(key);
    }
    y += h > 0 ? h + _spacing : 0;
  }
  for (auto it = _rows.begin(); it != _rows.end();) {
    if (wanted.contains(it.key())) {
      ++it;
      continue;
    }
    QWidget* row = it.value();
    const QString key = it.key();
    it = _rows.erase(it);
    _order.removeOne(row);
    dropRow(key, row);
    changed = true;
  }
  const QList<QWidget*> order = existingRows();
  // Qt 6.4 compares two empty lists by memcmp on null data: undefined, so
  // the empty case is told apart first.
  const bool sameOrder =
      order.isEmpty() ? _order.isEmpty() : order.size() == _order.size() && order == _order;
  if (!sameOrder) {
    // Children in reading order: the Tab chain follows them.
    for (QWidget* row : order) row->raise();
    _order = order;
    changed = true;
  }
  const int total = std::max(0, y - _spacing);
  if (total != _total) {
    _total = total;
    setFixedHeight(_total);
  }
  _placing = false;
  if (moreAhead) queueAhead();
  if (changed) Q_EMIT rowsChanged();
  return changed;
}

void MavuWindowedColumn::queueAhead() {
  if (std::exchange(_aheadQueued, true)) return;
  QTimer::singleShot(0, this, [this] {
    _aheadQueued = false;
    _aheadTurn = true;
    placeRows(false);
    _aheadTurn = false;
  });
}

bool MavuWindowedColumn::event(QEvent* event) {
  // A row's content changed: the existing rows are measured again.
  if (event->type() == QEvent::LayoutRequest) {
    place();
    return true;
  }
  return QWidget::event(event);
}

void MavuWindowedColumn::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Only a new width changes the rows; the height is the column's own.
  if (event->size().width() != event->oldSize().width()) place();
}
