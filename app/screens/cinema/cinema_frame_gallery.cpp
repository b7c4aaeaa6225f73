/*
 * Shows a title's stills as a two-column grid with season chips, and opens them in the photo
 * viewer. setInputs(), select() and showMore() only store what changed and end in rebuild(), which
 * works out `_frames` for the chosen season and makes chips and tiles anew. Tiles are made for the
 * first shownCount() frames, yet an index means the same frame in the grid, in open() and in the
 * viewer. Each tile loads its own preview and fades it in over a film mark.
 */
#include "screens/cinema/cinema_frame_gallery.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <memory>

#include "base/mavu_launch.h"
#include "screens/cinema/cinema_image_fade.h"
#include "services/appearance/mavu_image_loader.h"
#include "theme/cinema_colors.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_cover_rect.h"
#include "widgets/common/mavu_flow_layout.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_photo_viewer.h"

namespace {

// Stills are decoded this wide, whatever their tile's width.
constexpr int kDecodeWidth = 300;

// One still, 16:9 at its column's width: its preview once loaded, a film
// mark until then or when it fails.
class FrameTile : public QAbstractButton {
 public:
  FrameTile(const QString& preview, int index, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("cinemaFrame_%1").arg(index));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    const QUrl url(preview);
    if (MavuImageLoader::isUsableLink(url)) {
      // A rebuild may delete the tile while its picture is still on the way; the guarded pointer
      // turns the late answer into nothing.
      QPointer<FrameTile> self(this);
      // Answered at once from memory: no fade then.
      auto asking = std::make_shared<bool>(true);
      // The callback may run inside this call or long after the constructor has returned, so the
      // flag it reads is shared, not a local. A null image starts no fade and leaves the film mark
      // in place, as does a link that is not usable.
      MavuImageLoader::instance().request(url, MavuImageLoader::previewSide(kDecodeWidth, 1), this,
                                          [self, asking](const QImage& image) {
                                            if (!self) return;
                                            self->_image = image;
                                            if (!image.isNull()) self->_fade->arrived(*asking);
                                            self->update();
                                          });
      *asking = false;
    }
  }

  // Zero without a picture whatever the fade says, so the film mark is then painted in full.
  qreal opacity() const { return _image.isNull() ? 0 : _fade->opacity(); }

  bool hasHeightForWidth() const override { return true; }
  // Whole pixels, rounded down: a width of 160 gives 90, the same as sizeHint(), and 301 gives
  // 169.
  int heightForWidth(int width) const override { return width * 9 / 16; }
  QSize sizeHint() const override { return {160, 90}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 10, 10);
    painter.setClipPath(clip);
    painter.fillRect(rect(), MavuColors::card2());
    // The mark and the picture cross-fade: at 0.25 the mark is drawn at 0.75 and the picture at
    // 0.25, and at 1 the mark is skipped.
    const qreal shown = opacity();
    if (shown < 1) {
      painter.setOpacity(1 - shown);
      mavuPaintIcon(painter, QRectF(width() / 2.0 - 16, height() / 2.0 - 16, 32, 32),
                    QStringLiteral("movie"), CinemaColors::accent());
    }
    if (!_image.isNull()) {
      painter.setOpacity(shown);
      painter.drawImage(mavuCoverRect(_image.size(), QRectF(rect())), _image);
    }
    // Opacity and clip are reset so the focus ring is drawn whole. Its rectangle is inset by 1,
    // which keeps the 2-pixel pen inside the tile.
    painter.setOpacity(1);
    painter.setClipping(false);
    if (hasFocus()) {
      painter.setPen(QPen(CinemaColors::accent(), 2));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    }
  }

 private:
  QImage _image;
  CinemaImageFade* _fade = new CinemaImageFade(this);
};

}  // namespace

CinemaFrameGallery::CinemaFrameGallery(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("cinemaFrames"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  _chipRow = new QWidget(this);
  new MavuFlowLayout(_chipRow, 8);
  column->addWidget(_chipRow);
  _status = new QLabel(this);
  _status->setTextFormat(Qt::PlainText);
  _status->setWordWrap(true);
  _status->setObjectName(QStringLiteral("cinemaFramesStatus"));
  column->addWidget(_status);
  _reload = new MavuButton(QString::fromUtf8("Обновить кадры"), MavuButton::Kind::Outlined, this);
  _reload->setObjectName(QStringLiteral("cinemaFramesReload"));
  _reload->setIcon(mavuIcon(QStringLiteral("refresh"), CinemaColors::accent()));
  connect(_reload, &QPushButton::clicked, this, [this] {
    // The reload replaces the inputs, this action with them.
    const std::function<void()> action = _reloadAction;
    if (action) action();
  });
  column->addWidget(_reload, 0, Qt::AlignLeft);
  // Two columns, as tall as their rows: the page scrolls, not the grid.
  _grid = new QWidget(this);
  // Equal stretch keeps both columns the same width, even when a single tile fills only the first.
  auto* tiles = new QGridLayout(_grid);
  tiles->setContentsMargins(0, 0, 0, 0);
  tiles->setSpacing(8);
  tiles->setColumnStretch(0, 1);
  tiles->setColumnStretch(1, 1);
  column->addWidget(_grid);
  _more = mavuTextButton();
  _more->setParent(this);
  _more->setObjectName(QStringLiteral("cinemaFramesMore"));
  connect(_more, &QPushButton::clicked, this, &CinemaFrameGallery::showMore);
  column->addWidget(_more, 0, Qt::AlignLeft);
  rebuild();
}

void CinemaFrameGallery::setInputs(QList<MavuMovieStill> frames, QList<MavuMovieSeason> seasons,
                                   QString status, std::function<void()> reload) {
  // The chosen season and the count of shown frames are kept, so fresh data does not throw the
  // reader back to the first frames. The season is held as a position, not tied to a record.
  _records = std::move(frames);
  _seasons = std::move(seasons);
  _artworkStatus = std::move(status);
  _reloadAction = std::move(reload);
  rebuild();
}

void CinemaFrameGallery::select(std::optional<qsizetype> season) {
  _season = season;
  // Another season starts again from the first step, however far the last one was unfolded.
  _count = kStep;
  rebuild();
}

void CinemaFrameGallery::showMore() {
  // May run past the end of the list; shownCount() does the limiting, so 13 frames give at most 13
  // tiles.
  _count += kStep;
  rebuild();
}

int CinemaFrameGallery::shownCount() const { return std::min<int>(_count, _frames.size()); }

void CinemaFrameGallery::rebuild() {
  // A chosen season that is gone falls back to the whole title.
  const std::optional<qsizetype> season =
      _season && *_season >= 0 && *_season < _seasons.size() ? _season : std::nullopt;
  _frames =
      mavuCinemaFrames(_records, _seasons, season, QString::fromUtf8(MAVU_CINEMA_IMAGE_SERVICE));

  // The chips are made again: the one that had the focus hands it on to the
  // chip in its place, so a choice made from the keyboard stays on the row.
  const qsizetype focusedChip =
      _chips.indexOf(qobject_cast<MavuChip*>(QApplication::focusWidget()));
  QLayout* chips = _chipRow->layout();
  while (QLayoutItem* item = chips->takeAt(0)) delete item;
  // A chip's own click leads here through select(), so the chip cannot be deleted on the spot.
  // Taking it out of the parent keeps it from the tab order set below while it waits for deletion.
  for (MavuChip* chip : std::as_const(_chips)) {
    chip->hide();
    chip->setParent(nullptr);
    chip->deleteLater();
  }
  _chips.clear();
  _chipRow->setVisible(!_seasons.isEmpty());
  if (!_seasons.isEmpty()) {
    const auto addChip = [&](const QString& label, std::optional<qsizetype> position) {
      auto* chip = new MavuChip(label, _chipRow);
      chip->setObjectName(QStringLiteral("cinemaFramesChip"));
      chip->setCheckable(true);
      // Compares optionals, using the checked `season` and not `_season`: without a season only
      // the first chip matches, and a season that is gone checks that chip too.
      chip->setChecked(season == position);
      connect(chip, &MavuChip::clicked, this, [this, position] { select(position); });
      chips->addWidget(chip);
      // A layout shows a child added to a visible parent only later; showing it now has it ready
      // for the tab order and focus at the end.
      chip->show();
      _chips.append(chip);
    };
    addChip(QString::fromUtf8("Весь сериал"), std::nullopt);
    for (qsizetype i = 0; i < _seasons.size(); ++i)
      addChip(QString::fromUtf8("Сезон ") + _seasons.at(i).label, i);
  }

  const bool none = _frames.isEmpty();
  _status->setVisible(none);
  _status->setText(mavuCinemaFramesStatus(_artworkStatus, season.has_value()));
  _status->setStyleSheet(QStringLiteral("color: %1;").arg(CinemaColors::muted().name()));
  // Offered only when there are no frames and the owner gave something to call.
  _reload->setVisible(none && bool(_reloadAction));

  // The cast holds because the constructor gives `_grid` this layout. Deleting a layout item does
  // not delete its widget, so the old tiles are retired separately below.
  auto* grid = static_cast<QGridLayout*>(_grid->layout());
  while (QLayoutItem* item = grid->takeAt(0)) delete item;
  for (QAbstractButton* old : _grid->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
    old->hide();
    old->setParent(nullptr);
    old->deleteLater();
  }
  const int shown = shownCount();
  for (int i = 0; i < shown; ++i) {
    auto* tile = new FrameTile(_frames.at(i).preview, i, _grid);
    // Counts from 1 and against all frames, not just those on the grid: the first of 30 is "1 из
    // 30".
    tile->setAccessibleName(QStringLiteral("Открыть кадр %1 из %2").arg(i + 1).arg(_frames.size()));
    connect(tile, &QAbstractButton::clicked, this, [this, i] { open(i); });
    // Fills row by row: frame 3 lands in row 1, column 1.
    grid->addWidget(tile, i / 2, i % 2);
    tile->show();
  }
  _grid->setVisible(shown > 0);
  _more->setVisible(shown < _frames.size());
  // Counts what is still hidden: 30 frames with 12 shown read "Показать ещё · 18".
  _more->setText(QString::fromUtf8("Показать ещё · ") + QString::number(_frames.size() - shown));
  mavuTabInReadingOrder(this);
  // The position is -1 when no chip had the focus, and may lie past the end if the new row is
  // shorter; the focus is then not handed on.
  if (focusedChip >= 0 && focusedChip < _chips.size()) {
    _chips.at(focusedChip)->setFocus(Qt::OtherFocusReason);
  }
}

void CinemaFrameGallery::open(int index) {
  if (index < 0 || index >= _frames.size()) return;
  QStringList links;
  // The viewer gets the full pictures of all frames, including those behind the "more" button, in
  // the order of the grid so that `index` fits.
  for (const MavuCinemaFrame& frame : std::as_const(_frames)) links.append(frame.url);
  mavuLaunch(this, showMavuNetworkPhotoViewer(this, index, links), "cinema frames viewer");
}
