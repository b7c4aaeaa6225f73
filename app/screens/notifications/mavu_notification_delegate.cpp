/*
 * Draws a notification row by hand from the `MavuNotificationRow` the model hands over. `paint`
 * works from the outside in: card, focus ring, leading picture, trailing marks, then the text
 * column in the space left between them. Positions are computed in left-to-right coordinates and
 * pass through `MavuRowMirror` when drawn, so new elements should do the same. The name and detail
 * run down from the top, while the action line is anchored to the bottom.
 */
#include "screens/notifications/mavu_notification_delegate.h"

#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include "screens/notifications/mavu_notification_list_model.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_avatar.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_row_mirror.h"
#include "widgets/common/mavu_verified_badge.h"

namespace {

// `top` laid over an opaque `bottom` at `opacity`.
QColor blended(const QColor& top, qreal opacity, const QColor& bottom) {
  // Mixes each channel in proportion and returns an opaque colour. At opacity 0.09, a channel of 0
  // over 1 gives 0.91.
  return QColor::fromRgbF(top.redF() * opacity + bottom.redF() * (1 - opacity),
                          top.greenF() * opacity + bottom.greenF() * (1 - opacity),
                          top.blueF() * opacity + bottom.blueF() * (1 - opacity));
}

// At most `lines` lines of `text` in `rect`, the last one elided.
void drawLines(QPainter& p, const MavuRowMirror& mirror, const QRectF& rect, const QString& text,
               int lines) {
  // QTextLayout is used here just to find the line breaks; the drawing goes through the mirror.
  // Only the left, top and width of `rect` matter, so its height may be zero.
  const QFontMetricsF metrics(p.font());
  QTextLayout layout(text, p.font());
  layout.beginLayout();
  qreal y = rect.top();
  for (int n = 0; n < lines; ++n) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(rect.width());
    // True on the last permitted line when text remains after it. The whole remainder is then
    // elided, not just the wrapped piece, which is what makes the ellipsis appear. With two lines
    // allowed this can happen only at `n == 1`.
    const bool last = n == lines - 1 && line.textStart() + line.textLength() < text.size();
    const QString part =
        last ? metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, rect.width())
             : text.mid(line.textStart(), line.textLength()).trimmed();
    mirror.drawText(p, QPointF(rect.left(), y + metrics.ascent()), part);
    y += metrics.lineSpacing();
  }
  layout.endLayout();
}

// The badges after the name, as `MavuAccountName` sets them in a tile.
constexpr qreal kBadgeSize = 13;
constexpr qreal kBadgeGap = 4;

}  // namespace

MavuNotificationDelegate::MavuNotificationDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(view), _pictures(view, 42) {}

QSize MavuNotificationDelegate::sizeHint(const QStyleOptionViewItem& option,
                                         const QModelIndex&) const {
  // The height does not depend on the row, which the list's uniform item sizes rely on.
  return {option.rect.width(), kHeight};
}

void MavuNotificationDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  const auto* row =
      index.data(MavuNotificationListModel::RowRole).value<const MavuNotificationRow*>();
  if (!row) return;
  QPainter& p = *painter;
  // Comes after the null check, so no return lies between this and `restore()`.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const MavuTheme& theme = mavuTheme();
  const MavuRowMirror mirror(option);
  mirror.begin(p);
  // Leaves at least 12 pixels on each side and centres the card once it reaches its limit. A 400
  // pixel row gives a 376 pixel card at 12; a 1000 pixel row gives 760 at 120.
  const qreal width = qMin<qreal>(option.rect.width() - 24, kMaxWidth);
  const QRectF box(option.rect.left() + (option.rect.width() - width) / 2, option.rect.top() + 5,
                   width, option.rect.height() - 10);

  const QColor card = MavuColors::card();
  p.setPen(Qt::NoPen);
  p.setBrush(row->unread ? blended(MavuColors::primary(), 0.09, card) : card);
  p.drawRoundedRect(box, 16, 16);
  if (option.state & QStyle::State_HasFocus) {
    p.setPen(QPen(MavuColors::primary(), 2));
    p.setBrush(Qt::NoBrush);
    // The ring lies inside the card: inset by 2 with a 2 pixel pen, it covers 1 to 3 pixels from
    // the edge. The radius shrinks by the same 2 to stay parallel.
    p.drawRoundedRect(box.adjusted(2, 2, -2, -2), 14, 14);
  }

  // Leading: the actor's avatar with the kind icon in a badge, else the
  // kind icon in a circle.
  const QRectF logicalCircle(box.left() + 14, box.center().y() - 21, 42, 42);
  // `logicalCircle` stays unmirrored because the badge and the text column are measured from it.
  // Measuring from `circle` would mirror them twice.
  const QRectF circle = mirror.place(logicalCircle);
  p.setPen(Qt::NoPen);
  if (row->hasPerson) {
    MavuAvatar::paint(p, circle, row->personName, MavuAvatarPictures::usable(row->picture),
                      _pictures.picture(row->picture), option.font);
    // Starts 14 pixels inside the circle's corner and is 20 wide, so it sticks out by 6. The icon
    // inside gets 13 pixels after the insets.
    const QRectF badge =
        mirror.place(QRectF(logicalCircle.right() - 14, logicalCircle.bottom() - 14, 20, 20));
    p.setBrush(card);
    p.drawEllipse(badge);
    mavuPaintIcon(p, badge.adjusted(3.5, 3.5, -3.5, -3.5), row->icon, MavuColors::primary());
  } else {
    p.setBrush(mavuWithOpacity(MavuColors::primary(), 0.12));
    p.drawEllipse(circle);
    mavuPaintIcon(p, circle.adjusted(10.5, 10.5, -10.5, -10.5), row->icon, MavuColors::secondary());
  }

  // Trailing unread dot and chevron.
  const QRectF chevron(box.right() - 36, box.center().y() - 12, 24, 24);
  mavuPaintIcon(p, mirror.place(chevron), QStringLiteral("chevron_right"), MavuColors::muted());
  if (row->unread) {
    p.setPen(Qt::NoPen);
    p.setBrush(MavuColors::primary());
    // The dot ends 4 pixels before the chevron.
    p.drawEllipse(mirror.place(QRectF(chevron.left() - 11, box.center().y() - 3.5, 7, 7)));
  }

  const qreal left = logicalCircle.right() + 12;
  // For a 376 pixel card starting at 0, the text runs from 68 to 324, a width of 256. The dot
  // begins at 329, so the two never touch.
  const qreal textWidth = chevron.left() - 16 - left;
  QFont name = theme.text.titleSmall.font();
  name.setWeight(row->unread ? QFont::ExtraBold : QFont::DemiBold);
  p.setFont(name);
  p.setPen(MavuColors::text());
  const QFontMetricsF nameMetrics(name);
  qreal y = box.top() + 12;
  // The name gives way to its badges, which always stay whole.
  const qreal badgesWidth = row->badges.size() * (kBadgeSize + kBadgeGap);
  // Two badges reserve 34 pixels, leaving 222 of a 256 pixel column for the name. The clamp keeps
  // the width from going negative when badges outgrow the column.
  const QString shown =
      nameMetrics.elidedText(row->who, Qt::ElideRight, qMax<qreal>(0, textWidth - badgesWidth));
  mirror.drawText(p, QPointF(left, y + nameMetrics.ascent()), shown);
  // Measured from the elided name, so badges follow the visible text directly.
  qreal badgeLeft = left + nameMetrics.horizontalAdvance(shown);
  const qreal badgeTop = y + (nameMetrics.height() - kBadgeSize) / 2;
  for (const QString& kind : row->badges) {
    badgeLeft += kBadgeGap;
    MavuVerifiedBadge::paint(p, mirror.place(QRectF(badgeLeft, badgeTop, kBadgeSize, kBadgeSize)),
                             kind, name);
    badgeLeft += kBadgeSize;
  }
  y += nameMetrics.lineSpacing() + 2;

  if (!row->detail.isEmpty()) {
    p.setFont(theme.text.bodySmall.font());
    p.setPen(MavuColors::muted());
    drawLines(p, mirror, QRectF(left, y, textWidth, 0), row->detail, 2);
  }

  QFont small = theme.text.labelSmall.font();
  small.setPixelSize(12);
  small.setWeight(QFont::DemiBold);
  p.setFont(small);
  const QFontMetricsF smallMetrics(small);
  // Counted up from the card's bottom, so the action line stays put whether the detail takes two
  // lines, one or none.
  const qreal base = box.bottom() - 10 - smallMetrics.descent();
  p.setPen(MavuColors::primary());
  mirror.drawText(p, QPointF(left, base), row->action);
  if (!row->time.isEmpty()) {
    small.setWeight(QFont::Normal);
    p.setFont(small);
    p.setPen(MavuColors::muted());
    // `smallMetrics` was built from the heavier font before the weight changed, so it matches the
    // action as drawn. Rebuilding it after the change would misplace the time.
    mirror.drawText(p, QPointF(left + smallMetrics.horizontalAdvance(row->action) + 12, base),
                    row->time);
  }
  p.restore();
}
