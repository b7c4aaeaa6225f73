/*
 * Shows a sticker list as a grid of picture tiles under a row of category chips, or a notice when
 * no sticker is enabled. A new list or another category runs rebuild(), which asks
 * MavuStickerRules for the selection, drops the old chips and tiles, makes new ones and ends in
 * placeTiles(); a resize only runs placeTiles(). The wish in _selected is kept apart from the
 * selection that came of it. Tiles request their own pictures and repaint when one arrives.
 */
#include "widgets/composer/mavu_sticker_picker.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "services/appearance/mavu_image_loader.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_icons.h"

namespace {

// One sticker: a rounded tile in the tile colour with the picture fitted in,
// or the broken-picture icon when there is no usable picture. No focus.
class StickerTile : public QAbstractButton {
 public:
  StickerTile(const MavuChatSticker& sticker, int position, QColor tile, QColor ink,
              QWidget* parent)
      : QAbstractButton(parent), _tile(tile), _ink(ink) {
    setFocusPolicy(Qt::NoFocus);
    setToolTip(MavuStickerRules::tooltip(sticker, position));
    setAccessibleName(toolTip());
    code = sticker.code;
    const QString& link = sticker.url;
    usable = MavuStickerRules::usableLink(link);
    if (usable) {
      const QUrl url(link, QUrl::StrictMode);
      // The picture may arrive after rebuild() has deleted this tile, so the callback goes through
      // a guarded pointer.
      const QPointer<StickerTile> self(this);
      MavuImageLoader::instance().request(url, MavuStickerPicker::kPictureSide, this,
                                          [self](const QImage& image) {
                                            if (!self) return;
                                            self->_picture = image;
                                            // A null image counts as a failed load. Until an
                                            // answer comes, a tile with a usable link is neither
                                            // showing nor broken, and only its background is
                                            // painted.
                                            self->_failed = image.isNull();
                                            self->update();
                                          });
    }
  }
  QString code;
  bool usable = false;
  bool showsPicture() const { return usable && !_failed && !_picture.isNull(); }
  bool broken() const { return !usable || _failed; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(shape, _tile);
    if (showsPicture()) {
      painter.setClipPath(shape);
      // Fits the whole picture in and centres it: 256 × 128 in a 105 px tile becomes 105 × 52.5,
      // starting 26.25 px down.
      const QSizeF fitted = QSizeF(_picture.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
      const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                          fitted);
      painter.drawImage(target, _picture);
    } else if (broken()) {
      const qreal side = qMin(width(), height()) * 0.35;
      mavuPaintIcon(painter,
                    QRectF(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side),
                    QStringLiteral("broken_image"), _ink);
    }
  }

 private:
  QColor _tile;
  QColor _ink;
  QImage _picture;
  bool _failed = false;
};

QScrollArea* bareScroller() {
  auto* scroller = new QScrollArea;
  scroller->setFrameShape(QFrame::NoFrame);
  // The inner widget follows the viewport's size, and vertical scrolling starts when its minimum
  // height exceeds the viewport; placeTiles() sets that height for the grid.
  scroller->setWidgetResizable(true);
  scroller->setFocusPolicy(Qt::NoFocus);
  scroller->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget "
                     "{ background: transparent; }"));
  return scroller;
}

}  // namespace

// _chipLayout is built on _chipRow, so _chipRow must stay declared before it. rebuild() comes last
// because it uses the widgets set up here.
MavuStickerPicker::MavuStickerPicker(QList<MavuChatSticker> stickers, Options options,
                                     QWidget* parent)
    : QWidget(parent),
      _stickers(std::move(stickers)),
      _options(std::move(options)),
      _none(new QLabel(MavuStickerRules::kNone)),
      _chipScroller(bareScroller()),
      _chipRow(new QWidget),
      _chipLayout(new QHBoxLayout(_chipRow)),
      _gridScroller(bareScroller()),
      _grid(new QWidget) {
  setObjectName(QStringLiteral("stickerPicker"));
  _none->setObjectName(QStringLiteral("stickerNone"));
  _none->setAlignment(Qt::AlignCenter);
  _chipLayout->setContentsMargins(0, 0, 0, 0);
  _chipLayout->setSpacing(kGap);
  _chipScroller->setWidget(_chipRow);
  _chipScroller->setFixedHeight(kChipRowHeight);
  _chipScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  _chipScroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _gridScroller->setObjectName(QStringLiteral("stickerGrid"));
  _gridScroller->setWidget(_grid);
  _gridScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kGap);
  column->addWidget(_none, 1);
  column->addWidget(_chipScroller);
  column->addWidget(_gridScroller, 1);
  rebuild();
}

QColor MavuStickerPicker::tileColor() const {
  if (_options.tileColor) return *_options.tileColor;
  const MavuColorScheme& scheme = mavuTheme().scheme;
  return scheme.surfaceContainerHighest.isValid() ? scheme.surfaceContainerHighest : scheme.surface;
}

QColor MavuStickerPicker::inkColor() const {
  if (_options.inkColor) return *_options.inkColor;
  const MavuColorScheme& scheme = mavuTheme().scheme;
  return scheme.onSurfaceVariant.isValid() ? scheme.onSurfaceVariant : scheme.onSurface;
}

// Leaves _selected as it is, so a category missing from one list is selected again if a later list
// brings it back.
void MavuStickerPicker::setStickers(QList<MavuChatSticker> stickers) {
  _stickers = std::move(stickers);
  rebuild();
}

void MavuStickerPicker::selectCategory(std::optional<QString> id) {
  if (id == _selected) return;
  _selected = std::move(id);
  rebuild();
  // The grid starts again at the top for another category.
  _gridScroller->verticalScrollBar()->setValue(0);
}

void MavuStickerPicker::rebuild() {
  _selection = MavuStickerRules::select(_stickers, _selected);
  // Pointers handed out earlier by chips() and tiles() dangle once these are deleted.
  qDeleteAll(_chips);
  _chips.clear();
  qDeleteAll(_tiles);
  _tiles.clear();
  const bool none = _selection.enabled.isEmpty();
  QPalette palette = _none->palette();
  palette.setColor(QPalette::WindowText, inkColor());
  _none->setPalette(palette);
  _none->setVisible(none);
  _chipScroller->setVisible(!none && !_selection.categories.isEmpty());
  _gridScroller->setVisible(!none);
  if (none) return;

  if (!_selection.categories.isEmpty()) {
    auto addChip = [this](const QString& label, std::optional<QString> id) {
      auto* chip = new MavuChip(label, _chipRow);
      chip->setCheckable(true);
      chip->setChecked(id == _selection.selected);
      connect(chip, &QAbstractButton::clicked, this, [this, id] { selectCategory(id); });
      // Inserted by index so that chips stay ahead of the trailing stretch left from an earlier
      // rebuild.
      _chipLayout->insertWidget(int(_chips.size()), chip);
      _chips.append(chip);
    };
    addChip(MavuStickerRules::kAll, std::nullopt);
    for (const MavuStickerCategory& category : std::as_const(_selection.categories)) {
      addChip(category.name, category.id);
    }
    // The stretch is added once: deleted chips leave the layout, but it stays. With 3 chips the
    // first count is 3 and the stretch makes it 4; 2 chips on the next rebuild count 3, so no
    // second one is added.
    if (_chipLayout->count() == _chips.size()) _chipLayout->addStretch(1);
  }

  const QColor tile = tileColor();
  const QColor ink = inkColor();
  for (int i = 0; i < _selection.shown.size(); ++i) {
    auto* button = new StickerTile(_selection.shown[i], i, tile, ink, _grid);
    // Without a pick action, a usable link and a sendable code, a tap does nothing.
    if (button->usable && MavuStickerRules::sendableCode(button->code)) {
      const QString code = button->code;
      connect(button, &QAbstractButton::clicked, this, [this, code] {
        if (_options.pick) _options.pick(code);
      });
    }
    // A child added to a parent already on screen stays hidden until it is shown.
    button->show();
    _tiles.append(button);
  }
  placeTiles();
}

void MavuStickerPicker::placeTiles() {
  const int width = qMax(1, _gridScroller->viewport()->width());
  // Rounds (width + gap) / (tileSize + gap) up, so tiles shrink to fill the row instead of growing
  // past tileSize. With a 360 px viewport and 105 px tiles, 478 / 112 gives 4 columns and (360 -
  // 21) / 4 gives 84 px sides.
  const int columns =
      qMax(1, (width + kGap + _options.tileSize + kGap - 1) / (_options.tileSize + kGap));
  const int side = qMax(1, (width - kGap * (columns - 1)) / columns);
  for (int i = 0; i < _tiles.size(); ++i) {
    const int row = i / columns;
    const int col = i % columns;
    _tiles[i]->setGeometry(col * (side + kGap), row * (side + kGap), side, side);
  }
  // Rows round up too: 10 tiles in 4 columns take 3 rows, so 3 × 84 + 2 × 7 = 266 px. The tiles
  // are in no layout, so without this height the scroll area would not know how far to scroll.
  const int rows = (int(_tiles.size()) + columns - 1) / columns;
  _grid->setMinimumHeight(rows > 0 ? rows * side + (rows - 1) * kGap : 0);
}

void MavuStickerPicker::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeTiles();
}
