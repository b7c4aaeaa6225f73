/*
 * Draws cinema titles as grid cards or list rows, feeding poster loading and cutting back into
 * later repaints. Painting applies the tile's motion, then the card or row routine asks the poster
 * cache for a ready cut. A miss starts a load, the loaded picture starts a cut on a worker, and
 * the finished cut repaints the rows noted as waiting, which then ask again. The list flag is
 * shared by all of this: it selects sizes, corner radius and cache key. The caches and the fading
 * list are mutable because const paint calls fill them; the worker receives only values and never
 * touches them.
 */
#include "screens/cinema/mavu_cinema_poster_delegate.h"

#include "screens/cinema/cinema_tile_motion.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QStaticText>
#include <QtWidgets/QAbstractItemView>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "screens/cinema/cinema_image_fade.h"
#include "screens/cinema/mavu_cinema_title_model.h"
#include "services/appearance/mavu_image_loader.h"
#include "theme/cinema_colors.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_row_mirror.h"

namespace {

// The grid poster's corner radius; the focus ring uses it too, so both curves match.
constexpr qreal kRadius = 14;

// The picture scaled to cover the box and cut to its rounded shape, at
// `ratio` device pixels per logical one (run on a worker).
QImage shapePoster(const QImage& source, const QSize& box, qreal radius, qreal ratio) {
  // Everything up to setDevicePixelRatio works in device pixels: a 100x150 box at ratio 2 gives a
  // 200x300 picture, and the radius is multiplied by the ratio to match.
  const QSize pixels = (QSizeF(box) * ratio).toSize();
  // A failed picture or an empty box gives a null image, which callers treat as no cut.
  if (source.isNull() || pixels.isEmpty()) return {};
  const QImage cover =
      source.scaled(pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  QImage shaped(pixels, QImage::Format_ARGB32_Premultiplied);
  shaped.fill(Qt::transparent);
  QPainter painter(&shaped);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  QBrush fill(cover);
  // The cover is at least as large as the box, so the offset is zero or negative and centres the
  // crop. A 400x500 source for 200x300 pixels scales to 240x300 and shifts by -20, losing 20
  // pixels on each side.
  fill.setTransform(QTransform::fromTranslate((pixels.width() - cover.width()) / 2,
                                              (pixels.height() - cover.height()) / 2));
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(pixels)), radius * ratio, radius * ratio);
  painter.end();
  // Set only after painting: an earlier ratio would make the painter scale the already multiplied
  // coordinates a second time.
  shaped.setDevicePixelRatio(ratio);
  return shaped;
}

// The colours the pre-drawn pictures use, as text for their cache key, so a change of theme leads
// to new pictures instead of stale ones.
QString colourKey() {
  QString key;
  for (const QColor& colour :
       {MavuColors::text(), MavuColors::card(), MavuColors::outline(), CinemaColors::muted(),
        CinemaColors::control(), CinemaColors::accent()}) {
    key += QString::number(colour.rgba(), 16) + QLatin1Char(' ');
  }
  return key;
}

}  // namespace

MavuCinemaPosterDelegate::MavuCinemaPosterDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(view), _view(view), _fadeTick(new QTimer(this)) {
  // One step about every 16 ms. The timer is not started here: poster() starts it when a fading
  // poster is painted.
  _fadeTick->setInterval(16);
  connect(_fadeTick, &QTimer::timeout, this, [this] { fadeStep(); });
}

int MavuCinemaPosterDelegate::columnsForWidth(int width) {
  // 5 columns from 990, 4 from 750, 3 from 510, 2 from 240, else 1.
  constexpr std::pair<int, int> kSteps[] = {{990, 5}, {750, 4}, {510, 3}, {240, 2}};
  // The first match wins, so the steps must stay in descending order.
  for (const auto& [from, columns] : kSteps) {
    if (width >= from) return columns;
  }
  return 1;
}

int MavuCinemaPosterDelegate::cardWidth(int width) {
  const int columns = columnsForWidth(width);
  // Gaps stand only between columns. At 1000 wide there are 5 columns and 4 gaps of 14, so a card
  // is (1000 - 56) / 5 = 188. The floor of 1 covers a view with no usable width.
  return std::max(1, (width - (columns - 1) * kGap) / columns);
}

int MavuCinemaPosterDelegate::cardHeight(int cardWidth) {
  // The gap below the card is part of its height: a 188 wide card takes 282 + 48 + 14 = 344.
  // posterBox() and paintCard() subtract the same constants, so they must change together.
  return cardWidth * 3 / 2 + kTextHeight + kGap;
}

int MavuCinemaPosterDelegate::rowHeight(int width) {
  // Poster height, 10 of padding above and below, and the gap under the row: 170 for a wide row,
  // 128 for a narrow one. The 141 and 99 must match the heights in posterBox().
  return (width >= kWideRow ? 141 : 99) + 2 * 10 + kListGap;
}

QSize MavuCinemaPosterDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  if (_list) {
    const int width = std::max(1, _view->viewport()->width() - 8);
    return {width, rowHeight(width)};
  }
  const int width = cardWidth(_view->viewport()->width() - 8);
  return {width, cardHeight(width)};
}

QSize MavuCinemaPosterDelegate::posterBox(const QRect& rect) const {
  // Only the width is read here, so a row's rectangle may be passed with or without its gap; a
  // grid card must be passed with the gap included.
  if (_list) return rect.width() >= kWideRow ? QSize(94, 141) : QSize(66, 99);
  return {rect.width(), rect.height() - kGap - kTextHeight};
}

qreal MavuCinemaPosterDelegate::posterRadius() const { return _list ? 11 : kRadius; }

void MavuCinemaPosterDelegate::keep(const QString& key, Poster* poster) const {
  // The cost counts both pictures, with at least 1 for an entry that is still loading and holds
  // none.
  const qsizetype bytes = poster->source.sizeInBytes() + poster->shaped.sizeInBytes();
  // The cache takes ownership and may delete the entry at once if it exceeds the whole limit, or
  // evict others to make room. Look the key up again after this call instead of using the old
  // pointer.
  _posters.insert(key, poster, std::max<qsizetype>(1, bytes));
}

const QImage* MavuCinemaPosterDelegate::poster(const QString& link, const QSize& box,
                                               const QModelIndex& row, bool* exact,
                                               qreal* opacity) const {
  *exact = true;
  *opacity = 1;
  // List rows take smaller pictures than grid cards: each view its own.
  const bool list = _list;
  const QString key = list ? QStringLiteral("list ") + link : link;
  const qreal ratio = _view->devicePixelRatioF();
  Poster* poster = _posters.object(key);
  if (!poster) {
    poster = new Poster;
    // The row is noted before the loader is asked, since the answer may come during the call and
    // needs to know whom to repaint.
    poster->waiting.append(row);
    keep(key, poster);
    QPointer<QAbstractItemView> view(_view);
    // The loader answers at once from memory: such a poster does not fade.
    auto asking = std::make_shared<bool>(true);
    mavuPreviewImage(
        _view, QUrl(link), box.height(), ratio,
        [this, key, view, box, ratio, list, asking](const QImage& picture) {
          // The delegate is the view's child, so this check must come before any use of a member.
          if (!view) return;
          // Taken out and entered again because the picture changes the entry's cost, which the
          // cache reads only on insertion. An entry evicted during the load drops the answer, and
          // a later paint asks anew.
          Poster* loaded = _posters.take(key);
          if (!loaded) return;
          loaded->loading = false;
          loaded->source = picture;
          // The flag is still true while the asking call runs, so only a picture that arrives
          // after it returned fades in.
          loaded->fades = !*asking && !picture.isNull();
          keep(key, loaded);
          Poster* kept = _posters.object(key);
          // A failure stays cached with a null source: the placeholder remains and the link is not
          // asked for again while the entry lives.
          if (!kept || picture.isNull()) return;
          // After a switch between grid and list, this box belongs to the old mode while
          // posterRadius() answers for the new one. The waiting rows are repainted instead and ask
          // under their own key.
          if (list == _list) {
            shape(key, *kept, box, ratio);
          } else {
            repaintWaiting(*kept);
          }
        },
        1200);
    *asking = false;
    // The first ask returns nothing even when the loader answered at once; the repaint after the
    // cut brings the poster.
    return nullptr;
  }
  // Repeated paints before the cut is ready list a row only once.
  const auto wait = [&] {
    if (!poster->waiting.contains(row)) poster->waiting.append(row);
  };
  if (poster->source.isNull()) {
    if (poster->loading) wait();
    return nullptr;
  }
  // The fade's clock starts at the first paint that has a cut to show, so time spent loading,
  // cutting or out of view does not use it up.
  if (poster->fades && !poster->shaped.isNull()) {
    const qint64 now = CinemaImageFade::now();
    if (poster->fadeStart < 0) poster->fadeStart = now;
    *opacity = CinemaImageFade::opacityAfter(now - poster->fadeStart);
    if (*opacity >= 1) {
      poster->fades = false;
    } else {
      // Listing the row gets it repainted on the next tick, and that paint lists it again until
      // the opacity reaches 1.
      if (!_fading.contains(row)) _fading.append(row);
      if (!_fadeTick->isActive()) _fadeTick->start();
    }
  }
  if (!poster->shaped.isNull() && poster->box == box && poster->ratio == ratio) {
    return &poster->shaped;
  }
  wait();
  // One cut at a time per entry. If the box changes from 188 to 200 wide during a cut, the
  // finished 188 cut repaints the waiting rows, and their paint then asks for 200.
  if (!poster->shaping) shape(key, *poster, box, ratio);
  // Until then the cut for another box, or none.
  if (poster->shaped.isNull()) return nullptr;
  *exact = false;
  return &poster->shaped;
}

void MavuCinemaPosterDelegate::repaintWaiting(Poster& poster) const {
  // The list is emptied first, so a row that still lacks its cut can enter itself again when
  // painted. Rows removed from the model have invalid indexes and are skipped.
  for (const QPersistentModelIndex& row : std::exchange(poster.waiting, {})) {
    if (row.isValid()) _view->viewport()->update(_view->visualRect(row));
  }
}

void MavuCinemaPosterDelegate::shape(const QString& key, Poster& poster, const QSize& box,
                                     qreal ratio) const {
  // Set before the work starts, so further paints wait for this cut instead of queueing the same
  // one again.
  poster.shaping = true;
  QPointer<QAbstractItemView> view(_view);
  // The answer comes back through the application, which outlives the work:
  // Qt 6.4 stops on a continuation whose context went first, and the view
  // may close while a poster is cut. A closed view drops the answer.
  QtConcurrent::run(&mavuPictureWorkers(), shapePoster, poster.source, box, posterRadius(), ratio)
      .then(QCoreApplication::instance(), [this, key, box, ratio, view](const QImage& shaped) {
        if (!view) return;
        // As after loading, the entry is taken and entered again so that its cost includes the
        // cut.
        Poster* done = _posters.take(key);
        if (!done) return;
        done->shaping = false;
        done->shaped = shaped;
        // The box and ratio this cut was made for, not the present ones; poster() compares them to
        // tell an exact cut from one to be stretched.
        done->box = box;
        done->ratio = ratio;
        keep(key, done);
        if (Poster* kept = _posters.object(key)) repaintWaiting(*kept);
      });
}

void MavuCinemaPosterDelegate::fadeStep() const {
  // Each repaint asks for the poster again, which keeps fading rows listed.
  for (const QPersistentModelIndex& row : std::exchange(_fading, {})) {
    if (row.isValid()) _view->viewport()->update(_view->visualRect(row));
  }
  // update() only schedules a paint, so the list is normally empty here and the timer stops. The
  // repaint starts it again for a row still fading, while rows scrolled out of view let it rest.
  if (_fading.isEmpty()) _fadeTick->stop();
}

qreal MavuCinemaPosterDelegate::posterOpacity(const QString& link) const {
  // The plain link is the grid's key; list entries carry a prefix and are not found here.
  const Poster* poster = _posters.object(link);
  if (!poster || poster->shaped.isNull()) return 0;
  if (!poster->fades) return 1;
  // Cut but not yet painted, so its fade has not begun.
  if (poster->fadeStart < 0) return 0;
  return CinemaImageFade::opacityAfter(CinemaImageFade::now() - poster->fadeStart);
}

int MavuCinemaPosterDelegate::postersPending() const {
  const QList<QString> keys = _posters.keys();
  return int(std::count_if(keys.cbegin(), keys.cend(), [this](const QString& key) {
    const Poster* poster = _posters.object(key);
    // A failed load counts as settled, since both flags are then false.
    return poster && (poster->loading || poster->shaping);
  }));
}

const QImage& MavuCinemaPosterDelegate::drawnOnce(
    const QString& name, const QSize& size, const std::function<void(QPainter&)>& draw) const {
  const qreal ratio = _view->devicePixelRatioF();
  // On a hit the draw function is not run, so whatever its result depends on must be in the key or
  // in the name.
  const QString key = name + QLatin1Char(' ') + QString::number(size.width()) + QLatin1Char('x') +
                      QString::number(size.height()) + QLatin1Char('@') + QString::number(ratio) +
                      QLatin1Char(' ') + colourKey();
  const auto found = _drawn.constFind(key);
  if (found != _drawn.constEnd()) return *found;
  // Emptied as a whole at 16 pictures, which bounds the memory when resizing produces many sizes.
  // The returned reference points into this hash, so use it before the next call.
  if (_drawn.size() >= 16) _drawn.clear();
  QImage made((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  // Set before the painter opens, so draw works in logical coordinates, unlike shapePoster().
  made.setDevicePixelRatio(ratio);
  made.fill(Qt::transparent);
  QPainter painter(&made);
  painter.setRenderHint(QPainter::Antialiasing);
  draw(painter);
  painter.end();
  return *_drawn.insert(key, made);
}

const QImage& MavuCinemaPosterDelegate::placeholder(const QSize& box) const {
  // Two names because the corner radius differs by mode and is not otherwise part of the key.
  return drawnOnce(_list ? QStringLiteral("row placeholder") : QStringLiteral("placeholder"), box,
                   [&](QPainter& painter) {
                     const QRect picture(QPoint(0, 0), box);
                     QPainterPath shape;
                     shape.addRoundedRect(picture, posterRadius(), posterRadius());
                     painter.fillPath(shape, CinemaColors::control());
                     // A third of the width up to 48: a 66 wide row poster gets a 22 icon, a 188
                     // wide card the full 48.
                     const int side = std::min(48, picture.width() / 3);
                     mavuPaintIcon(painter,
                                   QRectF(picture.center().x() - side / 2.0,
                                          picture.center().y() - side / 2.0, side, side),
                                   QStringLiteral("movie_outlined"), CinemaColors::muted());
                   });
}

const QStaticText& MavuCinemaPosterDelegate::line(const QString& text, const QFont& font,
                                                  int width) const {
  // Colour is left out of the key because the painter's pen supplies it when the line is drawn.
  const QString key =
      font.key() + QLatin1Char(' ') + QString::number(width) + QLatin1Char(' ') + text;
  const auto found = _lines.constFind(key);
  if (found != _lines.constEnd()) return *found;
  if (_lines.size() >= 1024) _lines.clear();
  QStaticText made(QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
  // Without this, Qt would guess the format and could read a title containing tags as rich text.
  made.setTextFormat(Qt::PlainText);
  made.prepare(QTransform(), font);
  return *_lines.insert(key, made);
}

void MavuCinemaPosterDelegate::paintPoster(QPainter* painter, const QRect& picture,
                                           const QModelIndex& index) const {
  const QString link = index.data(MavuCinemaTitleModel::PosterRole).toString();
  bool exact = true;
  qreal opacity = 1;
  const QImage* image =
      link.isEmpty() ? nullptr : poster(link, picture.size(), index, &exact, &opacity);
  painter->save();
  if (image && opacity < 1) {
    // The placeholder stays beneath at the tile's own opacity, so the poster fades in over it and
    // not over the bare background.
    painter->drawImage(picture.topLeft(), placeholder(picture.size()));
    // Multiplied, not replaced, to keep the tile's entrance: a tile at 0.5 with a poster at 0.4
    // paints it at 0.2.
    painter->setOpacity(painter->opacity() * opacity);
  }
  if (image && !exact) {
    // The cut for the box it had, stretched, until the new one is ready.
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(picture), *image);
  } else {
    // An exact cut already has the right device pixels, so it is copied without smoothing.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(picture.topLeft(), image ? *image : placeholder(picture.size()));
  }
  painter->restore();
}

void MavuCinemaPosterDelegate::paintRow(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
  // The gap lies below the row, outside its frame and its focus ring.
  const QRect row(option.rect.left(), option.rect.top(), option.rect.width(),
                  option.rect.height() - kListGap);
  const bool wide = row.width() >= kWideRow;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter->drawImage(
      row.topLeft(), drawnOnce(QStringLiteral("row"), row.size(), [&](QPainter& frame) {
        QPainterPath card;
        // Half a pixel of inset puts the 1 wide outline on whole pixels, inside the picture's
        // edge.
        card.addRoundedRect(
            QRectF(QPointF(0, 0), QSizeF(row.size())).adjusted(0.5, 0.5, -0.5, -0.5), 17, 17);
        frame.fillPath(card, MavuColors::card());
        frame.setPen(QPen(MavuColors::outline(), 1));
        frame.drawPath(card);
      }));
  // The boxes below are worked out from left to right; each passes through the mirror, which knows
  // the layout direction, before it is drawn.
  const MavuRowMirror mirror(option.direction, QRectF(row));
  mirror.begin(*painter);
  const QRect picture(QPoint(row.left() + 10, row.top() + 10), posterBox(row));
  paintPoster(painter, mirror.place(picture), index);

  const bool chevron = row.width() >= 300;
  const int left = picture.right() + 14;
  // The chevron spans from 34 to 12 before the right edge, so text ending at 40 leaves 6 between
  // them. Rows under 300 wide drop the chevron and give its space to the text.
  const int right = row.right() - (chevron ? 40 : 12);
  QFont font = option.font;
  font.setPixelSize(wide ? 19 : 16);
  font.setWeight(QFont::ExtraBold);
  const QFontMetrics titleMetrics(font);
  const int titleLines = 2;
  const QString title = index.data(Qt::DisplayRole).toString();
  QRect titleBox(left, picture.top() + 4, std::max(1, right - left),
                 titleMetrics.lineSpacing() * titleLines);
  // Shrunk to the height the title needs, at most two lines, so the details move up under a
  // one-line title.
  titleBox.setHeight(std::min(
      titleBox.height(),
      titleMetrics.boundingRect(titleBox, Qt::TextWordWrap | Qt::AlignLeft, title).height()));
  painter->setFont(font);
  painter->setPen(MavuColors::text());
  mirror.drawText(*painter, titleBox, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                  titleMetrics.elidedText(title, Qt::ElideRight, titleBox.width() * titleLines));
  font.setPixelSize(13);
  font.setWeight(QFont::Normal);
  painter->setFont(font);
  painter->setPen(CinemaColors::muted());
  const QFontMetrics metrics(font);
  const QRect detailBox(left, titleBox.bottom() + 5, titleBox.width(), metrics.lineSpacing() * 2);
  mirror.drawText(*painter, detailBox, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                  index.data(MavuCinemaTitleModel::DetailRole).toString());
  const QString description = index.data(MavuCinemaTitleModel::DescriptionRole).toString();
  if (wide && !description.isEmpty()) {
    const QRect box(left, detailBox.top() + metrics.lineSpacing() + 6, titleBox.width(),
                    metrics.lineSpacing() * 2);
    mirror.drawText(*painter, box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                    metrics.elidedText(description, Qt::ElideRight, box.width() * 2 - 20));
  }
  if (chevron) {
    mavuPaintIcon(*painter, mirror.place(QRectF(row.right() - 34, row.center().y() - 11, 22, 22)),
                  QStringLiteral("chevron_right"), CinemaColors::accent());
  }
  painter->restore();
}

void MavuCinemaPosterDelegate::setMotion(CinemaTileMotion* motion,
                                         std::function<QString(const QModelIndex&)> keyOf,
                                         std::function<bool(const QString&)> firstSight) {
  // The pointer is kept without ownership. Motion applies only when both it and keyOf are set;
  // without firstSight, tiles enter unanimated.
  _motion = motion;
  _keyOf = std::move(keyOf);
  _firstSight = std::move(firstSight);
}

void MavuCinemaPosterDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  painter->save();
  if (_motion && _keyOf) {
    // The first paint of a tile is its first sight: that starts its entrance.
    const QString key = _keyOf(index);
    // firstSight is asked only for a key the motion does not know yet, and the tile is entered
    // before its look is read.
    if (!_motion->known(key)) {
      _motion->enter(key, index.row(), _firstSight ? _firstSight(key) : false);
    }
    const CinemaTileMotion::Look look = _motion->look(key);
    const QRectF tile(option.rect);
    painter->setOpacity(painter->opacity() * look.opacity);
    // Whole pixels: the card's picture is then copied as it is.
    painter->translate(0, std::round(look.rise * tile.height()));
    if (look.scale != 1) {
      // Moves the centre to the origin, scales, and moves back, so the tile shrinks or grows
      // around its middle.
      painter->translate(tile.center());
      painter->scale(look.scale, look.scale);
      painter->translate(-tile.center());
    }
  }
  QStyleOptionViewItem at(option);
  at.state &= ~QStyle::State_HasFocus;
  if (_list) {
    paintRow(painter, at, index);
  } else {
    paintCard(painter, at, index);
  }
  // Drawn last, over the content, and before restore(), so the ring follows the tile's motion and
  // opacity.
  if ((option.state & QStyle::State_HasFocus) && _view->hasFocus()) {
    paintFocus(painter, option.rect);
  }
  painter->restore();
}

void MavuCinemaPosterDelegate::paintFocus(QPainter* painter, const QRect& rect) const {
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(QPen(CinemaColors::accent(), 2));
  painter->setBrush(Qt::NoBrush);
  if (_list) {
    const QRectF row(rect.left(), rect.top(), rect.width(), rect.height() - kListGap);
    // An inset of 1 keeps the 2 wide pen inside the rectangle; 17 is the radius of the row's
    // frame.
    painter->drawRoundedRect(row.adjusted(1, 1, -1, -1), 17, 17);
  } else {
    // The ring around the poster of the current card.
    const QRectF picture(rect.left(), rect.top(), rect.width(), rect.height() - kGap - kTextHeight);
    painter->drawRoundedRect(picture.adjusted(1, 1, -1, -1), kRadius, kRadius);
  }
}

void MavuCinemaPosterDelegate::paintCard(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
  const QRect card(option.rect.left(), option.rect.top(), option.rect.width(),
                   option.rect.height() - kGap);
  const QRect picture(option.rect.topLeft(), posterBox(option.rect));
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  paintPoster(painter, picture, index);

  // One line each, cut with an ellipsis, centred in its box.
  const auto text = [&](const QRect& box, const QString& value, const QFont& font) {
    // drawStaticText() places text by its top left corner, not its baseline, so half the spare
    // height is added.
    const int top = box.top() + (box.height() - QFontMetrics(font).height()) / 2;
    painter->setFont(font);
    painter->drawStaticText(box.left(), top, line(value, font, box.width()));
  };
  QFont font = option.font;
  font.setPixelSize(14);
  font.setWeight(QFont::Bold);
  painter->setPen(MavuColors::text());
  // The two lines must fit in kTextHeight. Under a 282 high poster the title covers 287 to 306 and
  // the metadata 308 to 325, within the 330 that poster and text take.
  const QRect titleBox(card.left() + 2, picture.bottom() + 6, card.width() - 4, 20);
  text(titleBox, index.data(Qt::DisplayRole).toString(), font);
  font.setPixelSize(12);
  font.setWeight(QFont::Normal);
  painter->setPen(CinemaColors::muted());
  const QRect metaBox(titleBox.left(), titleBox.bottom() + 2, titleBox.width(), 18);
  text(metaBox, index.data(MavuCinemaTitleModel::MetadataRole).toString(), font);
  painter->restore();
}
