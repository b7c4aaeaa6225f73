/*
 * Shows emojis in a scrolling grid and reports the one picked by a tap or through the variant
 * chooser. The model holds the list, and the delegate paints cells from cached pictures that a
 * worker starts rendering as soon as setEmojis() or setColor() runs. Painting takes a finished
 * worker picture or renders the glyph on the spot. Cached pictures depend on colour and pixel
 * ratio, so a change of either drops them together with the pending work. Mouse handling keeps one
 * pressed cell and a hold timer, which together decide between a tap, a long press and nothing.
 */
#include "widgets/composer/mavu_emoji_grid.h"

#include <QtConcurrent/QtConcurrent>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QStyleHints>
#include <QtWidgets/QScrollBar>

#include "widgets/composer/mavu_skin_tone_sheet.h"

QFont mavuEmojiFont(int pixelSize) {
  // The static initializer registers the substitution once, even if several threads get here first
  // together.
  static const bool substituted = [] {
    QFont::insertSubstitution(QStringLiteral("MavuEmoji"), QStringLiteral("Noto Color Emoji"));
    return true;
  }();
  Q_UNUSED(substituted);
  QFont font(QStringLiteral("MavuEmoji"));
  font.setPixelSize(pixelSize);
  font.setStyleStrategy(QFont::PreferDefault);
  return font;
}

// ---- Model ----

MavuEmojiListModel::MavuEmojiListModel(QObject* parent) : QAbstractListModel(parent) {}

void MavuEmojiListModel::setEmojis(QList<MavuEmoji> emojis) {
  beginResetModel();
  _emojis = std::move(emojis);
  endResetModel();
}

// The pointer goes into the model's list, so it must not be kept across setEmojis().
const MavuEmoji* MavuEmojiListModel::emojiAt(int row) const {
  return row >= 0 && row < _emojis.size() ? &_emojis[row] : nullptr;
}

int MavuEmojiListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(_emojis.size());
}

QVariant MavuEmojiListModel::data(const QModelIndex& index, int role) const {
  const MavuEmoji* emoji = emojiAt(index.row());
  if (!emoji || index.parent().isValid()) return {};
  switch (role) {
    case EmojiRole:
      return emoji->emoji;
    case Qt::AccessibleTextRole:
      return emoji->name;
    case Qt::AccessibleDescriptionRole:
      return emoji->variants.isEmpty() ? QString() : kVariantHint;
    case HasVariantsRole:
      return !emoji->variants.isEmpty();
    default:
      // No display text and no tooltip: the glyph is painted, and a tooltip
      // never opens by itself.
      return {};
  }
}

// ---- Delegate ----

namespace {

// One cell's glyph; the same on the UI thread and on the prefetch worker
// (text renders into images off the GUI thread).
QImage renderGlyph(const QString& emoji, const QColor& color, qreal ratio) {
  const QSize logical(MavuEmojiGrid::kMaxCellWidth, MavuEmojiGrid::kCellHeight);
  // The image has physical pixels while painting uses logical units: at ratio 2 it is twice as
  // wide and high, and the 24 px font covers 48 pixels. It is a QImage because QPixmap belongs to
  // the GUI thread.
  QImage picture(logical * ratio, QImage::Format_ARGB32_Premultiplied);
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(mavuEmojiFont(24));
  painter.setPen(color);
  painter.drawText(QRectF(QPointF(0, 0), logical), Qt::AlignCenter | Qt::TextSingleLine, emoji);
  painter.end();
  return picture;
}

}  // namespace

MavuEmojiDelegate::MavuEmojiDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// Cancelling stops glyphs not yet begun; one already rendering may finish, which is harmless to
// the delegate because the job holds its own copies of colour and ratio.
MavuEmojiDelegate::~MavuEmojiDelegate() { _prefetch.cancel(); }

void MavuEmojiDelegate::setColor(const QColor& color) {
  if (color == _color) return;
  _color = color;
  // Glyphs are keyed by emoji text alone, so pictures in the old colour would otherwise still be
  // found.
  _glyphs.clear();
  _arrows[0] = _arrows[1] = QPixmap();
  dropPrefetch();
}

// The map's values are positions in this future's results, so both must go together. It is const
// because paint() gets here through useRatio().
void MavuEmojiDelegate::dropPrefetch() const {
  _prefetch.cancel();
  _prefetch = {};
  _prefetched.clear();
}

void MavuEmojiDelegate::prefetch(const QList<MavuEmoji>& emojis, qreal ratio) {
  // Must come before the search for missing glyphs, since a new ratio empties the cache that
  // search consults.
  useRatio(ratio);
  dropPrefetch();
  QStringList missing;
  for (const MavuEmoji& emoji : emojis) {
    if (_glyphs.contains(emoji.emoji) || _prefetched.contains(emoji.emoji)) continue;
    // The position in `missing` is also the result's position in the future. For A, B, A with B
    // cached, `missing` is just A and the map says A is at 0.
    _prefetched.insert(emoji.emoji, int(missing.size()));
    missing.append(emoji.emoji);
  }
  if (missing.isEmpty()) return;
  mavuEmojiFont();  // the font substitution is in place before a worker reads it
  const QColor color = _color;
  // In list order, so the first screens come first; the painter takes what
  // is ready and renders the rest itself.
  _prefetch = QtConcurrent::mapped(
      missing, [color, ratio](const QString& emoji) { return renderGlyph(emoji, color, ratio); });
}

QSize MavuEmojiDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return option.rect.size().isValid()
             ? option.rect.size()
             : QSize(MavuEmojiGrid::kMaxCellWidth, MavuEmojiGrid::kCellHeight);
}

void MavuEmojiDelegate::useRatio(qreal ratio) const {
  if (ratio == _ratio) return;
  _ratio = ratio;
  _glyphs.clear();
  _arrows[0] = _arrows[1] = QPixmap();
  dropPrefetch();
}

// The caller sets the ratio first through useRatio(). The returned reference points into the
// cache, so use it before asking for another glyph.
const QPixmap& MavuEmojiDelegate::glyph(const QString& emoji) const {
  if (auto it = _glyphs.constFind(emoji); it != _glyphs.constEnd()) return it.value();
  QImage picture;
  if (auto ahead = _prefetched.constFind(emoji); ahead != _prefetched.constEnd()) {
    // Asks without waiting: a result that is not ready leaves the picture null, and the glyph is
    // rendered below instead of blocking the paint.
    if (_prefetch.isResultReadyAt(*ahead)) picture = _prefetch.resultAt(*ahead);
  }
  if (picture.isNull()) picture = renderGlyph(emoji, _color, _ratio);
  // Counts each picture put into the cache, whether the worker or this thread rendered it.
  ++_rendered;
  return *_glyphs.insert(emoji, QPixmap::fromImage(std::move(picture)));
}

const QPixmap& MavuEmojiDelegate::arrow(bool rtl) const {
  QPixmap& picture = _arrows[rtl ? 1 : 0];
  if (!picture.isNull()) return picture;
  // The small drop-down arrow, 10 px wide and 5 px high.
  picture = QPixmap(QSize(10, 5) * _ratio);
  picture.setDevicePixelRatio(_ratio);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.moveTo(0, 0);
  path.lineTo(10, 0);
  path.lineTo(5, 5);
  path.closeSubpath();
  QColor ink = _color;
  ink.setAlphaF(0.5);
  painter.fillPath(path, ink);
  painter.end();
  return picture;
}

void MavuEmojiDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const QRectF cell(option.rect);
  if (option.state & (QStyle::State_MouseOver | QStyle::State_Sunken)) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor feedback = _color;
    // A pressed cell gets the stronger fill even when the pointer is also over it.
    feedback.setAlphaF(option.state & QStyle::State_Sunken ? 0.16 : 0.08);
    painter->setPen(Qt::NoPen);
    painter->setBrush(feedback);
    painter->drawRoundedRect(cell.adjusted(1, 1, -1, -1), 8, 8);
    painter->restore();
  }
  // Has to precede glyph() and arrow(), which build and size their pictures with the stored ratio;
  // a move to another screen is noticed here.
  useRatio(painter->device() ? painter->device()->devicePixelRatioF() : 1.0);
  // Cells are drawn from pictures made once: a frame of the grid is only
  // pixmap copies, read straight from the list rather than through variants.
  QString text;
  bool variants = false;
  if (const auto* model = qobject_cast<const MavuEmojiListModel*>(index.model())) {
    const MavuEmoji* emoji = model->emojiAt(index.row());
    if (!emoji) return;
    text = emoji->emoji;
    variants = !emoji->variants.isEmpty();
  } else {
    text = index.data(MavuEmojiListModel::EmojiRole).toString();
    variants = index.data(MavuEmojiListModel::HasVariantsRole).toBool();
  }
  const QPixmap& picture = glyph(text);
  // Back from physical pixels to logical ones, so the glyph is centred properly at any ratio.
  const QSizeF size = QSizeF(picture.size()) / _ratio;
  painter->drawPixmap(
      QPointF(cell.center().x() - size.width() / 2, cell.center().y() - size.height() / 2),
      picture);
  if (variants) {
    // 3 px from the bottom and end edges.
    const bool rtl = option.direction == Qt::RightToLeft;
    // `right` is the arrow's right edge in both directions. For a cell from x 100 to 140 the arrow
    // covers 127 to 137 left to right, and 103 to 113 right to left.
    const qreal right = rtl ? cell.left() + 3 + 10 : cell.right() - 3;
    painter->drawPixmap(QPointF(right - 10, cell.bottom() - 3 - 5), arrow(rtl));
  }
}

// ---- Grid ----

MavuEmojiGrid::MavuEmojiGrid(QWidget* parent)
    : QListView(parent),
      _model(new MavuEmojiListModel(this)),
      _delegate(new MavuEmojiDelegate(this)) {
  setObjectName(QStringLiteral("emojiGrid"));
  setViewMode(QListView::IconMode);
  setMovement(QListView::Static);
  setResizeMode(QListView::Adjust);
  setFlow(QListView::LeftToRight);
  setWrapping(true);
  setUniformItemSizes(true);
  setSpacing(0);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::NoFrame);
  setMouseTracking(true);
  setViewportMargins(0, kPadding, 0, kPadding);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  setItemDelegate(_delegate);
  setModel(_model);
  _hold.setSingleShot(true);
  connect(&_hold, &QTimer::timeout, this, [this] {
    if (!_pressed.isValid()) return;
    // Set before the chooser opens, so the release that ends this press does not also count as a
    // tap.
    _held = true;
    longPressRow(_pressed.row());
  });
  _chooser = [](QWidget* grid, const MavuEmoji& emoji,
                std::function<void(std::optional<QString>)> done) {
    MavuSkinToneSheet::open(grid, emoji, std::move(done));
  };
  relayout();
}

void MavuEmojiGrid::setEmojis(QList<MavuEmoji> emojis) {
  // The pending press refers to a row of the old list, so it is dropped before the rows change.
  _hold.stop();
  _pressed = QPersistentModelIndex();
  _model->setEmojis(std::move(emojis));
  _delegate->prefetch(_model->emojis(), devicePixelRatioF());
  verticalScrollBar()->setValue(0);
}

void MavuEmojiGrid::setColor(const QColor& color) {
  if (color == _delegate->color()) return;
  _delegate->setColor(color);
  // The delegate has just discarded its pictures, so the whole list is queued again in the new
  // colour.
  _delegate->prefetch(_model->emojis(), devicePixelRatioF());
  viewport()->update();
}

int MavuEmojiGrid::cellWidth() const {
  const int width = qMax(1, viewport()->width());
  // Rounds up, so a cell gets no wider than the maximum. With a maximum of 40 and a width of 390
  // this gives 429 / 40 = 10 columns of 39 px; at 395 the cells stay 39 px and 5 px are left over.
  const int columns = qMax(1, (width + kMaxCellWidth - 1) / kMaxCellWidth);
  return qMax(1, width / columns);
}

void MavuEmojiGrid::relayout() {
  const QSize cell(cellWidth(), kCellHeight);
  // Setting a grid size makes the view lay out its items again, so an unchanged size is skipped.
  if (gridSize() != cell) setGridSize(cell);
}

void MavuEmojiGrid::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  relayout();
}

void MavuEmojiGrid::tapRow(int row) {
  if (const MavuEmoji* emoji = _model->emojiAt(row)) Q_EMIT picked(emoji->emoji);
}

void MavuEmojiGrid::longPressRow(int row) {
  const MavuEmoji* emoji = _model->emojiAt(row);
  if (!emoji || emoji->variants.isEmpty() || !_chooser) return;
  // The chooser may answer after the grid is gone or its list has changed, so the callback keeps a
  // guarded pointer and a copy of the text rather than the model's pointer.
  const QPointer<MavuEmojiGrid> self(this);
  const QString pressed = emoji->emoji;
  _chooser(this, *emoji, [self, row, pressed](std::optional<QString> chosen) {
    // Only while the long-pressed cell still shows the same emoji.
    if (!chosen || !self) return;
    const MavuEmoji* still = self->_model->emojiAt(row);
    if (still && still->emoji == pressed) Q_EMIT self->picked(*chosen);
  });
}

void MavuEmojiGrid::mousePressEvent(QMouseEvent* event) {
  QListView::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  _pressed = indexAt(event->position().toPoint());
  _held = false;
  // Without variants the timer never starts, so a long hold on such a cell still ends as a tap.
  if (_pressed.isValid() && _pressed.data(MavuEmojiListModel::HasVariantsRole).toBool()) {
    _hold.start(QGuiApplication::styleHints()->mousePressAndHoldInterval());
  }
}

void MavuEmojiGrid::mouseMoveEvent(QMouseEvent* event) {
  QListView::mouseMoveEvent(event);
  // Leaving the cell ends the press for good: coming back before the release does not restore the
  // tap or the hold.
  if (_pressed.isValid() && indexAt(event->position().toPoint()) != _pressed) {
    _hold.stop();
    _pressed = QPersistentModelIndex();
  }
}

void MavuEmojiGrid::mouseReleaseEvent(QMouseEvent* event) {
  QListView::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  _hold.stop();
  // The press is cleared before tapRow() emits, so whatever a receiver does to the grid meets no
  // leftover press.
  const QPersistentModelIndex pressed = _pressed;
  _pressed = QPersistentModelIndex();
  if (!_held && pressed.isValid() && indexAt(event->position().toPoint()) == pressed) {
    tapRow(pressed.row());
  }
  _held = false;
}

void MavuEmojiGrid::leaveEvent(QEvent* event) {
  QListView::leaveEvent(event);
  // paint() draws the hover fill, so the cells are repainted once the pointer has left.
  viewport()->update();
}
