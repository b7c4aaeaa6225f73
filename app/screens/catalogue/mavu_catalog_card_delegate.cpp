/*
 * Paints catalogue cards for an item view and turns a left release on the bookmark into a signal.
 * Painting and hit testing both trim kGap from the bottom of the item's rectangle and both ask
 * bookmarkRect, so the drawn icon and the clickable square stay together. Covers are requested the
 * first time a card is painted and kept per URL in _covers; when a picture arrives the viewport is
 * repainted and the same path finds it there.
 */
#include "screens/catalogue/mavu_catalog_card_delegate.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractItemView>

#include "screens/catalogue/mavu_catalog_controls.h"
#include "screens/catalogue/mavu_catalog_list_model.h"
#include "services/appearance/mavu_image_loader.h"
#include "services/catalogue/mavu_catalog_data.h"
#include "services/catalogue/mavu_catalog_list_state.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_row_mirror.h"

using namespace mavu::catalogue;

namespace {
constexpr int kCoverHeight = 116;
}

MavuCatalogCardDelegate::MavuCatalogCardDelegate(QAbstractItemView* view, bool communities)
    : QStyledItemDelegate(view), _view(view), _communities(communities) {}

// The gaps between columns come off first and the rest is split evenly, rounded down: with three
// columns, 1000 pixels give (1000 - 24) / 3 = 325. The floor of 1 keeps a very narrow view from
// asking for an empty or negative width.
int MavuCatalogCardDelegate::cardWidth(int width) {
  const int columns = MavuCatalogListState::columnsForWidth(width);
  return std::max(1, (width - (columns - 1) * kGap) / columns);
}

QRect MavuCatalogCardDelegate::bookmarkRect(const QRect& card, Qt::LayoutDirection direction) {
  return MavuRowMirror(direction, QRectF(card))
      .place(QRect(card.right() - 44, card.top() + kCoverHeight + 8, 40, 40));
}

// The height includes the kGap under the card, which paint and editorEvent take off again, so the
// visible card is 252 - 12 = 240 high.
QSize MavuCatalogCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return {cardWidth(_view->viewport()->width() - 1), kCardHeight};
}

// An absent key means never asked; a null image means loading or failed. Both give nullptr, so the
// fallback is drawn, and a failed cover is not asked for again. The pointer leads into the hash
// and must be used before the next insert.
const QImage* MavuCatalogCardDelegate::cover(const QUrl& url) const {
  const QString key = url.toString();
  const auto found = _covers.constFind(key);
  if (found != _covers.constEnd()) return found->isNull() ? nullptr : &*found;
  // The empty entry has to go in before the request: it stops repaints from asking again, and
  // inserted later it could overwrite a picture already delivered.
  _covers.insert(key, QImage());
  QPointer<QAbstractItemView> view(_view);
  mavuPreviewImage(_view, url, 480, _view->devicePixelRatioF(),
                   [this, key, view](const QImage& picture) {
                     // The guard watches only the view, so the delegate has to live as long as it
                     // does.
                     if (!view) return;
                     _covers.insert(key, picture);
                     view->viewport()->update();
                   });
  return nullptr;
}

void MavuCatalogCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  const auto entry = index.data(MavuCatalogListModel::EntryRole).value<MavuCatalogEntry>();
  const bool saved = index.data(MavuCatalogListModel::SavedRole).toBool();
  const QRect card = option.rect.adjusted(0, 0, 0, -kGap);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const MavuRowMirror mirror(option.direction, QRectF(card));
  mirror.begin(*painter);
  QPainterPath shape;
  shape.addRoundedRect(card, 18, 18);
  painter->fillPath(shape, kCardBackground);
  painter->setClipPath(shape);
  const QRect band(card.left(), card.top(), card.width(), kCoverHeight);
  const std::optional<QUrl>& image = entry.cover;
  const QImage* picture = image ? cover(*image) : nullptr;
  if (picture) {
    paintFilled(*painter, band, *picture);
  } else {
    paintCoverFallback(*painter, band, QString());
  }
  QLinearGradient shade(band.topLeft(), band.bottomLeft());
  shade.setColorAt(0.6, QColor(0, 0, 0, 0));
  shade.setColorAt(1, QColor(0, 0, 0, 90));
  painter->fillRect(band, shade);
  painter->setClipping(false);

  // The avatar's letter over the band's lower edge (the picture is the
  // avatar control's on the entry page).
  const QString& title = entry.title;
  const QRectF avatar = mirror.place(QRectF(card.left() + 14, band.bottom() - 27, 54, 54));
  painter->setPen(QPen(kCardBackground, 3));
  painter->setBrush(kAccent);
  painter->drawEllipse(avatar);
  QFont font = option.font;
  font.setPixelSize(22);
  font.setBold(true);
  painter->setFont(font);
  painter->setPen(Qt::white);
  painter->drawText(avatar, Qt::AlignCenter, title.left(1).toUpper());

  const int left = card.left() + 14;
  const int textWidth = card.width() - 28 - 44;
  // Counted from the card's top, the avatar ends at 115 - 27 + 54 = 142, the title starts at 149,
  // the audience line at 173 and the description at 195; its two lines of 17 end at 229, inside
  // the 240.
  int y = band.bottom() + 34;
  font.setPixelSize(16);
  font.setWeight(QFont::ExtraBold);
  painter->setFont(font);
  const bool verified = entry.verified;
  const int titleRoom = textWidth - (verified ? 22 : 0);
  const QString shownTitle = painter->fontMetrics().elidedText(title, Qt::ElideRight, titleRoom);
  mirror.drawText(*painter, QRect(left, y, titleRoom, 22), Qt::AlignLeft | Qt::AlignVCenter,
                  shownTitle);
  if (verified) {
    // Measured on the elided title while its font is still set, so the mark follows the text
    // actually shown; the 4 and the icon's 18 are the 22 held back in titleRoom.
    const int after = left + painter->fontMetrics().horizontalAdvance(shownTitle) + 4;
    mavuPaintIcon(*painter, mirror.place(QRectF(after, y + 2, 18, 18)),
                  QStringLiteral("verified_rounded"), kVerified);
  }
  y += 24;
  font.setPixelSize(12);
  font.setWeight(QFont::Normal);
  painter->setFont(font);
  painter->setPen(kMutedText);
  mirror.drawText(*painter, QRect(left, y, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                  MavuCatalogData::countLabel(entry.count, _communities));
  y += 22;
  const QString& description = entry.description;
  const QString line = description.isEmpty() ? entry.category : description;
  if (!line.isEmpty()) {
    painter->setPen(QColor::fromRgba(0xFFE7E1F3));
    const int lines = description.isEmpty() ? 1 : 2;
    const QRect area(left, y, card.width() - 28, lines * 17);
    QString shown = line;
    if (lines == 1) shown = painter->fontMetrics().elidedText(line, Qt::ElideRight, area.width());
    mirror.drawText(*painter, area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown);
  }
  // bookmarkRect has already mirrored the square, so it must not go through mirror again; the
  // inset leaves a 24 pixel icon in a 40 pixel target.
  mavuPaintIcon(*painter, bookmarkRect(card, option.direction).adjusted(8, 8, -8, -8),
                saved ? QStringLiteral("bookmark") : QStringLiteral("bookmark_border"),
                saved ? kVerified : kMutedText);
  // The keyboard focus ring of the current card.
  if ((option.state & QStyle::State_HasFocus) && _view->hasFocus()) {
    painter->setPen(QPen(kAccent, 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), 18, 18);
  }
  painter->restore();
}

bool MavuCatalogCardDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                          const QStyleOptionViewItem& option,
                                          const QModelIndex& index) {
  if (event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton &&
        bookmarkRect(option.rect.adjusted(0, 0, 0, -kGap), option.direction)
            .contains(mouse->position().toPoint())) {
      Q_EMIT bookmarkClicked(index);
      return true;
    }
  }
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}
