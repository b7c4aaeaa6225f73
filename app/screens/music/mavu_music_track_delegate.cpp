/*
 * Draws a track row from the model's roles, in layers: tint, cover, texts, icons, focus ring.
 * Positions are worked out for a left-to-right row, and MavuRowMirror turns them into the row's
 * real direction; the static rect methods give the buttons' places by the same rules outside
 * painting. Artwork is taken from the image loader's cache, and a miss starts a request whose
 * answer repaints the view. The sets of requested covers and drawn icons are mutable because
 * painting is const.
 */
#include "screens/music/mavu_music_track_delegate.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractItemView>

#include "screens/music/mavu_music_cover.h"
#include "screens/music/mavu_music_track_model.h"
#include "services/appearance/mavu_appearance.h"
#include "services/appearance/mavu_image_loader.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_row_mirror.h"

namespace {

constexpr int kMargin = 12;
constexpr int kOptions = 36;

// The cover plus 8 pixels above and below: 68 with a 52 pixel cover, 62 with a 46 pixel one. It is
// read from the appearance on each call, so the size hint and the painted cover follow the same
// design.
int rowHeight() { return MavuMusicTrackDelegate::coverSize() + 16; }

// The options button of a left-to-right row.
QRect logicalOptions(const QRect& rect) {
  const QRect row = rect.adjusted(4, 2, -4, -2);
  // For a row of 400 by 68 at the origin the inset row ends at x 395, so the button starts at 395
  // - 36 - 4 = 355 and at y 33 - 18 = 15. The other two marks are this square moved left by one
  // and two button widths, to 319 and 283.
  return {row.right() - kOptions - 4, row.center().y() - kOptions / 2, kOptions, kOptions};
}

}  // namespace

int MavuMusicTrackDelegate::coverSize() { return MavuAppearance::instance().isSocial() ? 46 : 52; }

MavuMusicTrackDelegate::MavuMusicTrackDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(view), _view(view) {}

QRect MavuMusicTrackDelegate::optionsRect(const QRect& rect, Qt::LayoutDirection direction) {
  return MavuRowMirror(direction, QRectF(rect)).place(logicalOptions(rect));
}

QRect MavuMusicTrackDelegate::markRect(const QRect& rect, Qt::LayoutDirection direction) {
  return MavuRowMirror(direction, QRectF(rect))
      .place(logicalOptions(rect).translated(-kOptions, 0));
}

QRect MavuMusicTrackDelegate::offlineRect(const QRect& rect, Qt::LayoutDirection direction) {
  return MavuRowMirror(direction, QRectF(rect))
      .place(logicalOptions(rect).translated(-2 * kOptions, 0));
}

void MavuMusicTrackDelegate::paintIcon(QPainter& painter, const QRectF& rect, const QString& name,
                                       const QColor& color) const {
  // A glyph is laid out as text each time it is drawn: each icon is drawn
  // once per colour and size, then copied.
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // The cache works in device pixels: a 20 by 20 icon at ratio 1.5 is kept as 30 by 30. A 30 by 30
  // icon at ratio 1 has the same pixel size, so the ratio is part of the key too.
  const QSize pixels = (rect.size() * ratio).toSize();
  if (pixels.isEmpty()) return;
  const QString key = QStringLiteral("%1/%2/%3x%4/%5")
                          .arg(name)
                          .arg(color.rgba())
                          .arg(pixels.width())
                          .arg(pixels.height())
                          .arg(ratio);
  auto found = _icons.constFind(key);
  if (found == _icons.cend()) {
    // Designs change the colours: the kept glyphs stay few.
    if (_icons.size() > 64) _icons.clear();
    // A new pixmap's content is undefined, so it is filled with transparency before the glyph is
    // drawn. Setting the ratio first lets the glyph be painted in logical coordinates.
    QPixmap glyph(pixels);
    glyph.setDevicePixelRatio(ratio);
    glyph.fill(Qt::transparent);
    QPainter made(&glyph);
    mavuPaintIcon(made, QRectF(QPointF(0, 0), rect.size()), name, color);
    made.end();
    found = _icons.insert(key, glyph);
  }
  painter.drawPixmap(rect.topLeft(), *found);
}

QSize MavuMusicTrackDelegate::sizeHint(const QStyleOptionViewItem& option,
                                       const QModelIndex&) const {
  return {option.rect.width(), rowHeight()};
}

void MavuMusicTrackDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // Two kinds of rect are used from here on: those already placed by the mirror go straight to the
  // painter, while texts hand their left-to-right rect to mirror.drawText. Mixing the two would
  // put a part on the wrong side of a right-to-left row.
  const MavuRowMirror mirror(option);
  mirror.begin(*painter);
  const QRect row = option.rect.adjusted(4, 2, -4, -2);
  const bool current = index.data(MavuMusicTrackModel::currentRole).toBool();
  if (current || (option.state & QStyle::State_MouseOver)) {
    QColor veil = MavuColors::primary();
    // The current row keeps its stronger tint under the mouse as well.
    veil.setAlphaF(current ? 0.14 : 0.06);
    painter->setPen(Qt::NoPen);
    painter->setBrush(veil);
    painter->drawRoundedRect(QRectF(row), 14, 14);
  }

  const int kCover = coverSize();
  const QRect logicalCover(row.left() + kMargin, row.center().y() - kCover / 2, kCover, kCover);
  const QRect cover = mirror.place(logicalCover);
  // The placeholder is drawn first in any case, so a row without artwork, or one still waiting for
  // it, has a cover.
  mavuPaintMusicCover(*painter, QRectF(cover), index.data(MavuMusicTrackModel::idRole).toString());
  const QUrl artwork = index.data(MavuMusicTrackModel::coverRole).toUrl();
  if (!artwork.isEmpty()) {
    if (const std::optional<QImage> picture =
            MavuImageLoader::instance().cached(artwork, kArtworkPixels)) {
      QPainterPath clip;
      clip.addRoundedRect(QRectF(cover), 0.18 * kCover, 0.18 * kCover);
      painter->save();
      painter->setClipPath(clip);
      painter->setRenderHint(QPainter::SmoothPixmapTransform);
      // The picture is scaled to fill the square and centred: 128 by 64 becomes 104 by 52 on a 52
      // pixel cover, and the clip cuts about a quarter off each side. The restore below also lifts
      // the clip, which would otherwise hide the texts.
      const QSizeF scaled =
          QSizeF(picture->size()).scaled(QSizeF(cover.size()), Qt::KeepAspectRatioByExpanding);
      painter->drawImage(
          QRectF(QPointF(cover.center()) - QPointF(scaled.width() / 2, scaled.height() / 2),
                 scaled),
          *picture);
      painter->restore();
    } else if (!_asked.contains(artwork)) {
      // Marked before the request, so that repaints during loading do not ask again. A picture
      // that arrives takes the mark away, which allows a new request if the cache no longer has it
      // at a later paint.
      _asked.insert(artwork);
      QPointer<QAbstractItemView> view(_view);
      MavuImageLoader::instance().request(artwork, kArtworkPixels,
                                          const_cast<MavuMusicTrackDelegate*>(this),
                                          [this, view, artwork](const QImage& picture) {
                                            // A failed cover stays asked for: the placeholder keeps
                                            // its place.
                                            if (!picture.isNull()) _asked.remove(artwork);
                                            // The whole viewport is repainted, as the callback
                                            // keeps no index, and by then the row may have moved.
                                            if (view) view->viewport()->update();
                                          });
    }
  }
  if (current) {
    // The current track's veil with the playing mark, also while paused.
    painter->setPen(Qt::NoPen);
    // Darkening the cover lets the white mark stand out on bright artwork.
    painter->setBrush(QColor(0, 0, 0, int(0.23 * 255)));
    painter->drawRoundedRect(QRectF(cover), 0.18 * kCover, 0.18 * kCover);
    paintIcon(*painter, QRectF(cover).adjusted(12, 12, -12, -12), QStringLiteral("equalizer"),
              Qt::white);
  }

  // Server texts are drawn as they stand: painting interprets no markup.
  const QString duration = index.data(MavuMusicTrackModel::durationRole).toString();
  QFont base = option.font;
  const QFontMetrics baseMetrics(base);
  const int durationWidth = duration.isEmpty() ? 0 : baseMetrics.horizontalAdvance(duration);
  const int textLeft = logicalCover.right() + kMargin;
  const QRect options = optionsRect(option.rect, option.direction);
  const QRect mark = markRect(option.rect, option.direction);
  const bool offline = index.data(MavuMusicTrackModel::offlineRole).toBool();
  const QRect offlineMark = offlineRect(option.rect, option.direction);
  // The text ends before the marks, in the row's reading order.
  const int durationRight = logicalOptions(option.rect).left() - (offline ? 2 : 1) * kOptions - 4;
  const int textRight = durationRight - (durationWidth ? durationWidth + kMargin : 0);
  // A very narrow row gives a width of zero instead of a negative one.
  const int textWidth = std::max(0, textRight - textLeft);

  QFont bold = base;
  bold.setBold(true);
  painter->setFont(bold);
  painter->setPen(current ? MavuColors::primary() : MavuColors::text());
  const QFontMetrics boldMetrics(bold);
  // The title's box ends at the row's middle and the artist's starts 2 pixels below it, so the
  // pair stays centred for different font sizes.
  const QRect titleRect(textLeft, row.center().y() - boldMetrics.height(), textWidth,
                        boldMetrics.height());
  mirror.drawText(*painter, titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                  boldMetrics.elidedText(index.data().toString(), Qt::ElideRight, textWidth));

  painter->setFont(base);
  painter->setPen(MavuColors::muted());
  const QRect artistRect(textLeft, row.center().y() + 2, textWidth, baseMetrics.height());
  mirror.drawText(*painter, artistRect, Qt::AlignLeft | Qt::AlignVCenter,
                  baseMetrics.elidedText(index.data(MavuMusicTrackModel::subtitleRole).toString(),
                                         Qt::ElideRight, textWidth));
  if (durationWidth) {
    mirror.drawText(*painter,
                    QRect(durationRight - durationWidth, row.top(), durationWidth, row.height()),
                    Qt::AlignRight | Qt::AlignVCenter, duration);
  }
  if (offline) {
    paintIcon(*painter, QRectF(offlineMark).adjusted(8, 8, -8, -8), QStringLiteral("download_done"),
              MavuColors::action());
  }
  const QString markIcon = index.data(MavuMusicTrackModel::markRole).toString();
  // The icon's name also carries the state: these two names mean a marked track and get the action
  // colour, any other is muted.
  const bool marked = markIcon == QLatin1String("favorite") || markIcon == QLatin1String("check");
  paintIcon(*painter, QRectF(mark).adjusted(8, 8, -8, -8), markIcon,
            marked ? MavuColors::action() : MavuColors::muted());
  paintIcon(*painter, QRectF(options).adjusted(8, 8, -8, -8), _optionIcon, MavuColors::muted());

  if ((option.state & QStyle::State_HasFocus) && _view->hasFocus()) {
    painter->setPen(QPen(MavuColors::primary(), 2));
    painter->setBrush(Qt::NoBrush);
    // The pen is 2 pixels wide and lies half outside its outline, so the inset of 1 keeps the ring
    // within the row. It comes last, over everything else.
    painter->drawRoundedRect(QRectF(row).adjusted(1, 1, -1, -1), 14, 14);
  }
  painter->restore();
}
