/*
 * Paints the rows of the downloads list and turns mouse events on them into signals. Painting,
 * clicks and tooltips all take the button rectangles from buttons(), so what is drawn is exactly
 * what can be hit. The row's kind decides its height, its buttons and its content. Models are cast
 * to MavuDownloadsListModel without a check, so the delegate serves only views set directly on
 * such a model, with no proxy between. triggered() and longPressed() carry the row number and
 * leave the action to the receiver.
 */
#include "screens/media_cache/mavu_downloads_delegate.h"

#include <QtGui/QHelpEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QToolTip>

#include <cmath>

#include "screens/media_cache/mavu_cache_storage_card.h"
#include "screens/media_cache/mavu_cache_texts.h"
#include "screens/media_cache/mavu_downloads_screen_state.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_row_mirror.h"

namespace cache = mavu::cache;

namespace {

constexpr int kHeadingHeight = 36;
// Saved and active heights include the 4 above and below that card() takes off: a saved row of 80
// holds a card 72 high.
constexpr int kSavedHeight = 80;
constexpr int kActiveHeight = 84;
constexpr int kButton = 36;

QString kindIcon(const QString& kind) {
  const std::optional<MavuCacheCategory> category = mavuCategoryFromName(kind);
  // A kind that names no known category gets the plain file icon.
  return category ? mavuCategoryIcon(*category) : QStringLiteral("insert_drive_file");
}

// The part of a row its card covers. The insets of two neighbours add up to a gap of 8 between
// their cards.
QRect card(const QRect& rect) { return rect.adjusted(12, 4, -12, -4); }

// `box` is logical; `mirror` puts it on the row's side.
void drawText(QPainter* painter, const MavuRowMirror& mirror, const QRect& box, const QString& text,
              int pixels, bool bold, const QColor& color) {
  QFont font = painter->font();
  font.setPixelSize(pixels);
  font.setWeight(bold ? QFont::DemiBold : QFont::Normal);
  painter->setFont(font);
  painter->setPen(color);
  // Shortened with the same font it is drawn in, so a long title ends in an ellipsis within the
  // box.
  const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width());
  mirror.drawText(*painter, box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

}  // namespace

// Gives the row's buttons with rectangles already mirrored for the layout direction. They are laid
// out from the card's trailing edge inwards and each is put in front of the list, so first() is
// the one nearest the text. The two content painters rely on that to find where the text must end.
QList<MavuDownloadsDelegate::Button> MavuDownloadsDelegate::buttons(
    const MavuDownloadsRow& row, const QStyleOptionViewItem& option) {
  QList<Button> out;
  const MavuRowMirror mirror(option);
  const QRect box = card(option.rect);
  // An active row has its button near the top, clear of the progress bar; in a saved row it is
  // centred, (72 - 36) / 2 = 18 below the card's top.
  const int top =
      box.top() + (row.kind == MavuDownloadsRow::Kind::active ? 10 : (box.height() - kButton) / 2);
  int right = box.right() - 8;
  const auto add = [&](Action action, const QString& icon, const QString& tooltip) {
    // QRect::right() is the last pixel inside, hence the + 1. In a row 400 wide at x 0 the card
    // ends at 387, so the first button covers 344 to 379 and the second 304 to 339.
    out.prepend(Button{mirror.place(QRect(right - kButton + 1, top, kButton, kButton)), action,
                       icon, tooltip});
    right -= kButton + 4;
  };
  switch (row.kind) {
    case MavuDownloadsRow::Kind::heading:
      break;
    case MavuDownloadsRow::Kind::active:
      add(Action::cancel, QStringLiteral("close"),
          mavuCacheText(QStringLiteral("Отменить загрузку")));
      break;
    case MavuDownloadsRow::Kind::saved:
      // While selecting, the check box replaces the other buttons, so a click cannot delete or
      // open anything.
      if (row.selecting) {
        add(Action::toggle,
            row.selected ? QStringLiteral("check_box") : QStringLiteral("check_box_outline_blank"),
            row.saved.title);
        break;
      }
      add(Action::remove, QStringLiteral("delete_outline"),
          mavuCacheText(QStringLiteral("Удалить из загрузок")));
      // A file that cannot be opened keeps only the delete button.
      if (MavuDownloadsScreenState::isOpenable(row.saved)) {
        const bool photo = cache::isPhotoExtension(row.saved.extension);
        add(Action::open, photo ? QStringLiteral("open_in_new") : QStringLiteral("play_arrow"),
            mavuCacheText(photo ? QStringLiteral("Открыть фото")
                                : QStringLiteral("Воспроизвести")));
      }
      break;
  }
  return out;
}

QSize MavuDownloadsDelegate::sizeHint(const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  const auto* model = static_cast<const MavuDownloadsListModel*>(index.model());
  const MavuDownloadsRow& row = model->row(index.row());
  const int height = row.kind == MavuDownloadsRow::Kind::heading  ? kHeadingHeight
                     : row.kind == MavuDownloadsRow::Kind::active ? kActiveHeight
                                                                  : kSavedHeight;
  return QSize(option.rect.width(), height);
}

void MavuDownloadsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  const auto* model = static_cast<const MavuDownloadsListModel*>(index.model());
  const MavuDownloadsRow& row = model->row(index.row());
  // The view uses one painter for many rows, so both ways out of this method restore it.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const MavuRowMirror mirror(option);
  mirror.begin(*painter);
  if (row.kind == MavuDownloadsRow::Kind::heading) {
    drawText(painter, mirror, option.rect.adjusted(20, 8, -20, 0), row.heading, 12, true,
             MavuColors::secondary());
    painter->restore();
    return;
  }
  const QRect box = card(option.rect);
  // The selection mark is limited to saved rows, the only kind that offers a check box.
  const bool highlighted = row.kind == MavuDownloadsRow::Kind::saved && row.selected;
  painter->setPen(highlighted ? QPen(MavuColors::primary(), 1.5) : Qt::NoPen);
  painter->setBrush(highlighted ? MavuColors::card2() : MavuColors::card());
  painter->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
  // Drawn after the card's own outline, so a row that is both selected and focused shows the focus
  // ring on top.
  if (option.state & QStyle::State_HasFocus) {
    painter->setPen(QPen(MavuColors::primary(), 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(box).adjusted(1, 1, -1, -1), 16, 16);
  }
  if (row.kind == MavuDownloadsRow::Kind::active) {
    paintActive(painter, option, row);
  } else {
    paintSaved(painter, option, row);
  }
  for (const Button& button : buttons(row, option)) {
    const bool check = button.action == Action::toggle;
    // Leaves an icon of 22 within the 36 wide button; the whole button still takes clicks.
    mavuPaintIcon(*painter, QRectF(button.rect).adjusted(7, 7, -7, -7), button.icon,
                  check && row.selected ? MavuColors::primary() : mavuTheme().icon);
  }
  painter->restore();
}

void MavuDownloadsDelegate::paintActive(QPainter* painter, const QStyleOptionViewItem& option,
                                        const MavuDownloadsRow& row) const {
  const MavuRowMirror mirror(option);
  const QRect box = card(option.rect);
  const QList<Button> trailing = buttons(row, option);
  // The button's rectangle is already mirrored, so placing it once more brings it back to logical
  // coordinates, in which the text boxes are laid out. In the 400 wide row the button starts at
  // 344 and the text ends at 336.
  const int textRight =
      (trailing.isEmpty() ? box.right() : mirror.place(trailing.first().rect).left()) - 8;
  mavuPaintIcon(*painter, mirror.place(QRectF(box.left() + 14, box.top() + 14, 26, 26)),
                kindIcon(row.active.kind), MavuColors::secondary());
  const int left = box.left() + 54;
  drawText(painter, mirror, QRect(left, box.top() + 8, textRight - left, 20), row.active.title, 15,
           true, MavuColors::text());
  drawText(painter, mirror, QRect(left, box.top() + 28, textRight - left, 18), row.active.subtitle,
           12, false, MavuColors::muted());
  const QString status =
      row.active.progress
          ? QStringLiteral("%1%").arg(static_cast<int>(std::lround(*row.active.progress * 100)))
          : mavuCacheText(QStringLiteral("Подключение…"));
  drawText(painter, mirror, QRect(left, box.top() + 46, textRight - left, 18), status, 12, false,
           MavuColors::secondary());
  // The bar may run beneath the button: that ends 46 below the card's top, while the bar starts 63
  // below it.
  const QRectF track(left, box.bottom() - 12, box.right() - 14 - left, 4);
  painter->setPen(Qt::NoPen);
  painter->setBrush(MavuColors::card2());
  painter->drawRoundedRect(mirror.place(track), 2, 2);
  painter->setBrush(MavuColors::secondary());
  if (row.active.progress) {
    QRectF fill = track;
    // Clamped so that a progress beyond 1 does not draw past the track.
    fill.setWidth(track.width() * std::clamp(*row.active.progress, 0.0, 1.0));
    painter->drawRoundedRect(mirror.place(fill), 2, 2);
  } else {
    // Indeterminate: a still segment; the percent replaces it once known.
    painter->drawRoundedRect(mirror.place(QRectF(track.left(), track.top(), track.width() / 4, 4)),
                             2, 2);
  }
}

void MavuDownloadsDelegate::paintSaved(QPainter* painter, const QStyleOptionViewItem& option,
                                       const MavuDownloadsRow& row) const {
  const MavuRowMirror mirror(option);
  const QRect box = card(option.rect);
  const QList<Button> trailing = buttons(row, option);
  const int textRight =
      (trailing.isEmpty() ? box.right() : mirror.place(trailing.first().rect).left()) - 8;
  // The extension comes before the kind, so a photo gets its own icon whichever category it was
  // saved under.
  const QString icon = cache::isPhotoExtension(row.saved.extension) ? QStringLiteral("photo")
                                                                    : kindIcon(row.saved.kind);
  mavuPaintIcon(
      *painter,
      mirror.place(QRectF(box.left() + 14, box.top() + (box.height() - 26) / 2.0, 26, 26)), icon,
      MavuColors::secondary());
  const int left = box.left() + 54;
  int y = box.top() + 8;
  drawText(painter, mirror, QRect(left, y, textRight - left, 20), row.saved.title, 15, true,
           MavuColors::text());
  y += 21;
  // Without a subtitle the last line moves up into its place: it starts 29 below the card's top
  // instead of 47.
  if (!row.saved.subtitle.isEmpty()) {
    drawText(painter, mirror, QRect(left, y, textRight - left, 18), row.saved.subtitle, 12, false,
             MavuColors::muted());
    y += 18;
  }
  const std::optional<MavuCacheCategory> category = mavuCategoryFromName(row.saved.kind);
  // An automatically cached file is marked as such whatever its category. Otherwise the category's
  // label is used, or the raw kind when it names no category.
  const QString origin = row.saved.automatic ? mavuCacheText(QStringLiteral("Автокэш"))
                         : category          ? mavuCacheText(mavuCategoryLabel(*category))
                                             : row.saved.kind;
  const QString meta = QStringList{cache::storageSize(row.saved.size),
                                   MavuDownloadsScreenState::dateText(row.saved.savedAt,
                                                                      QDateTime::currentDateTime()),
                                   origin}
                           .join(QStringLiteral(" · "));
  drawText(painter, mirror, QRect(left, y, textRight - left, 18), meta, 12, false,
           MavuColors::muted());
}

bool MavuDownloadsDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                        const QStyleOptionViewItem& option,
                                        const QModelIndex& index) {
  const auto* rows = static_cast<const MavuDownloadsListModel*>(model);
  if (!index.isValid()) return false;
  const MavuDownloadsRow& row = rows->row(index.row());
  if (row.kind == MavuDownloadsRow::Kind::heading) return false;
  if (event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Tested before the buttons, so a right click on one of them still counts for the whole row.
    if (mouse->button() == Qt::RightButton && row.kind == MavuDownloadsRow::Kind::saved) {
      Q_EMIT longPressed(index.row());
      return true;
    }
    if (mouse->button() != Qt::LeftButton) return false;
    for (const Button& button : buttons(row, option)) {
      if (button.rect.contains(mouse->position().toPoint())) {
        // Nothing reads the row after the signal, since a receiver may change the list while
        // handling it.
        Q_EMIT triggered(index.row(), button.action);
        return true;
      }
    }
    if (row.kind == MavuDownloadsRow::Kind::saved) {
      // A click beside the buttons acts on the row itself. It asks to open even a row that has no
      // open button, so the receiver has to expect files that cannot be opened. Active rows react
      // only on their button.
      Q_EMIT triggered(index.row(), row.selecting ? Action::toggle : Action::open);
      return true;
    }
  }
  return false;
}

bool MavuDownloadsDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                      const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
  if (event->type() == QEvent::ToolTip && index.isValid()) {
    const auto* rows = static_cast<const MavuDownloadsListModel*>(index.model());
    // Headings have no buttons, so they fall through to the standard help below, as does a point
    // beside the buttons.
    for (const Button& button : buttons(rows->row(index.row()), option)) {
      if (button.rect.contains(event->pos())) {
        QToolTip::showText(event->globalPos(), button.tooltip, view);
        return true;
      }
    }
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}
