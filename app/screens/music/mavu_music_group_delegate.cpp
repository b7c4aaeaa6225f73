/*
 * Paints the rows of a MavuMusicGroupModel in one of two forms, chosen by the model's albums()
 * flag for the size and the painting alike. paint() saves the painter and hands over to
 * paintArtist() or paintAlbum(), which work out their geometry from the option's rectangle and
 * fonts and read the texts and the cover id through the model's roles. Both draw the background
 * first and the focus ring last.
 */
#include "screens/music/mavu_music_group_delegate.h"

#include <QtGui/QPainter>
#include <QtWidgets/QAbstractItemView>

#include <algorithm>

#include "screens/music/mavu_music_cover.h"
#include "screens/music/mavu_music_group_model.h"
#include "screens/music/mavu_music_sheet.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_row_mirror.h"

namespace {

constexpr int kGroupTileHeight = 68;
constexpr int kTileCover = 52;
constexpr int kGroupMargin = 12;
constexpr int kCardWidth = 172;
constexpr int kGroupCardHeight = 228;
constexpr qreal kCardRadius = 16;
constexpr int kCardPadding = 12;
constexpr int kCardGap = 8;

// A null model or one of another class, such as a proxy, counts as artists, so its rows get the
// tile form.
bool albumsOf(const QModelIndex& index) {
  const auto* model = qobject_cast<const MavuMusicGroupModel*>(index.model());
  return model && model->albums();
}

void paintFocus(QPainter& painter, const QStyleOptionViewItem& option,
                const QAbstractItemView* view, const QRectF& box, qreal radius) {
  // The current item can keep its state while the keyboard is elsewhere, so the view is asked as
  // well.
  if (!(option.state & QStyle::State_HasFocus) || !view->hasFocus()) return;
  painter.setPen(QPen(MavuColors::primary(), 2));
  painter.setBrush(Qt::NoBrush);
  // The inset of 1 keeps the 2 wide pen, centred on the path, wholly inside the box.
  painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
}

}  // namespace

MavuMusicGroupDelegate::MavuMusicGroupDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(view), _view(view) {}

QSize MavuMusicGroupDelegate::albumCell() { return {kCardWidth, kGroupCardHeight}; }

QSize MavuMusicGroupDelegate::sizeHint(const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
  // An album cell has a fixed size, while an artist tile takes the width the view offers.
  return albumsOf(index) ? albumCell() : QSize(option.rect.width(), kGroupTileHeight);
}

void MavuMusicGroupDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  // The helpers change pen, brush, font and mirroring and leave them so; without the save they
  // would leak into the next item.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  if (albumsOf(index)) {
    paintAlbum(*painter, option, index);
  } else {
    paintArtist(*painter, option, index);
  }
  painter->restore();
}

// Lays the pieces out from left to right and lets the mirror place them for the reading direction.
// In a cell 400 wide at x 0 the row spans 4 to 395, the cover 16 to 67 and the chevron starts at
// 359, so the texts start at 79 and get 359 - 12 - 79 = 268.
void MavuMusicGroupDelegate::paintArtist(QPainter& painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
  const QRect row = option.rect.adjusted(4, 2, -4, -2);
  // The hover veil, like the focus ring, fills the whole row and is the same either way round, so
  // it bypasses the mirror.
  if (option.state & QStyle::State_MouseOver) {
    QColor veil = MavuColors::primary();
    veil.setAlphaF(0.06);
    painter.setPen(Qt::NoPen);
    painter.setBrush(veil);
    painter.drawRoundedRect(QRectF(row), 14, 14);
  }
  const MavuRowMirror mirror(option);
  mirror.begin(painter);
  const QRect cover(row.left() + kGroupMargin, row.center().y() - kTileCover / 2, kTileCover,
                    kTileCover);
  mavuPaintMusicCover(painter, QRectF(mirror.place(cover)),
                      index.data(MavuMusicGroupModel::coverRole).toString(),
                      QStringLiteral("person"));
  const QRect chevron(row.right() - kGroupMargin - 24, row.center().y() - 12, 24, 24);
  mavuPaintIcon(painter, QRectF(mirror.place(chevron)), QStringLiteral("chevron_right"),
                MavuColors::muted());
  const int left = cover.right() + kGroupMargin;
  // In a very narrow row the chevron would meet the cover and the width turn negative; zero leaves
  // the texts no room instead.
  const int width = std::max(0, chevron.left() - kGroupMargin - left);
  QFont bold = option.font;
  bold.setBold(true);
  const QFontMetrics boldMetrics(bold);
  const QFontMetrics metrics(option.font);
  painter.setFont(bold);
  painter.setPen(MavuColors::text());
  // The two lines hang on the row's middle: the title ends there and the subtitle starts 2 below
  // it, so taller fonts grow outwards from the middle.
  mirror.drawText(painter,
                  QRect(left, row.center().y() - boldMetrics.height(), width, boldMetrics.height()),
                  Qt::AlignLeft | Qt::AlignVCenter,
                  boldMetrics.elidedText(index.data(MavuMusicGroupModel::titleRole).toString(),
                                         Qt::ElideRight, width));
  painter.setFont(option.font);
  painter.setPen(MavuColors::muted());
  mirror.drawText(painter, QRect(left, row.center().y() + 2, width, metrics.height()),
                  Qt::AlignLeft | Qt::AlignVCenter,
                  metrics.elidedText(index.data(MavuMusicGroupModel::subtitleRole).toString(),
                                     Qt::ElideRight, width));
  paintFocus(painter, option, _view, QRectF(row), 14);
}

// A cell of 172 by 228 leaves a card of 164 by 220 and an inner box of 140 by 196. With texts 41
// high, gap included, the cover may be min(140, 155) = 140 across. Once the texts need more than
// 56 the height decides and the cover shrinks.
void MavuMusicGroupDelegate::paintAlbum(QPainter& painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
  const QRectF card = QRectF(option.rect).adjusted(4, 4, -4, -4);
  QColor fill = MavuColors::card();
  if (option.state & QStyle::State_MouseOver) fill = fill.lighter(108);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(card, kCardRadius, kCardRadius);
  // Centred pieces; the texts lead from the card's reading start.
  MavuRowMirror(option).begin(painter);

  QFont bold = option.font;
  bold.setBold(true);
  const QFont small = mavuMusicScaledFont(option.font, 0.88);
  const QFontMetrics boldMetrics(bold);
  const QFontMetrics smallMetrics(small);
  const QRectF inner = card.adjusted(kCardPadding, kCardPadding, -kCardPadding, -kCardPadding);
  const qreal texts = boldMetrics.height() + smallMetrics.height() + kCardGap;
  // The largest square above the texts, centred.
  const qreal side = std::max<qreal>(0, std::min(inner.width(), inner.height() - texts));
  const QRectF cover(inner.center().x() - side / 2, inner.top(), side, side);
  mavuPaintMusicCover(painter, cover, index.data(MavuMusicGroupModel::coverRole).toString(),
                      QStringLiteral("album"));
  const int width = int(inner.width());
  // The texts follow the cover's real bottom, not the card's, so they stay one gap below it when
  // it shrinks.
  const qreal top = cover.bottom() + kCardGap;
  painter.setFont(bold);
  painter.setPen(MavuColors::text());
  painter.drawText(QRectF(inner.left(), top, inner.width(), boldMetrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   boldMetrics.elidedText(index.data(MavuMusicGroupModel::titleRole).toString(),
                                          Qt::ElideRight, width));
  painter.setFont(small);
  painter.setPen(MavuColors::muted());
  painter.drawText(
      QRectF(inner.left(), top + boldMetrics.height(), inner.width(), smallMetrics.height()),
      Qt::AlignLeft | Qt::AlignVCenter,
      smallMetrics.elidedText(index.data(MavuMusicGroupModel::subtitleRole).toString(),
                              Qt::ElideRight, width));
  // Drawn after the cover and the texts so that nothing paints over the ring.
  paintFocus(painter, option, _view, card, kCardRadius);
}
