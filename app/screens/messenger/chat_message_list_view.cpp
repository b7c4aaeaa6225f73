/*
 * Lays out and paints a conversation as a list that grows upward: row 0 is the newest message, and
 * places are pixel distances from its lower edge. Rows start with an estimated height and are
 * measured near the viewport. Scrolling, resizing and model changes first bring the per-row tables
 * in step with the model, then meet in settle(), which restores the anchor row, measures, sets the
 * scroll bar and sends the reports. Painting and hit testing share those tables and the delegate's
 * geometry. The accessible objects at the end are made on demand and act through the view by row
 * number.
 */
#include "screens/messenger/chat_message_list_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QRadialGradient>
#include <QScrollBar>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "screens/messenger/chat_message_delegate.h"
#include "screens/messenger/chat_message_list_model.h"
#include "screens/messenger/chat_wallpaper_theme.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_icons.h"

namespace {

constexpr const auto& kWallpapers = kChatWallpaperThemes;

// Judged from the page colour itself, so the wallpaper follows the current theme without a flag of
// its own. Lightness runs from 0 to 255; 128 still counts as dark.
bool lightDesign() { return MavuColors::background().lightness() > 128; }

}  // namespace

// Declared ahead for the constructor; the definition has to come after the accessible classes at
// the end.
void mavuInstallChatListAccessibility();

ChatMessageListView::ChatMessageListView(QWidget* parent)
    : QAbstractItemView(parent), _delegate(new ChatMessageDelegate(this)) {
  setObjectName(QStringLiteral("messageList"));
  setItemDelegate(_delegate);
  // Done before a client can ask for this view's interface: Qt keeps the one it first made for an
  // object, so a factory installed later would come too late.
  mavuInstallChatListAccessibility();
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Qt's own selection stays off. The code below moves just the current row, with NoUpdate, while
  // the selection of messages is a value of the model's rows.
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // With cell navigation on, the base view would turn Tab into a cursor move, and
  // focusNextPrevChild() could not lead to a mark button or out of the list.
  setTabKeyNavigation(false);
  // Qt's auto-scroll follows the current row when rows around it go; the
  // view keeps its anchor instead and follows the current row only on keys.
  setAutoScroll(false);
  setFocusPolicy(Qt::StrongFocus);
  setFrameShape(QFrame::NoFrame);
  setAccessibleName(QStringLiteral("Сообщения"));
  // The viewport paints every pixel (wallpaper, then rows).
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(40);
  _scrollAnimation.setDuration(kScrollToNewestMs);
  _scrollAnimation.setEasingCurve(QEasingCurve::OutCubic);
  // Each frame goes through the clamped setter, so rows that come, go or get measured during the
  // animation cannot push the place out of range.
  connect(&_scrollAnimation, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { setDistanceFromNewest(value.toDouble()); });
  _markFrames.setInterval(16);
  _markFrames.setTimerType(Qt::PreciseTimer);
  // One timer drives both mark effects, the cross-fade and the turning icon. Finished entries are
  // dropped here, so paintEvent() then draws those rows plainly.
  connect(&_markFrames, &QTimer::timeout, this, [this] {
    _markMotion.removeIf([](const QHash<QString, MarkMotion>::iterator it) {
      return it->clock.elapsed() >= kMarkChangeMs;
    });
    _markTurns.removeIf([](const QHash<QString, QElapsedTimer>::iterator it) {
      return it->elapsed() >= kSendingTurnMs;
    });
    // The timer stops itself once both maps are empty; dataChanged() and paintEvent() start it
    // again. The update below still runs on that last tick, to draw the end state.
    if (_markMotion.isEmpty() && _markTurns.isEmpty()) _markFrames.stop();
    viewport()->update();
  });
  connect(&_swipe, &MavuReplySwipe::changed, viewport(), [this] { viewport()->update(); });
  connect(&_entrance, &ChatMessageEntrance::tick, viewport(), [this] { viewport()->update(); });
  // Qt sends finished at the natural end, not on stop(), so an interrupted scroll keeps its place.
  // Setting _atNewest makes restoreAnchor() put the distance at exactly 0.
  connect(&_scrollAnimation, &QVariantAnimation::finished, this, [this] {
    _atNewest = true;
    settle();
  });
}

bool ChatMessageListView::replyOffered(int row) const {
  if (!_model || row < 0 || row >= _model->rowCount() || _delegate->selecting()) return false;
  return _model->row(row).valid;
}

// Asks again whether a reply is offered: an assistive client may act on an action it read before
// the row or the selection mode changed.
void ChatMessageListView::replyTo(int row) {
  if (replyOffered(row)) Q_EMIT replySwiped(_model->index(row));
}

// _model is set before setModel() because that call already runs reset(), which sizes the tables
// from _model. The reset() at the end also covers the case of the same model being set again,
// where setModel() returns early.
void ChatMessageListView::setMessages(ChatMessageListModel* model) {
  if (_model) disconnect(_model, nullptr, this, nullptr);
  _model = model;
  setModel(model);
  // Inserts and data changes arrive through the base view's virtual slots. It has none for
  // finished removals and moves, so these two are connected by hand.
  connect(model, &QAbstractItemModel::rowsRemoved, this,
          [this](const QModelIndex&, int first, int last) { onRowsRemoved(first, last); });
  // The end of the moved range is not passed on: onRowsMoved() carries one height and one flag, so
  // the model has to announce its moves row by row.
  connect(model, &QAbstractItemModel::rowsMoved, this,
          [this](const QModelIndex&, int from, int, const QModelIndex&, int to) {
            onRowsMoved(from, to);
          });
  reset();
}

// ---- Heights and places ----

int ChatMessageListView::viewHeight() const { return viewport()->height(); }

// _prefix[i] is the distance of row i's lower edge from the newest end, and the last entry is the
// full height. Heights 40, 60 and 50 give 0, 40, 100, 150; an empty list gives a single 0. Whoever
// changes _heights must set _prefixDirty, or places are computed from old sums.
void ChatMessageListView::rebuildPrefix() const {
  if (!_prefixDirty) return;
  _prefix.resize(_heights.size() + 1);
  _prefix[0] = 0;
  for (std::size_t i = 0; i < _heights.size(); ++i) _prefix[i + 1] = _prefix[i] + _heights[i];
  _prefixDirty = false;
}

qint64 ChatMessageListView::bottomOf(int row) const {
  rebuildPrefix();
  return _prefix.at(std::size_t(row));
}

// Finds the first lower edge beyond the distance and steps back one row. With edges 0, 40, 100,
// 150, a distance of 40 finds 100 at index 2 and gives row 1. Distances outside the content clamp
// to the row at that end; -1 means there are no rows.
int ChatMessageListView::rowAtDistance(double distance) const {
  rebuildPrefix();
  if (_heights.empty()) return -1;
  const auto at = std::upper_bound(_prefix.begin(), _prefix.end(), qint64(std::floor(distance)));
  const int row = int(at - _prefix.begin()) - 1;
  return std::clamp(row, 0, int(_heights.size()) - 1);
}

// At the far end the oldest row's top stands _topInset below the viewport's top. Rows of 150 px in
// total, an inset of 20 and a view of 100 give 70. Content that fits gives 0, which keeps a short
// conversation at the bottom.
double ChatMessageListView::maxDistance() const {
  rebuildPrefix();
  return std::max<double>(0, double(_prefix.back()) + _topInset - viewHeight());
}

void ChatMessageListView::setTopInset(int inset) {
  if (inset == _topInset) return;
  _topInset = inset;
  settle();
}

// The viewport y of the oldest row's top edge, negative while it is scrolled out above: a view of
// 100, a distance of 20 and 150 px of rows give -30. Unmeasured rows count with their estimates,
// so the value can shift as they are measured.
std::optional<int> ChatMessageListView::oldestTop() const {
  if (_heights.empty()) return std::nullopt;
  rebuildPrefix();
  return int(std::round(viewHeight() + _distance - double(_prefix.back())));
}

int ChatMessageListView::measuredRows() const {
  return int(std::count(_measured.begin(), _measured.end(), char(1)));
}

// The height is the one now in the table, which during measure() is still the estimate or the
// former height. A negative row gives a rectangle of height 0 instead of an access outside the
// table.
QStyleOptionViewItem ChatMessageListView::optionFor(int row, int y) const {
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = QRect(0, y, viewport()->width(), row >= 0 ? _heights.at(std::size_t(row)) : 0);
  return option;
}

// Takes the height from the cache when the key was measured at this width, else asks the delegate.
// Because the cache goes by key, a row keeps its height when its number changes.
int ChatMessageListView::measure(int row) {
  const QModelIndex index = _model->index(row);
  const QString& key = _model->row(row).key;
  const int width = viewport()->width();
  const auto cached = _heightCache.constFind(key);
  int height = 0;
  if (cached != _heightCache.cend() && cached->first == width) {
    height = cached->second;
  } else {
    // At least 1 px, so the lower edges of measured rows strictly increase and rowAtDistance() can
    // tell neighbouring rows apart.
    height = std::max(1, _delegate->sizeHint(optionFor(row, 0), index).height());
    _heightCache.insert(key, {width, height});
  }
  _measured[std::size_t(row)] = 1;
  if (_heights[std::size_t(row)] != height) {
    _heights[std::size_t(row)] = height;
    _prefixDirty = true;
  }
  return height;
}

// Measures from half a view below the viewport to half a view above it. For a view of 600 at
// distance 1000 that is 700 to 1900, while 1000 to 1600 is on screen. Returns whether heights
// changed, which tells settle() to go round again.
bool ChatMessageListView::measureAround() {
  if (_heights.empty()) return false;
  const double from = std::max(0.0, _distance - viewHeight() / 2.0);
  const double to = _distance + viewHeight() * 1.5;
  const int first = rowAtDistance(from);
  const bool before = _prefixDirty;
  bool changed = false;
  for (int row = first; row < int(_heights.size()); ++row) {
    if (!_measured[std::size_t(row)]) {
      const int old = _heights[std::size_t(row)];
      // measure() stands left of the ||, so the row is measured even when an earlier one has
      // already set `changed`.
      changed = measure(row) != old || changed;
    }
    // The break below needs sums that include the height just measured; when nothing changed this
    // returns at once.
    rebuildPrefix();
    if (double(_prefix[std::size_t(row) + 1]) > to) break;
  }
  return changed || (before && _prefixDirty);
}

// Remembers the row at the viewport's lower edge and how far its own lower edge lies from there.
// With edges 0, 40, 100 and distance 55 that is row 1 with offset -15. The tables must match the
// model here, since the key is read by row number.
void ChatMessageListView::takeAnchor() {
  // Within half a pixel of the end counts as being there; the list then follows new messages
  // instead of holding on to a row.
  _atNewest = _distance <= 0.5;
  if (_heights.empty()) {
    _anchorKey.clear();
    _anchorOffset = 0;
    return;
  }
  const int row = rowAtDistance(_distance);
  _anchorKey = _model->row(row).key;
  _anchorOffset = double(bottomOf(row)) - _distance;
}

// The reverse of takeAnchor(): the anchor is searched by key because row numbers shift. If 30 px
// of new rows came in below the row with edge 40 and offset -15, its edge is now 70 and the
// distance becomes 85, so it stays put on screen. If the key is gone, the old distance is kept
// within range.
void ChatMessageListView::restoreAnchor() {
  if (_atNewest || _anchorKey.isEmpty()) {
    _distance = 0;
    return;
  }
  for (int row = 0; row < int(_heights.size()); ++row) {
    if (_model->row(row).key == _anchorKey) {
      _distance = std::clamp(double(bottomOf(row)) - _anchorOffset, 0.0, maxDistance());
      return;
    }
  }
  _distance = std::clamp(_distance, 0.0, maxDistance());
}

// The common end of every layout change. The caller must have brought _heights and _measured in
// step with the model, and a deliberate scroll must have called takeAnchor(), or the old anchor
// pulls the view back.
void ChatMessageListView::settle() {
  if (!_model) return;
  // Measuring changes the sums, which moves the anchor and can bring further unmeasured rows into
  // range, hence the repetition. Four passes bound the work; rows still left keep their estimates
  // until the next call.
  for (int pass = 0; pass < 4; ++pass) {
    rebuildPrefix();
    restoreAnchor();
    if (!measureAround()) break;
  }
  // Needed after the loop as well: when the last pass still changed heights, the distance belongs
  // to the old sums.
  rebuildPrefix();
  restoreAnchor();
  syncScrollBar();
  viewport()->update();
  reportVisibility();
  Q_EMIT laidOut();
  // The pixels of older rows left above the viewport: 5000 in total, distance 4000 and a view of
  // 600 leave 400. The signal repeats on every settle within the margin, so its receiver has to
  // cope with requests while one is running.
  if (!_heights.empty() && double(_prefix.back()) - _distance - viewHeight() < kEarlierMargin) {
    Q_EMIT earlierWanted();
  }
}

// The bar counts from the oldest end and _distance from the newest, so one is the mirror of the
// other: a maximum of 1000 at distance 200 gives the value 800. _syncing keeps scrollContentsBy()
// from taking these changes for the user's and settling again.
void ChatMessageListView::syncScrollBar() {
  _syncing = true;
  QScrollBar* bar = verticalScrollBar();
  const int max = int(std::ceil(maxDistance()));
  bar->setRange(0, max);
  bar->setPageStep(viewHeight());
  bar->setValue(max - int(std::round(_distance)));
  _syncing = false;
}

// The anchor is taken at the new place before settle(), which would otherwise return to the old
// one. The signal carries the distance after measuring, which may differ from the one asked for.
void ChatMessageListView::setDistanceFromNewest(double distance) {
  _distance = std::clamp(distance, 0.0, maxDistance());
  takeAnchor();
  settle();
  Q_EMIT scrolled(_distance);
}

void ChatMessageListView::scrollToNewest(bool animate) {
  // A running animation is stopped on both paths; its next frame would otherwise overwrite the
  // place set here.
  _scrollAnimation.stop();
  if (!animate || _distance <= 0.5) {
    setDistanceFromNewest(0);
    return;
  }
  _scrollAnimation.setStartValue(_distance);
  _scrollAnimation.setEndValue(0.0);
  _scrollAnimation.start();
}

// For changes the cache cannot notice, as its entries are checked against the width alone. The old
// heights remain in the table as estimates, so the content does not collapse before it is
// measured.
void ChatMessageListView::relayoutAll() {
  _heightCache.clear();
  std::fill(_measured.begin(), _measured.end(), char(0));
  settle();
}

// Qt's deltas are ignored; the place is read back from the bar, which syncScrollBar() keeps as the
// mirror of _distance.
void ChatMessageListView::scrollContentsBy(int, int) {
  if (_syncing) return;
  const QScrollBar* bar = verticalScrollBar();
  _distance = std::clamp(double(bar->maximum() - bar->value()), 0.0, maxDistance());
  takeAnchor();
  settle();
  Q_EMIT scrolled(_distance);
}

void ChatMessageListView::updateGeometries() {
  QAbstractItemView::updateGeometries();
  settle();
}

int ChatMessageListView::verticalOffset() const { return verticalScrollBar()->value(); }

// ---- Model changes ----

void ChatMessageListView::reset() {
  QAbstractItemView::reset();
  const int rows = _model ? _model->rowCount() : 0;
  // All rows begin as unmeasured estimates at the newest end. The height cache stays, so a message
  // already measured at this width does not go through the delegate again.
  _heights.assign(std::size_t(rows), kEstimatedHeight);
  _measured.assign(std::size_t(rows), 0);
  _prefixDirty = true;
  _distance = 0;
  _atNewest = true;
  _anchorKey.clear();
  settle();
}

// The model already holds the new rows while the tables do not, so the rows are read from the
// model and the tables are filled before settle().
void ChatMessageListView::rowsInserted(const QModelIndex& parent, int first, int last) {
  QAbstractItemView::rowsInserted(parent, first, last);
  const int count = last - first + 1;
  // The estimate for rows not yet measured: the mean of those measured.
  qint64 sum = 0;
  int measured = 0;
  for (std::size_t i = 0; i < _heights.size(); ++i) {
    if (_measured[i]) {
      sum += _heights[i];
      ++measured;
    }
  }
  // A close estimate keeps the scroll bar from jumping when the real heights come in: measured
  // rows of 40, 60 and 50 give 50. With nothing measured the fixed value serves.
  const int estimate = measured > 0 ? int(sum / measured) : kEstimatedHeight;
  _heights.insert(_heights.begin() + first, std::size_t(count), estimate);
  for (int row = first; row <= last; ++row) {
    const ChatMessageListModel::Row& data = _model->row(row);
    // Started before settle() asks for a repaint, so the row's first picture is already the first
    // frame of its entrance.
    if (data.entering) _entrance.start(data.key, data.mine);
  }
  _measured.insert(_measured.begin() + first, std::size_t(count), char(0));
  _prefixDirty = true;
  settle();
}

// Runs while the model and the tables still hold the rows, the last moment at which the anchor's
// key and its neighbours can be read. At the newest end there is no anchor to save.
void ChatMessageListView::rowsAboutToBeRemoved(const QModelIndex& parent, int first, int last) {
  QAbstractItemView::rowsAboutToBeRemoved(parent, first, last);
  if (_atNewest || _anchorKey.isEmpty()) return;
  int anchor = -1;
  for (int row = first; row <= last; ++row) {
    if (_model->row(row).key == _anchorKey) anchor = row;
  }
  if (anchor < 0) return;
  // The anchor leaves: the next older row takes its place, else the newer.
  const int fallback = last + 1 < int(_heights.size()) ? last + 1 : first - 1;
  // Nothing is left to hold on to when the whole list goes; an empty key makes restoreAnchor()
  // return to the newest end.
  if (fallback < 0) {
    _anchorKey.clear();
    return;
  }
  _anchorKey = _model->row(fallback).key;
  // Measured from the present distance, so the substitute stays where it is on screen. With the
  // anchor at 300 to 360 and a distance of 320, the next row's edge 360 gives offset 40; once the
  // 60 px are gone its edge is 300 and the distance becomes 260.
  _anchorOffset = double(bottomOf(fallback)) - _distance;
}

// Runs after the model has dropped the rows. Both tables lose the same range, and then row numbers
// agree with the model again, as settle() requires.
void ChatMessageListView::onRowsRemoved(int first, int last) {
  _heights.erase(_heights.begin() + first, _heights.begin() + last + 1);
  _measured.erase(_measured.begin() + first, _measured.begin() + last + 1);
  _prefixDirty = true;
  settle();
}

void ChatMessageListView::onRowsMoved(int from, int to) {
  // Qt's destination is the row before which it goes, in the old order.
  const int target = to > from ? to - 1 : to;
  // The height and its flag travel with the row, so it is not measured again. A move from 2 to
  // before 5 ends at 4, as taking the row out shifts those after it; a move to a smaller number
  // needs no correction.
  const int height = _heights[std::size_t(from)];
  const char measured = _measured[std::size_t(from)];
  _heights.erase(_heights.begin() + from);
  _measured.erase(_measured.begin() + from);
  _heights.insert(_heights.begin() + target, height);
  _measured.insert(_measured.begin() + target, measured);
  _prefixDirty = true;
  settle();
}

void ChatMessageListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                      const QList<int>& roles) {
  QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
  if (!_model || !topLeft.isValid()) return;
  for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
    const ChatMessageListModel::Row& data = _model->row(row);
    // The cache would answer with the height of the old content, since key and width are the same.
    // The height in _heights is left as the estimate until settle() measures the row, whichever
    // roles changed.
    _heightCache.remove(data.key);
    _measured[std::size_t(row)] = 0;
    // A shown mark that changes its look cross-fades to the new one.
    const auto shown = _markFaces.find(data.key);
    // _markFaces holds marks that have been painted; a change to a row not painted yet has no
    // earlier look to fade from.
    if (data.mine && shown != _markFaces.end()) {
      ChatMessageDelegate::MarkFace face = ChatMessageDelegate::markFace(data);
      if (shown->key != face.key) {
        if (mavuReducedMotion()) {
          _markMotion.remove(data.key);
        } else {
          MarkMotion motion;
          // The old face has to be copied here, before it is overwritten below. A change during a
          // fade replaces the entry and starts the clock anew.
          motion.from = *shown;
          motion.clock.start();
          _markMotion.insert(data.key, motion);
          if (!_markFrames.isActive()) _markFrames.start();
        }
      }
      *shown = std::move(face);
    }
  }
  settle();
}

// ---- Geometry for Qt ----

QRect ChatMessageListView::visualRect(const QModelIndex& index) const {
  // Between a model change and the update of the tables the model can have more rows than
  // _heights; such a row gets an empty rectangle.
  if (!index.isValid() || index.row() >= int(_heights.size())) return {};
  const int row = index.row();
  // Turns a distance from the newest end into a viewport y. In a view of 600 at distance 0, a
  // newest row of 40 px has its bottom at 600 and its top at 560.
  const int bottom = int(std::round(viewHeight() + _distance - double(bottomOf(row))));
  const int height = _heights[std::size_t(row)];
  return QRect(0, bottom - height, viewport()->width(), height);
}

QRect ChatMessageListView::bubbleRect(const QModelIndex& index) const {
  const QRect rect = visualRect(index);
  if (rect.isNull()) return {};
  return _delegate->bubbleRect(optionFor(index.row(), rect.top()), index);
}

QModelIndex ChatMessageListView::indexAt(const QPoint& point) const {
  if (_heights.empty()) return {};
  const double distance = _distance + viewHeight() - point.y();
  rebuildPrefix();
  // rowAtDistance() clamps to the end rows, so points beside the content are turned away here;
  // otherwise a click in the empty space above a short conversation would hit the oldest row.
  if (distance < 0 || distance >= double(_prefix.back())) return {};
  return _model->index(rowAtDistance(distance));
}

// Moves as little as possible and ignores the hint. In a view of 600 at distance 1000, a row from
// 1700 to 1760 sticks out above and leads to 1160; a row already in full view changes nothing.
void ChatMessageListView::scrollTo(const QModelIndex& index, ScrollHint) {
  if (!index.isValid()) return;
  const int row = index.row();
  // An estimated height would put the row's upper edge, and so the target, in the wrong place.
  if (!_measured[std::size_t(row)]) measure(row);
  rebuildPrefix();
  const double bottom = double(_prefix[std::size_t(row)]);
  const double top = double(_prefix[std::size_t(row) + 1]);
  double distance = _distance;
  if (bottom < distance) {
    distance = bottom;
  } else if (top > distance + viewHeight()) {
    distance = top - viewHeight();
  }
  if (distance != _distance) setDistanceFromNewest(distance);
}

// Up means older and so a higher row number, because row 0 is at the bottom; Home is the oldest
// row and End the newest. Without a current row the walk starts at the viewport's lower edge.
QModelIndex ChatMessageListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
  if (!_model || _model->rowCount() == 0) return {};
  const int last = _model->rowCount() - 1;
  const QModelIndex current = currentIndex();
  int row = current.isValid() ? current.row() : rowAtDistance(_distance);
  switch (action) {
    case MoveUp:
    case MovePrevious:
      row = std::min(row + 1, last);  // older
      break;
    case MoveDown:
    case MoveNext:
      row = std::max(row - 1, 0);
      break;
    case MoveHome:
      row = last;
      break;
    case MoveEnd:
      row = 0;
      break;
    case MovePageUp:
      // A page is one view height from the row's lower edge: from edge 300 in a view of 600, the
      // row at 900. Past the oldest row the lookup clamps to it.
      row = rowAtDistance(double(bottomOf(row)) + viewHeight());
      break;
    case MovePageDown:
      row = rowAtDistance(std::max(0.0, double(bottomOf(row)) - viewHeight()));
      break;
    default:
      break;
  }
  return _model->index(row);
}

// ---- Receipts ----

void ChatMessageListView::reportVisibility() {
  // Reports differences alone. _reported keeps the visible pixels last sent for each message
  // number, `seen` collects the present ones, and numbers that dropped out get a report of zeros.
  if (!_model || !isVisible()) return;
  QHash<qint64, double> seen;
  if (!_heights.empty()) {
    const QRect area = viewport()->rect();
    for (int row = rowAtDistance(_distance); row < int(_heights.size()); ++row) {
      const QRect rect = visualRect(_model->index(row));
      if (rect.bottom() < 0) break;
      const ChatMessageListModel::Row& data = _model->row(row);
      const qint64 number = data.message->numberOrZero();
      // Own messages and those without a positive number are left out, since the reports are keyed
      // by that number.
      if (data.mine || number <= 0) continue;
      const QRect bubble = _delegate->bubbleRect(optionFor(row, rect.top()), _model->index(row));
      const int visible = bubble.intersected(area).height();
      if (visible <= 0) continue;
      seen.insert(number, visible);
      // The default -1 cannot equal a visible height, so a bubble coming into view is always
      // announced. With 30 of 120 px showing, the share sent is 0.25.
      if (_reported.value(number, -1) != visible) {
        Q_EMIT bubbleVisibility(number, double(visible) / std::max(1, bubble.height()), visible,
                                bubble.height());
      }
    }
  }
  for (auto it = _reported.cbegin(); it != _reported.cend(); ++it) {
    if (!seen.contains(it.key())) Q_EMIT bubbleVisibility(it.key(), 0, 0, 0);
  }
  _reported = std::move(seen);
}

// reportVisibility() does nothing while the list is hidden, so the bubbles are withdrawn here.
// Clearing the table makes them be announced afresh once the list is shown and laid out again.
void ChatMessageListView::hideEvent(QHideEvent* event) {
  QAbstractItemView::hideEvent(event);
  for (auto it = _reported.cbegin(); it != _reported.cend(); ++it)
    Q_EMIT bubbleVisibility(it.key(), 0, 0, 0);
  _reported.clear();
}

// ---- Painting ----

void ChatMessageListView::setWallpaper(int index) {
  index = std::clamp(index, 0, int(kWallpapers.size()) - 1);
  if (_wallpaper == index) return;
  _wallpaper = index;
  viewport()->update();
}

void ChatMessageListView::paintWallpaper(QPainter& painter) {
  const QSize size = viewport()->size();
  const bool light = lightDesign();
  const ChatWallpaperTheme& theme = kWallpapers.at(std::size_t(_wallpaper));
  QColor base = QColor::fromRgba(theme.base);
  if (light) {
    // The theme's base at 6 % over the page background.
    const QColor page = MavuColors::background();
    base = QColor::fromRgbF(page.redF() * 0.94 + base.redF() * 0.06,
                            page.greenF() * 0.94 + base.greenF() * 0.06,
                            page.blueF() * 0.94 + base.blueF() * 0.06);
  }
  // One picture for every conversation: the pattern is costly, and a newly
  // opened conversation of the same size and wallpaper paints it at once.
  struct Picture {
    QPixmap pixmap;
    int index = -1;
    QRgb base = 0;
    bool light = false;
  };
  // Never destroyed: a pixmap must not outlive the application object.
  static Picture& shared = *new Picture;
  // In the light design the base already contains the page colour, so comparing it also catches a
  // change of the page background.
  if (shared.pixmap.size() != size || shared.index != _wallpaper || shared.base != base.rgba() ||
      shared.light != light) {
    shared.pixmap = QPixmap(size);
    shared.pixmap.fill(base);
    QPainter canvas(&shared.pixmap);
    paintChatWallpaperPattern(canvas, size, theme, light);
    shared.index = _wallpaper;
    shared.base = base.rgba();
    shared.light = light;
  }
  painter.drawPixmap(0, 0, shared.pixmap);
}

void ChatMessageListView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  paintWallpaper(painter);
  if (!_model || _heights.empty()) return;
  const QModelIndex current = currentIndex();
  // The focus ring shows for keyboard focus only.
  const bool ring = hasFocus() && !_mouseFocus;
  // Goes upward from the row at the lower edge and stops at the first one wholly above the
  // viewport; the cost depends on what is on screen, not on the length of the conversation.
  for (int row = rowAtDistance(_distance); row < int(_heights.size()); ++row) {
    const QModelIndex index = _model->index(row);
    const QRect rect = visualRect(index);
    if (rect.bottom() < 0) break;
    QStyleOptionViewItem option = optionFor(row, rect.top());
    const bool onMark = ring && index == current && markFocused();
    if (ring && index == current && !onMark) option.state |= QStyle::State_HasFocus;
    const ChatMessageListModel::Row& data = _model->row(row);
    const QString& key = data.key;
    // The first painting records the mark's look; dataChanged() compares later looks with it to
    // decide on a fade.
    if (data.mine && !_markFaces.contains(key)) {
      _markFaces.insert(key, ChatMessageDelegate::markFace(data));
    }
    if (data.mine) {
      // The sending icon turns once, the first time it is shown.
      const auto mark = ChatMessageDelegate::outgoingMark(data);
      const QString glyph = mark ? mark->glyph : QString();
      // The last glyph is remembered, not a mere flag: repainting the same "sync" does not restart
      // the turn, but leaving that state and coming back to it does. A row without an outgoing
      // mark is stored with an empty glyph.
      auto shown = _markShown.find(key);
      if (shown == _markShown.end() || *shown != glyph) {
        if (glyph == QLatin1String("sync") && !mavuReducedMotion()) {
          _markTurns[key].start();
          if (!_markFrames.isActive()) _markFrames.start();
        } else {
          _markTurns.remove(key);
        }
        _markShown.insert(key, glyph);
      }
      const auto turn = _markTurns.constFind(key);
      if (turn != _markTurns.cend()) {
        const double t = std::clamp(double(turn->elapsed()) / kSendingTurnMs, 0.0, 1.0);
        // Eased over the running time: halfway through, the curve gives 0.5 and the turn stands at
        // 180.
        _delegate->setMarkTurn(360 * QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(t));
      }
    }
    const auto motion = _markMotion.constFind(key);
    if (motion != _markMotion.cend()) {
      _delegate->setMarkChange(ChatMessageDelegate::MarkChange{
          motion->from, double(motion->clock.elapsed()) / kMarkChangeMs});
    }
    const bool swiped = _swipe.progress() > 0 && key == _swipe.key();
    const bool entering = _entrance.anyRunning() && _entrance.running(key);
    // Saved for each row, so the shift of a swipe and the opacity of an entrance do not carry over
    // to the rows painted next.
    painter.save();
    if (swiped) {
      // Painted before the translation: the indicator stays in place while the row slides away
      // from it.
      paintSwipeIndicator(painter, rect);
      painter.translate(_swipe.offset(), 0);
    }
    if (entering) {
      const ChatEntranceFrame frame = _entrance.frame(key);
      painter.translate(frame.dx, frame.dy);
      painter.setOpacity(frame.opacity);
    }
    _delegate->paint(&painter, option, index);
    // The same delegate paints all rows, so the effects set for this one must be taken back before
    // the next.
    _delegate->setMarkChange(std::nullopt);
    _delegate->setMarkTurn(std::nullopt);
    if (onMark) {
      // The keyboard's ring around the mark in place of the row's.
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(QPen(MavuColors::primary(), 2));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(QRectF(markRect(index)).adjusted(-3, -3, 3, 3), 10, 10);
    }
    painter.restore();
  }
}

// The circle grows and fades in with the drag. Its side is 34 px times the scale: 23.8 at the
// start, 28.9 at progress 0.5 and 34 at 1. Full opacity comes at kArmAt, and the filled colours
// show that the swipe is armed.
void ChatMessageListView::paintSwipeIndicator(QPainter& painter, const QRect& rect) const {
  const double progress = _swipe.progress();
  constexpr double kCircle = 34;
  const double scale = 0.7 + 0.3 * progress;
  const double side = kCircle * scale;
  const double x = _swipe.own() ? rect.right() - 12 - side : rect.left() + 12;
  const QRectF circle(x, rect.center().y() - side / 2, side, side);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(std::min(1.0, progress / MavuReplySwipe::kArmAt));
  QColor border = MavuColors::secondary();
  border.setAlphaF(0.4);
  painter.setPen(QPen(border, 1));
  painter.setBrush(_swipe.armed() ? MavuColors::primary() : MavuColors::card2());
  painter.drawEllipse(circle);
  const double icon = 20 * scale;
  mavuPaintIcon(
      painter, QRectF(circle.center().x() - icon / 2, circle.center().y() - icon / 2, icon, icon),
      QStringLiteral("reply"), _swipe.armed() ? QColor(Qt::white) : MavuColors::secondary());
  painter.restore();
}

// Turns a remembered key back into a row, as numbers may shift between two events; -1 if the
// message has gone.
int ChatMessageListView::rowOfKey(const QString& key) const {
  if (!_model) return -1;
  for (int row = 0; row < _model->rowCount(); ++row) {
    if (_model->row(row).key == key) return row;
  }
  return -1;
}

void ChatMessageListView::resizeEvent(QResizeEvent* event) {
  QAbstractItemView::resizeEvent(event);
  // The cache is kept, unlike in relayoutAll(): measure() compares widths itself, so a change of
  // height alone reuses the cached values.
  std::fill(_measured.begin(), _measured.end(), char(0));
  settle();
}

// ---- Input ----

bool ChatMessageListView::markIsButton(int row) const {
  // Takes any number, including the -1 of an invalid current index, so callers need not check
  // first.
  if (!_model || row < 0 || row >= _model->rowCount()) return false;
  const auto mark = ChatMessageDelegate::outgoingMark(_model->row(row));
  return mark && mark->button;
}

// _markFocus is just the wish; it counts while the list has the focus and the current row's mark
// is a button. When the mark stops being one, the ring returns to the row without further action.
bool ChatMessageListView::markFocused() const {
  return _markFocus && hasFocus() && markIsButton(currentIndex().row());
}

void ChatMessageListView::pressMark(int row) {
  if (markIsButton(row)) Q_EMIT outgoingMarkClicked(_model->index(row));
}

void ChatMessageListView::setMarkFocus(bool focused) {
  if (_markFocus == focused) return;
  _markFocus = focused;
  viewport()->update();
  // Building the accessible objects is left out when no assistive client is running. Losing the
  // mark's focus is not announced here.
  if (!focused || !QAccessible::isActive()) return;
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(this);
  // Relies on the order of children in ChatRowAccessible, where an own row's mark is child 0.
  QAccessibleInterface* row = list ? list->child(currentIndex().row()) : nullptr;
  if (QAccessibleInterface* mark = row ? row->child(0) : nullptr) {
    QAccessibleEvent event(mark, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
  }
}

bool ChatMessageListView::focusNextPrevChild(bool next) {
  // The list is one stop in the page's chain; a mark button of the current
  // row is the stop after it.
  if (hasFocus()) {
    if (next && !markFocused() && markIsButton(currentIndex().row())) {
      // The list may have got its focus by a click, which hides the ring; from here on the
      // keyboard leads, so it must show.
      _mouseFocus = false;
      setMarkFocus(true);
      return true;
    }
    if (!next && markFocused()) {
      setMarkFocus(false);
      return true;
    }
  }
  return QAbstractItemView::focusNextPrevChild(next);
}

void ChatMessageListView::focusOutEvent(QFocusEvent* event) {
  QAbstractItemView::focusOutEvent(event);
  // Coming back to the list therefore starts at the row, not at its mark button.
  setMarkFocus(false);
}

void ChatMessageListView::focusInEvent(QFocusEvent* event) {
  QAbstractItemView::focusInEvent(event);
  _mouseFocus = event->reason() == Qt::MouseFocusReason;
  // Gives the arrow keys a starting point that is on screen, the row at the lower edge. NoUpdate
  // leaves the selection alone.
  if (!currentIndex().isValid() && _model && _model->rowCount() > 0) {
    selectionModel()->setCurrentIndex(_model->index(rowAtDistance(_distance)),
                                      QItemSelectionModel::NoUpdate);
  }
  viewport()->update();
}

// The order decides who gets a key: the focused mark button, the actions menu, the media key, the
// shortcuts, and last the base view, which moves the cursor.
void ChatMessageListView::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  // Enter on the number pad carries the keypad modifier; without removing it, that key would not
  // count as unmodified below.
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  _mouseFocus = false;
  if (markFocused()) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
         event->key() == Qt::Key_Space) &&
        modifiers == Qt::NoModifier) {
      pressMark(current.row());
      event->accept();
      return;
    }
    // Any other key is the row's again; a modifier alone (the Shift of
    // Shift+Tab) is not.
    static const QList<int> modifierKeys = {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt,
                                            Qt::Key_Meta, Qt::Key_AltGr};
    if (!modifierKeys.contains(event->key())) setMarkFocus(false);
  }
  const bool opens = ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                      modifiers == Qt::NoModifier) ||
                     event->key() == Qt::Key_Menu ||
                     (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
  if (opens) {
    if (current.isValid()) {
      const QRect bubble = bubbleRect(current);
      Q_EMIT actionsRequested(current, viewport()->mapToGlobal(bubble.center()));
    }
    event->accept();
    return;
  }
  // O opens or plays the row's media, as a click on its box does.
  if (current.isValid() && event->key() == Qt::Key_O && modifiers == Qt::NoModifier &&
      !mediaRect(current).isNull()) {
    // Clears the point of an earlier click, so lastMediaHit() does not answer for a place the
    // keyboard user did not choose.
    _mediaPoint = {};
    Q_EMIT mediaClicked(current);
    event->accept();
    return;
  }
  static const QList<int> shortcuts = {Qt::Key_C, Qt::Key_Delete, Qt::Key_E,
                                       Qt::Key_R, Qt::Key_F,      Qt::Key_P,
                                       Qt::Key_S, Qt::Key_L,      Qt::Key_Space};
  // Taken before the base view, which would use the letters for its type-ahead search. The key is
  // passed on with its modifiers and left to the receiver to interpret.
  if (current.isValid() && shortcuts.contains(event->key()) &&
      (modifiers == Qt::NoModifier || modifiers == Qt::ControlModifier)) {
    Q_EMIT shortcutPressed(current, event->key(), modifiers);
    event->accept();
    return;
  }
  QAbstractItemView::keyPressEvent(event);
  // Auto-scroll is off, so a cursor moved by key has to be brought into view here.
  if (currentIndex() != current && currentIndex().isValid()) scrollTo(currentIndex());
  viewport()->update();
}

// In viewport coordinates, worked out from the row's present place at each call; a kept result
// goes stale with the next scroll. An index outside the height table gives an empty rectangle.
QRect ChatMessageListView::mediaRect(const QModelIndex& index) const {
  const QRect rect = visualRect(index);
  if (rect.isNull()) return {};
  return _delegate->geometry(optionFor(index.row(), rect.top()), index).media;
}

QRect ChatMessageListView::markRect(const QModelIndex& index) const {
  const QRect rect = visualRect(index);
  if (rect.isNull()) return {};
  return _delegate->geometry(optionFor(index.row(), rect.top()), index).mark;
}

QRect ChatMessageListView::shownMediaRect(const QModelIndex& index) const {
  const QRect rect = visualRect(index);
  if (rect.isNull()) return {};
  return _delegate->shownMediaRect(optionFor(index.row(), rect.top()), index);
}

QList<ChatMessageDelegate::MediaControl> ChatMessageListView::mediaControls(int row) const {
  if (!_model || row < 0 || row >= _model->rowCount()) return {};
  const QModelIndex index = _model->index(row);
  const QRect rect = visualRect(index);
  if (rect.isNull()) return {};
  return _delegate->mediaControls(optionFor(row, rect.top()), index);
}

// Acts like a click on the control's centre, so the receiver of mediaClicked can use
// lastMediaHit() for both ways. `control` is a position in the present list and is checked again,
// as the row's media may have changed since it was read.
void ChatMessageListView::pressMediaControl(int row, int control) {
  const QList<ChatMessageDelegate::MediaControl> controls = mediaControls(row);
  if (control < 0 || control >= controls.size() || _delegate->selecting()) return;
  const ChatMessageDelegate::MediaControl& pressed = controls.at(control);
  if (!pressed.button || !pressed.enabled) return;
  _mediaPoint = pressed.rect.center();
  Q_EMIT mediaClicked(_model->index(row));
}

// Tests the last stored point against the present geometry, so ask while handling mediaClicked:
// after a scroll the same point lies over something else.
ChatMessageDelegate::MediaHit ChatMessageListView::lastMediaHit(const QModelIndex& index) const {
  const QRect rect = visualRect(index);
  if (rect.isNull()) return {};
  return _delegate->mediaHit(optionFor(index.row(), rect.top()), index, _mediaPoint);
}

void ChatMessageListView::mousePressEvent(QMouseEvent* event) {
  // Set here as well as in focusInEvent(), which does not run when the list already has the focus.
  _mouseFocus = true;
  setMarkFocus(false);
  _pressPos = event->position().toPoint();
  _lastMove = _pressPos;
  _pressed = event->button() == Qt::LeftButton;
  const QModelIndex index = indexAt(_pressPos);
  if (index.isValid()) {
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  }
  setFocus(Qt::MouseFocusReason);
  event->accept();
}

void ChatMessageListView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (!_pressed || !(event->buttons() & Qt::LeftButton)) {
    event->accept();
    return;
  }
  // A drag becomes a swipe at 8 px sideways, and only if it goes further across than down: 10
  // across and 4 down starts it, 10 and 10 does not. The row is the one under the press, wherever
  // the pointer is by now.
  if (!_swiping) {
    const QPoint moved = at - _pressPos;
    // A sideways drag of a server message outside selection mode replies.
    if (std::abs(moved.x()) < 8 || std::abs(moved.x()) <= std::abs(moved.y())) return;
    const QModelIndex index = indexAt(_pressPos);
    if (!index.isValid() || _delegate->selecting()) return;
    const ChatMessageListModel::Row& row = _model->row(index.row());
    if (!row.valid) return;
    _swipe.begin(row.key, row.mine);
    _swiping = true;
    // The first step counts from the press, so the row catches up the pixels spent on the
    // threshold.
    _lastMove = _pressPos;
  }
  _swipe.drag(at.x() - _lastMove.x());
  _lastMove = at;
  event->accept();
}

void ChatMessageListView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  _pressed = false;
  if (_swiping) {
    _swiping = false;
    const QString key = _swipe.key();
    if (_swipe.end()) {
      // Rows may have come or gone during the drag; searching by key makes the reply go to the
      // message that was swiped.
      const int row = rowOfKey(key);
      if (row >= 0) Q_EMIT replySwiped(_model->index(row));
    }
    event->accept();
    return;
  }
  // Less than 8 px between press and release, across and down added, is a click; a longer movement
  // that did not become a swipe does nothing.
  if (event->button() == Qt::LeftButton && (at - _pressPos).manhattanLength() < 8) {
    const QModelIndex index = indexAt(at);
    const auto mark = index.isValid() ? ChatMessageDelegate::outgoingMark(_model->row(index.row()))
                                      : std::nullopt;
    // The mark's button comes first, then the media, then the row. In selection mode the media
    // step is skipped, so a click on a picture reaches rowClicked.
    if (mark && mark->button && markRect(index).contains(at)) {
      Q_EMIT outgoingMarkClicked(index);
    } else if (index.isValid() && !_delegate->selecting() && mediaRect(index).contains(at)) {
      _mediaPoint = at;
      Q_EMIT mediaClicked(index);
    } else if (index.isValid()) {
      Q_EMIT rowClicked(index);
    }
  }
  event->accept();
}

void ChatMessageListView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const QModelIndex index = indexAt(at);
  // Only the bubble itself takes the double click.
  if (event->button() == Qt::LeftButton && index.isValid() && bubbleRect(index).contains(at)) {
    Q_EMIT bubbleDoubleClicked(index);
  }
  event->accept();
}

void ChatMessageListView::contextMenuEvent(QContextMenuEvent* event) {
  // The menu key has no pointer position to go by, so a request that did not come from the mouse
  // is for the current row.
  QModelIndex index =
      event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
  if (index.isValid()) {
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    Q_EMIT actionsRequested(index, event->globalPos());
  }
  event->accept();
}

void paintChatWallpaperPattern(QPainter& canvas, const QSize& size, const ChatWallpaperTheme& theme,
                               bool light) {
  canvas.save();
  canvas.setRenderHint(QPainter::Antialiasing);
  QColor accent = QColor::fromRgba(theme.accent);
  accent.setAlphaF(light ? 0.045 : 0.065);
  canvas.setPen(Qt::NoPen);
  canvas.setBrush(accent);
  // Dots of radius 1 on a 32 px grid, every second line shifted by 8: y = 24 gives 24 / 32 = 0 and
  // no shift, y = 56 gives 1 and a shift of 8, y = 88 gives 2 and none.
  for (int y = 24; y < size.height(); y += 32) {
    const int shift = (y / 32) % 2 == 1 ? 8 : 0;
    for (int x = 16; x < size.width(); x += 32) canvas.drawEllipse(QPointF(x + shift, y), 1, 1);
  }
  QColor glow = QColor::fromRgba(theme.accent);
  glow.setAlphaF(light ? 0.025 : 0.095);
  // The same colour with no opacity, so the glow fades out without changing its hue. It spreads
  // from the right edge, 35 % down, with the width as its radius.
  QColor clear = glow;
  clear.setAlphaF(0);
  QRadialGradient gradient(QPointF(size.width(), size.height() * 0.35), size.width());
  gradient.setColorAt(0, glow);
  gradient.setColorAt(1, clear);
  canvas.fillRect(QRect(QPoint(0, 0), size), gradient);
  canvas.restore();
}

namespace {

// The cast relies on the view's model being set through setMessages(). Assistive clients can hold
// objects for rows that have gone, so a null result is an ordinary case; the pointer is for
// immediate use, not for keeping.
const ChatMessageListModel::Row* rowAt(const ChatMessageListView* view, int row) {
  const auto* model = view ? static_cast<const ChatMessageListModel*>(view->model()) : nullptr;
  return model && row >= 0 && row < model->rowCount() ? &model->row(row) : nullptr;
}

// A leaf of a row (its mark, a painted control): no children, the row as
// its parent, pressed through the action interface.
class ChatRowPartAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  // Bound to a row number, not to a message: when rows shift, the object speaks for whichever
  // message stands there now.
  ChatRowPartAccessible(ChatMessageListView* view, int row) : _view(view), _row(row) {}

  QObject* object() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override {
    // Goes through the list's registered interface, so a client gets the same row object it
    // reached from above.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(_view.data());
    return list ? list->child(_row) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  void setText(QAccessible::Text, const QString&) override {}
  // Qt finds the action methods through this cast; inheriting the interface alone would not offer
  // them.
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 protected:
  // Clears itself when the view is destroyed, as a client may keep the object longer.
  QPointer<ChatMessageListView> _view;
  int _row;
};

// An own row's mark: the receipt or the outgoing state as text, or the
// button of a refused or unconfirmed text, pressed as a click on it.
class ChatMarkAccessible : public ChatRowPartAccessible {
 public:
  using ChatRowPartAccessible::ChatRowPartAccessible;

  bool isValid() const override {
    const ChatMessageListModel::Row* row = rowAt(_view, _row);
    return row && row->mine;
  }
  QString text(QAccessible::Text t) const override {
    const ChatMessageListModel::Row* row = rowAt(_view, _row);
    if (!row) return {};
    const auto mark = ChatMessageDelegate::outgoingMark(*row);
    const QString tooltip = ChatMessageDelegate::markTooltip(*row);
    // A button is named by its label and described by the tooltip. A plain mark has the tooltip as
    // its name and no description.
    if (t == QAccessible::Name) return mark && mark->button ? mark->label : tooltip;
    if (t == QAccessible::Description && mark && mark->button) return tooltip;
    return {};
  }
  QRect rect() const override {
    if (!isValid()) return {};
    const QRect local = _view->markRect(_view->model()->index(_row, 0));
    return QRect(_view->viewport()->mapToGlobal(local.topLeft()), local.size());
  }
  QAccessible::Role role() const override {
    return button() ? QAccessible::Button : QAccessible::StaticText;
  }
  QAccessible::State state() const override {
    QAccessible::State state;
    const ChatMessageListModel::Row* row = rowAt(_view, _row);
    if (!button() || !row) return state;
    state.focusable = true;
    state.focused = _view->markFocused() && _view->currentIndex().row() == _row;
    // Disabled while a check of the history runs for the text or messages are being selected.
    state.disabled = row->checking || _view->delegate()->selecting();
    return state;
  }
  QStringList actionNames() const override {
    return button() ? QStringList{pressAction()} : QStringList{};
  }
  void doAction(const QString& name) override {
    // Goes through the view, which emits the same signal as a click on the mark.
    if (name == pressAction() && button()) _view->pressMark(_row);
  }

 private:
  bool button() const { return _view && _view->markIsButton(_row); }
};

// A painted control of a row's media part: a gallery's paging buttons and
// counter, the play or open control of the attachment shown.
class ChatMediaControlAccessible : public ChatRowPartAccessible {
 public:
  ChatMediaControlAccessible(ChatMessageListView* view, int row, int control)
      : ChatRowPartAccessible(view, row), _control(control) {}

  // The control is looked up anew at each call, so the object turns invalid by itself when the
  // row's media changes and the position no longer exists.
  bool isValid() const override { return control().has_value(); }
  QString text(QAccessible::Text t) const override {
    const auto shown = control();
    if (!shown) return {};
    if (t == QAccessible::Name) return shown->name;
    if (t == QAccessible::Description) return shown->description;
    return {};
  }
  QRect rect() const override {
    const auto shown = control();
    if (!shown) return {};
    return QRect(_view->viewport()->mapToGlobal(shown->rect.topLeft()), shown->rect.size());
  }
  QAccessible::Role role() const override {
    const auto shown = control();
    return shown && shown->button ? QAccessible::Button : QAccessible::StaticText;
  }
  QAccessible::State state() const override {
    QAccessible::State state;
    const auto shown = control();
    if (shown && shown->button) state.disabled = !shown->enabled || _view->delegate()->selecting();
    return state;
  }
  QStringList actionNames() const override {
    const auto shown = control();
    return shown && shown->button ? QStringList{pressAction()} : QStringList{};
  }
  void doAction(const QString& name) override {
    // The view checks again that the control is an enabled button before it acts.
    if (name == pressAction() && _view) _view->pressMediaControl(_row, _control);
  }

 private:
  std::optional<ChatMessageDelegate::MediaControl> control() const {
    if (!_view) return std::nullopt;
    const QList<ChatMessageDelegate::MediaControl> controls = _view->mediaControls(_row);
    if (_control < 0 || _control >= controls.size()) return std::nullopt;
    return controls.at(_control);
  }

  int _control;
};

// A message row as assistive technology sees it: its text, the reply
// action while the view offers it, an own row's mark as its first child and
// the painted media controls after it.
class ChatRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  ChatRowAccessible(ChatMessageListView* view, int row) : _view(view), _row(row) {}
  // The parts have no QObject whose end would remove them from Qt's registry, so they are deleted
  // by id. An id of 0 stands for a part nobody asked for.
  ~ChatRowAccessible() override {
    if (_mark) QAccessible::deleteAccessibleInterface(_mark);
    for (QAccessible::Id id : _controls) {
      if (id) QAccessible::deleteAccessibleInterface(id);
    }
  }

  bool isValid() const override {
    return _view && _view->model() && _row < _view->model()->rowCount();
  }
  QObject* object() const override { return nullptr; }
  QAccessibleInterface* childAt(int x, int y) const override {
    for (int i = 0; i < childCount(); ++i) {
      QAccessibleInterface* part = child(i);
      if (part && part->rect().contains(x, y)) return part;
    }
    return nullptr;
  }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(_view.data());
  }
  // Own rows have the mark at 0 and the controls from 1; other rows have the controls from 0. For
  // an own row, index 2 is thus control 1. Parts are registered at the first request and kept by
  // id, so repeated calls return the same object, which indexOfChild() depends on.
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    if (hasMark() && index == 0) {
      if (!_mark) {
        _mark = QAccessible::registerAccessibleInterface(new ChatMarkAccessible(_view, _row));
      }
      return QAccessible::accessibleInterface(_mark);
    }
    const std::size_t control = std::size_t(index - (hasMark() ? 1 : 0));
    while (_controls.size() <= control) _controls.emplace_back();
    if (!_controls[control]) {
      _controls[control] = QAccessible::registerAccessibleInterface(
          new ChatMediaControlAccessible(_view, _row, int(control)));
    }
    return QAccessible::accessibleInterface(_controls[control]);
  }
  int childCount() const override {
    if (!isValid()) return 0;
    return (hasMark() ? 1 : 0) + int(_view->mediaControls(_row).size());
  }
  // Looks through the parts already made; one a client holds has come from child() and is among
  // them.
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (_mark && QAccessible::accessibleInterface(_mark) == child) return 0;
    for (std::size_t i = 0; i < _controls.size(); ++i) {
      if (_controls[i] && QAccessible::accessibleInterface(_controls[i]) == child)
        return int(i) + (hasMark() ? 1 : 0);
    }
    return -1;
  }
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || !isValid()) return {};
    return _view->model()->index(_row, 0).data().toString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    const QRect local = _view->visualRect(_view->model()->index(_row, 0));
    return QRect(_view->viewport()->mapToGlobal(local.topLeft()), local.size());
  }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QAccessible::State state() const override { return {}; }
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }

  // Offered under the same condition that replyTo() checks once more when the action runs.
  QStringList actionNames() const override {
    return _view && _view->replyOffered(_row) ? QStringList{QStringLiteral("Ответить")}
                                              : QStringList{};
  }
  void doAction(const QString& name) override {
    if (_view && name == QStringLiteral("Ответить")) _view->replyTo(_row);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  // The same test as ChatMarkAccessible::isValid(). If the two differed, child 0 could be an
  // invalid object and the controls would be numbered wrongly.
  bool hasMark() const {
    const ChatMessageListModel::Row* row = rowAt(_view, _row);
    return row && row->mine;
  }

  QPointer<ChatMessageListView> _view;
  int _row;
  mutable QAccessible::Id _mark = 0;
  mutable std::vector<QAccessible::Id> _controls;
};

// The list as a whole: one child per row.
class ChatListAccessible : public QAccessibleWidget {
 public:
  explicit ChatListAccessible(ChatMessageListView* view)
      : QAccessibleWidget(view, QAccessible::List) {}

  int childCount() const override {
    const auto* view = static_cast<const ChatMessageListView*>(widget());
    return view->model() ? view->model()->rowCount() : 0;
  }
  // Row objects are made when asked for, so a long conversation does not cost one object per
  // message. They stay when rows go: an object past the end reports itself invalid and serves
  // again if the list grows.
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    while (_rows.size() <= std::size_t(index)) _rows.emplace_back();
    if (!_rows[std::size_t(index)]) {
      auto* row = new ChatRowAccessible(static_cast<ChatMessageListView*>(widget()), index);
      _rows[std::size_t(index)] = QAccessible::registerAccessibleInterface(row);
    }
    return QAccessible::accessibleInterface(_rows[std::size_t(index)]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (std::size_t i = 0; i < _rows.size(); ++i) {
      if (_rows[i] && QAccessible::accessibleInterface(_rows[i]) == child) return int(i);
    }
    return -1;
  }
  // Like a row's parts, the rows have no QObject of their own and are deleted by id; deleting a
  // row takes its parts along.
  ~ChatListAccessible() override {
    for (QAccessible::Id id : _rows) {
      if (id) QAccessible::deleteAccessibleInterface(id);
    }
  }

 private:
  mutable std::vector<QAccessible::Id> _rows;
};

// Qt asks each installed factory by class name; a null result leaves the object to the others.
QAccessibleInterface* chatListAccessible(const QString& className, QObject* object) {
  if (className == QLatin1String("ChatMessageListView") && object && object->isWidgetType())
    return new ChatListAccessible(static_cast<ChatMessageListView*>(object));
  return nullptr;
}

}  // namespace

void mavuInstallChatListAccessibility() {
  // The static initialiser runs once in the process, however many lists are created.
  static const bool installed = [] {
    QAccessible::installFactory(chatListAccessible);
    return true;
  }();
  Q_UNUSED(installed);
}
