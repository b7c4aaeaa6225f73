#include "screens/cinema/mavu_cinema_poster_delegate.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractItemView>

#include "screens/cinema/mavu_cinema_title_model.h"
#include "services/appearance/mavu_image_loader.h"
#include "theme/cinema_colors.h"
#include "widgets/common/mavu_icons.h"

namespace {
constexpr qreal kRadius = 14;
}

MavuCinemaPosterDelegate::MavuCinemaPosterDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(view), _view(view) {}

int MavuCinemaPosterDelegate::columnsForWidth(int width) {
  return std::max(1, (width + kGap) / (kMinCardWidth + kGap));
}

int MavuCinemaPosterDelegate::cardWidth(int width) {
  const int columns = columnsForWidth(width);
  return std::max(1, (width - (columns - 1) * kGap) / columns);
}

int MavuCinemaPosterDelegate::cardHeight(int cardWidth) {
  return cardWidth * 3 / 2 + kTextHeight + kGap;
}

QSize MavuCinemaPosterDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  const int width = cardWidth(_view->viewport()->width() - 8);
  return {width, cardHeight(width)};
}

const QImage* MavuCinemaPosterDelegate::poster(const QString& link, int width) const {
  const auto found = _posters.constFind(link);
  if (found != _posters.constEnd()) return found->isNull() ? nullptr : &*found;
  _posters.insert(link, QImage());
  QPointer<QAbstractItemView> view(_view);
  mavuPreviewImage(_view, QUrl(link), width * 1.5, _view->devicePixelRatioF(),
                   [this, link, view](const QImage& picture) {
                     if (!view) return;
                     _posters.insert(link, picture);
                     view->viewport()->update();
                   });
  return nullptr;
}

void MavuCinemaPosterDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  const QRect card(option.rect.left(), option.rect.top(), option.rect.width(),
                   option.rect.height() - kGap);
  const QRect picture(card.left(), card.top(), card.width(), card.height() - kTextHeight);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath shape;
  shape.addRoundedRect(picture, kRadius, kRadius);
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
