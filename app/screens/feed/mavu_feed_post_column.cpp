#include "screens/feed/mavu_feed_post_column.h"

#include <QtCore/QEvent>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <utility>

#include "screens/feed/mavu_post_tile.h"
#include "services/feed/mavu_post_tile_state.h"

namespace {
// What a card never measured is taken to be until some card was.
constexpr int kFirstEstimate = 320;
}  // namespace

MavuFeedPostColumn::MavuFeedPostColumn(Factory make, QWidget* parent)
    : QWidget(parent), _make(std::move(make)) {
  setObjectName(QStringLiteral("feedPosts"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void MavuFeedPostColumn::setKeys(const QStringList& keys) {
  if (keys == _keys) return;
  _keys = keys;
  const QSet<QString> kept(_keys.cbegin(), _keys.cend());
  for (auto it = _heights.begin(); it != _heights.end();) {
    it = kept.contains(it.key()) ? std::next(it) : _heights.erase(it);
  }
  for (auto it = _pinned.begin(); it != _pinned.end();) {
    it = kept.contains(*it) ? std::next(it) : _pinned.erase(it);
  }
  place();
}

void MavuFeedPostColumn::setView(int top, int bottom) {
  if (top == _viewTop && bottom == _viewBottom) return;
  _viewTop = top;
  _viewBottom = bottom;
  place();
}

PostTile* MavuFeedPostColumn::ensureTile(const QString& key) {
  if (!_keys.contains(key)) return nullptr;
  _pinned.insert(key);
  place();
  return _tiles.value(key);
}

QList<PostTile*> MavuFeedPostColumn::tiles() const {
  QList<PostTile*> out;
  for (const QString& key : _keys) {
    if (PostTile* tile = _tiles.value(key)) out.append(tile);
  }
  return out;
}

int MavuFeedPostColumn::topOf(const QString& key) const {
  int y = 0;
  for (const QString& each : _keys) {
    if (each == key) return y;
    const int h = heightOf(each);
    y += h > 0 ? h + kSpacing : 0;
  }
  return -1;
}

QSize MavuFeedPostColumn::sizeHint() const { return {400, _total}; }

int MavuFeedPostColumn::heightOf(const QString& key) const {
  const auto known = _heights.constFind(key);
  if (known != _heights.cend()) return *known;
  return _heights.isEmpty() ? kFirstEstimate : _estimate;
}

int MavuFeedPostColumn::measure(PostTile* tile) const {
  if (tile->isHidden()) return 0;
  const int w = width();
  const int h = tile->hasHeightForWidth() ? tile->heightForWidth(w) : tile->sizeHint().height();
  return std::max(h, tile->minimumHeight());
}

void MavuFeedPostColumn::place() {
  if (_placing) return;
  _placing = true;
  const int w = width();
  if (!_heights.isEmpty()) {
    qint64 sum = 0;
    for (int h : std::as_const(_heights)) sum += h;
    _estimate = std::max(1, int(sum / _heights.size()));
  }
  // A view's height of cards either side, so a scroll step rarely waits
  // for a card to be made.
  const int reach = std::max(_viewBottom - _viewTop, 300);
  const int from = _viewTop - reach;
  const int to = _viewBottom + reach;
  const QWidget* focus = QApplication::focusWidget();
  QSet<QString> wanted;
  bool changed = false;
  // Cards in view are made at once; those only near it one per turn of the
  // event loop, so a page of new posts never holds a frame for long.
  bool madeAhead = false;
  bool moreAhead = false;
  int y = 0;
  for (const QString& key : std::as_const(_keys)) {
    int h = heightOf(key);
    PostTile* tile = _tiles.value(key);
    const bool near = w > 0 && y < to && y + std::max(h, 1) > from;
    const bool inView = w > 0 && y < _viewBottom && y + std::max(h, 1) > _viewTop;
    const bool held = tile && focus && tile->isAncestorOf(focus);
    const bool pinned = _pinned.contains(key);
    if (!tile && near && !inView && !pinned) {
      if (std::exchange(madeAhead, true)) {
        moreAhead = true;
        y += h > 0 ? h + kSpacing : 0;
        continue;
      }
    }
    if (near || held || pinned) {
      if (!tile) {
        tile = _make(key, this);
        _tiles.insert(key, tile);
        changed = true;
      }
      if (w > 0) {
        h = measure(tile);
        _heights.insert(key, h);
        tile->setGeometry(0, y, w, h);
      }
      wanted.insert(key);
    }
    y += h > 0 ? h + kSpacing : 0;
  }
  for (auto it = _tiles.begin(); it != _tiles.end();) {
    if (wanted.contains(it.key())) {
      ++it;
      continue;
    }
    PostTile* tile = it.value();
    // Out of view: a running view count stops with it.
    tile->state().visibilityChanged(0, 0, tile->width(), tile->height());
    delete tile;
    it = _tiles.erase(it);
    changed = true;
  }
  if (changed) {
    // Children in reading order: the Tab chain follows them.
    for (PostTile* tile : tiles()) tile->raise();
  }
  const int total = std::max(0, y - kSpacing);
  if (total != _total) {
    _total = total;
    setFixedHeight(_total);
  }
  _placing = false;
  if (moreAhead && !std::exchange(_aheadQueued, true)) {
    QTimer::singleShot(0, this, [this] {
      _aheadQueued = false;
      place();
    });
  }
  if (changed) Q_EMIT tilesChanged();
}

bool MavuFeedPostColumn::event(QEvent* event) {
  // A card's content changed: the existing cards are measured again.
  if (event->type() == QEvent::LayoutRequest) {
    place();
    return true;
  }
  return QWidget::event(event);
}

void MavuFeedPostColumn::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Only a new width changes the cards; the height is the column's own.
  if (event->size().width() != event->oldSize().width()) place();
}
