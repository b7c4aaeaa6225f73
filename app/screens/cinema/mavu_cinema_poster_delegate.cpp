#include "screens/cinema/mavu_cinema_poster_delegate.h"

#include "screens/cinema/cinema_tile_motion.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractItemView>

#include <utility>

#include "screens/cinema/mavu_cinema_title_model.h"
#include "services/appearance/mavu_image_loader.h"
#include "theme/cinema_colors.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_icons.h"

namespace {
constexpr qreal kRadius = 14;
}

MavuCinemaPosterDelegate::MavuCinemaPosterDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(view), _view(view) {}

int MavuCinemaPosterDelegate::columnsForWidth(int width) {
  // 5 columns from 990, 4 from 750, 3 from 510, 2 from 240, else 1.
  constexpr std::pair<int, int> kSteps[] = {{990, 5}, {750, 4}, {510, 3}, {240, 2}};
  for (const auto& [from, columns] : kSteps) {
    if (width >= from) return columns;
  }
  return 1;
}

int MavuCinemaPosterDelegate::cardWidth(int width) {
  const int columns = columnsForWidth(width);
  return std::max(1, (width - (columns - 1) * kGap) / columns);
}

int MavuCinemaPosterDelegate::cardHeight(int cardWidth) {
  return cardWidth * 3 / 2 + kTextHeight + kGap;
}

int MavuCinemaPosterDelegate::rowHeight(int width) {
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

const QImage* MavuCinemaPosterDelegate::poster(const QString& link, int width) const {
  // List rows take smaller pictures than grid cards: each view its own.
  const QString key = _list ? QStringLiteral("list ") + link : link;
  const auto found = _posters.constFind(key);
  if (found != _posters.constEnd()) return found->isNull() ? nullptr : &*found;
  _posters.insert(key, QImage());
  QPointer<QAbstractItemView> view(_view);
  mavuPreviewImage(_view, QUrl(link), width * 1.5, _view->devicePixelRatioF(),
                   [this, key, view](const QImage& picture) {
                     if (!view) return;
                     _posters.insert(key, picture);
                     view->viewport()->update();
                   });
  return nullptr;
}

void MavuCinemaPosterDelegate::paintPoster(QPainter* painter, const QRect& picture, qreal radius,
                                           const QModelIndex& index) const {
  QPainterPath shape;
  shape.addRoundedRect(picture, radius, radius);
  painter->fillPath(shape, CinemaColors::control());
  const QString link = index.data(MavuCinemaTitleModel::PosterRole).toString();
  const QImage* image = link.isEmpty() ? nullptr : poster(link, picture.width());
  if (image) {
    painter->setClipPath(shape);
    // Cover: the picture fills the poster box, cut to its shape.
    const QSizeF scaled =
        QSizeF(image->size()).scaled(picture.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(picture.center().x() - scaled.width() / 2 + 0.5,
                        picture.center().y() - scaled.height() / 2 + 0.5, scaled.width(),
                        scaled.height());
    painter->drawImage(target, *image);
    painter->setClipping(false);
  } else {
    const int side = std::min(48, picture.width() / 3);
    mavuPaintIcon(
        *painter,
        QRectF(picture.center().x() - side / 2.0, picture.center().y() - side / 2.0, side, side),
        QStringLiteral("movie_outlined"), CinemaColors::muted());
  }
}

void MavuCinemaPosterDelegate::paintRow(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
  const QRect row(option.rect.left(), option.rect.top(), option.rect.width(),
                  option.rect.height() - kListGap);
  const bool wide = row.width() >= kWideRow;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath card;
  card.addRoundedRect(QRectF(row).adjusted(0.5, 0.5, -0.5, -0.5), 17, 17);
  painter->fillPath(card, MavuColors::card());
  const bool focused = (option.state & QStyle::State_HasFocus) && _view->hasFocus();
  painter->setPen(QPen(focused ? CinemaColors::accent() : MavuColors::outline(), focused ? 2 : 1));
  painter->drawPath(card);
  const QSize posterSize = wide ? QSize(94, 141) : QSize(66, 99);
  const QRect picture(row.left() + 10, row.top() + 10, posterSize.width(), posterSize.height());
  paintPoster(painter, picture, 11, index);

  const bool chevron = row.width() >= 300;
  const int left = picture.right() + 14;
  const int right = row.right() - (chevron ? 40 : 12);
  QFont font = option.font;
  font.setPixelSize(wide ? 19 : 16);
  font.setWeight(QFont::ExtraBold);
  const QFontMetrics titleMetrics(font);
  const int titleLines = 2;
  const QString title = index.data(Qt::DisplayRole).toString();
  QRect titleBox(left, picture.top() + 4, std::max(1, right - left),
                 titleMetrics.lineSpacing() * titleLines);
  titleBox.setHeight(std::min(
      titleBox.height(),
      titleMetrics.boundingRect(titleBox, Qt::TextWordWrap | Qt::AlignLeft, title).height()));
  painter->setFont(font);
  painter->setPen(MavuColors::text());
  painter->drawText(titleBox, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                    titleMetrics.elidedText(title, Qt::ElideRight, titleBox.width() * titleLines));
  font.setPixelSize(13);
  font.setWeight(QFont::Normal);
  painter->setFont(font);
  painter->setPen(CinemaColors::muted());
  const QFontMetrics metrics(font);
  const QRect detailBox(left, titleBox.bottom() + 5, titleBox.width(), metrics.lineSpacing() * 2);
  painter->drawText(detailBox, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                    index.data(MavuCinemaTitleModel::DetailRole).toString());
  const QString description = index.data(MavuCinemaTitleModel::DescriptionRole).toString();
  if (wide && !description.isEmpty()) {
    const QRect box(left, detailBox.top() + metrics.lineSpacing() + 6, titleBox.width(),
                    metrics.lineSpacing() * 2);
    painter->drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                      metrics.elidedText(description, Qt::ElideRight, box.width() * 2 - 20));
  }
  if (chevron) {
    mavuPaintIcon(*painter, QRectF(row.right() - 34, row.center().y() - 11, 22, 22),
                  QStringLiteral("chevron_right"), CinemaColors::accent());
  }
  painter->restore();
}

void MavuCinemaPosterDelegate::setMotion(CinemaTileMotion* motion,
                                         std::function<QString(const QModelIndex&)> keyOf,
                                         std::function<bool(const QString&)> firstSight) {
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
    if (!_motion->known(key)) {
      _motion->enter(key, index.row(), _firstSight ? _firstSight(key) : false);
    }
    const CinemaTileMotion::Look look = _motion->look(key);
    const QRectF tile(option.rect);
    painter->setOpacity(painter->opacity() * look.opacity);
    painter->translate(0, look.rise * tile.height());
    if (look.scale != 1) {
      painter->translate(tile.center());
      painter->scale(look.scale, look.scale);
      painter->translate(-tile.center());
    }
  }
  if (_list) {
    paintRow(painter, option, index);
  } else {
    paintCard(painter, option, index);
  }
  painter->restore();
}

void MavuCinemaPosterDelegate::paintCard(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
  const QRect card(option.rect.left(), option.rect.top(), option.rect.width(),
                   option.rect.height() - kGap);
  const QRect picture(card.left(), card.top(), card.width(), card.height() - kTextHeight);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  paintPoster(painter, picture, kRadius, index);

  QFont font = option.font;
  font.setPixelSize(14);
  font.setWeight(QFont::Bold);
  painter->setFont(font);
  painter->setPen(MavuColors::text());
  const QRect titleBox(card.left() + 2, picture.bottom() + 6, card.width() - 4, 20);
  painter->drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter,
                    painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(),
                                                      Qt::ElideRight, titleBox.width()));
  font.setPixelSize(12);
  font.setWeight(QFont::Normal);
  painter->setFont(font);
  painter->setPen(CinemaColors::muted());
  const QRect metaBox(titleBox.left(), titleBox.bottom() + 2, titleBox.width(), 18);
  painter->drawText(
      metaBox, Qt::AlignLeft | Qt::AlignVCenter,
      painter->fontMetrics().elidedText(index.data(MavuCinemaTitleModel::MetadataRole).toString(),
                                        Qt::ElideRight, metaBox.width()));

  // The keyboard focus ring of the current card.
  if ((option.state & QStyle::State_HasFocus) && _view->hasFocus()) {
    painter->setPen(QPen(CinemaColors::accent(), 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(picture).adjusted(1, 1, -1, -1), kRadius, kRadius);
  }
  painter->restore();
}
