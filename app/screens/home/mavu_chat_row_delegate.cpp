/*
 * Measures and paints the rows of the chat list from the MavuChatListRow that the model hands out
 * under RowRole. sizeHint and paint must agree: the classic design adds a gap below each card in
 * the height, and paint takes it off again before drawing. Painting runs from background to focus
 * frame, avatar and text, with headings and failure rows returning early. Positions are worked out
 * as if the row ran left to right, then pass through MavuRowMirror before anything is drawn at
 * them.
 */
#include "screens/home/mavu_chat_row_delegate.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "screens/home/mavu_chat_list_model.h"
#include "services/notifications/mavu_notifications.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_kit.h"
#include "widgets/common/mavu_logo.h"
#include "widgets/common/mavu_row_mirror.h"

namespace {

// Height of the card alone; the classic gap comes on top.
constexpr int kRowHeight = 76;
constexpr int kClassicGap = 9;

// Blends a translucent colour onto an opaque one and returns an opaque result. With a at 0.24,
// each channel is 24% top and 76% bottom.
QColor over(const QColor& top, const QColor& bottom) {
  const qreal a = top.alphaF();
  return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a),
                          top.greenF() * a + bottom.greenF() * (1 - a),
                          top.blueF() * a + bottom.blueF() * (1 - a));
}

// Uses only the right edge and vertical centre of `right`. The minimum width equals the height of
// 22, so with corners of 11 a short count is a circle: text 6 px wide would need 18 and gets 22,
// text 20 px wide gets 32.
void paintPill(QPainter& painter, const MavuRowMirror& mirror, const QRectF& right, int count) {
  const QString text = mavuBadgeText(count);
  QFont font = mavuTheme().text.labelSmall.font();
  font.setWeight(QFont::Bold);
  const QFontMetricsF metrics(font);
  const qreal width = qMax<qreal>(22, metrics.horizontalAdvance(text) + 12);
  const QRectF logical(right.right() - width, right.center().y() - 11, width, 22);
  const QRectF pill = mirror.place(logical);
  // The end points are mirrored like the pill, so the gradient keeps its direction relative to the
  // row.
  QLinearGradient gradient(mirror.place(logical.topLeft()), mirror.place(logical.topRight()));
  gradient.setColorAt(0, MavuColors::primary());
  gradient.setColorAt(1, QColor(0xFF6D42D7));
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawRoundedRect(pill, 11, 11);
  painter.setPen(Qt::white);
  painter.setFont(font);
  painter.drawText(pill, Qt::AlignCenter, text);
}

}  // namespace

QSize MavuChatRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  Q_UNUSED(option)
  const auto* row = index.data(MavuChatListModel::RowRole).value<const MavuChatListRow*>();
  // A top-to-bottom list stretches every row to the viewport; a width of its
  // own would outlast the vertical scroll bar's arrival and scroll sideways.
  const int width = 0;
  // A missing row takes no height, matching paint, which draws nothing for it.
  if (!row) return {width, 0};
  switch (row->kind) {
    case MavuChatListRow::Kind::heading:
      return {width, 36};
    // Has no gap added, because paint leaves the height of failure rows as it is.
    case MavuChatListRow::Kind::failure:
      return {width, 68};
    case MavuChatListRow::Kind::service:
      return {width, 72 + (MavuColors::isSocial() ? 0 : kClassicGap)};
    // Conversation and person rows: 76 px, or 76 + 9 = 85 in the classic design.
    default:
      return {width, kRowHeight + (MavuColors::isSocial() ? 0 : kClassicGap)};
  }
}

// The largest avatar is 54 px across (classic design).
MavuChatRowDelegate::MavuChatRowDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(view), _pictures(view, 54) {}

void MavuChatRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  const auto* row = index.data(MavuChatListModel::RowRole).value<const MavuChatListRow*>();
  if (!row) return;
  QPainter& p = *painter;
  // Every return below this point needs its own restore(), or the painter's font, pen and
  // mirroring would leak into the next row.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const bool classic = !MavuColors::isSocial();
  const bool focused = option.state & QStyle::State_HasFocus;
  QRectF box = QRectF(option.rect).adjusted(classic ? 12 : 0, 0, classic ? -12 : 0, 0);
  const MavuTheme& theme = mavuTheme();
  const MavuRowMirror mirror(option);
  mirror.begin(p);

  if (row->kind == MavuChatListRow::Kind::heading) {
    QFont font = theme.text.titleSmall.font();
    font.setWeight(QFont::Bold);
    p.setFont(font);
    p.setPen(MavuColors::secondary());
    mirror.drawText(p, box.adjusted(16, 8, -16, 0), Qt::AlignLeft | Qt::AlignVCenter, row->name);
    p.restore();
    return;
  }
  // Takes back the gap sizeHint added, so 85 px become a 76 px card with 9 px of empty space
  // below. Everything centred on box afterwards is centred on the card.
  if (classic && row->kind != MavuChatListRow::Kind::failure)
    box.setHeight(box.height() - kClassicGap);

  // Background and border.
  const bool unread = row->unread > 0 && row->kind == MavuChatListRow::Kind::conversation;
  QColor fill = MavuColors::card();
  // Selection wins over unread, and unread over the plain fill. The first two are blended to
  // opaque colours, while a plain classic card stays translucent and lets the list's background
  // through.
  if (row->selected) {
    fill = over(mavuWithAlpha(MavuColors::primary(), 0.24), MavuColors::card());
  } else if (unread) {
    fill = over(mavuWithAlpha(MavuColors::primary(), MavuColors::isLight() ? 0.07 : 0.13),
                MavuColors::card());
  } else if (classic) {
    fill = mavuWithAlpha(fill, 0.72);
  }
  if (row->kind != MavuChatListRow::Kind::failure) {
    if (classic) {
      p.setPen(QPen(unread ? mavuWithAlpha(MavuColors::primary(), 0.42)
                           : mavuWithAlpha(MavuColors::outline(), 0.78),
                    1));
      p.setBrush(fill);
      // The half-pixel inset puts the 1 px outline on pixel centres, which keeps its straight
      // edges sharp and inside the box.
      p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 22, 22);
    } else {
      p.fillRect(box, fill);
      p.setPen(QPen(mavuWithAlpha(MavuColors::outline(), 0.7), 0.5));
      p.drawLine(box.bottomLeft(), box.bottomRight());
    }
  }
  // Drawn before the failure branch, so a focused failure row gets the frame although it has no
  // background. The brush is cleared because the card's fill would otherwise cover the row again.
  if (focused) {
    p.setPen(QPen(MavuColors::primary(), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(2, 2, -2, -2), classic ? 20 : 6, classic ? 20 : 6);
  }

  if (row->kind == MavuChatListRow::Kind::failure) {
    const QRectF icon(box.left() + 16, box.center().y() - 12, 24, 24);
    mavuPaintIcon(p, mirror.place(icon), QStringLiteral("warning_amber"), QColor(0xFFFFAB40));
    QFont title = theme.text.titleSmall.font();
    title.setWeight(QFont::Bold);
    p.setFont(title);
    p.setPen(MavuColors::text());
    // Text begins 52 px from the left and ends 58 px before the right edge, which leaves 18 px to
    // the refresh icon, 40 px from that edge.
    const QRectF text(icon.right() + 12, box.top() + 10, box.width() - 110, 20);
    mirror.drawText(p, text, Qt::AlignLeft | Qt::AlignVCenter, row->name);
    p.setFont(theme.text.bodySmall.font());
    p.setPen(MavuColors::muted());
    const QRectF detail(text.left(), text.bottom() + 2, text.width(), 32);
    // Elides for two lines at once: a width of 250 allows 480 px of text. The 20 px held back make
    // up for some of the space that word wrap loses at the end of the first line.
    const QString shown =
        QFontMetricsF(p.font()).elidedText(row->text, Qt::ElideRight, detail.width() * 2 - 20);
    mirror.drawText(p, detail, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, shown);
    mavuPaintIcon(p, mirror.place(QRectF(box.right() - 40, box.center().y() - 12, 24, 24)),
                  QStringLiteral("refresh"), MavuColors::secondary());
    p.restore();
    return;
  }

  // Avatar.
  const qreal radius = row->kind == MavuChatListRow::Kind::service ? 22 : (classic ? 27 : 25);
  // The diameter is 54 px in the classic design, 50 in the social one and 44 for the service tile;
  // 54 is also the size given to _pictures in the constructor.
  const QRectF logicalAvatar(box.left() + 14, box.center().y() - radius, radius * 2, radius * 2);
  const QRectF avatar = mirror.place(logicalAvatar);
  if (row->kind == MavuChatListRow::Kind::service) {
    MavuLogo::paint(p, avatar, MavuColors::card());
  } else {
    if (classic) {
      QLinearGradient ring(mirror.place(logicalAvatar.topLeft()),
                           mirror.place(logicalAvatar.bottomRight()));
      ring.setColorAt(0, unread ? MavuColors::secondary() : QColor(0xFF625B7D));
      ring.setColorAt(1, unread ? MavuColors::primary() : QColor(0xFF38344F));
      p.setPen(Qt::NoPen);
      p.setBrush(ring);
      // Drawn 2 px larger than the avatar and then covered by the disc below, so only a thin ring
      // remains visible.
      p.drawEllipse(avatar.adjusted(-2, -2, 2, 2));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(MavuColors::card2());
    p.drawEllipse(avatar);
    // A null image means there is no usable picture or it has not arrived yet; both cases show the
    // letter.
    const QImage picture =
        MavuAvatarPictures::usable(row->picture) ? _pictures.picture(row->picture) : QImage();
    if (!picture.isNull()) {
      QPainterPath circle;
      circle.addEllipse(avatar);
      // The inner save and restore confine the round clip to the picture; the check mark and
      // online dot reach outside the circle.
      p.save();
      p.setClipPath(circle);
      p.drawImage(avatar, picture);
      p.restore();
    } else {
      QFont letterFont = theme.text.titleLarge.font();
      letterFont.setWeight(QFont::Bold);
      p.setFont(letterFont);
      p.setPen(MavuColors::secondary());
      const QString letter = mavuFirstGrapheme(row->name).toUpper();
      p.drawText(avatar, Qt::AlignCenter, letter.isEmpty() ? QStringLiteral("M") : letter);
    }
    // Check mark and online dot share the same corner, so a selected row hides the dot.
    if (row->selected) {
      mavuPaintIcon(
          p, mirror.place(QRectF(logicalAvatar.right() - 16, logicalAvatar.bottom() - 16, 18, 18)),
          QStringLiteral("check_circle"), MavuColors::primary());
    } else if (row->online) {
      const QRectF dot =
          mirror.place(QRectF(logicalAvatar.right() - 13, logicalAvatar.bottom() - 13, 13, 13));
      // An outline in the card's colour sets the dot off from the picture.
      p.setPen(QPen(MavuColors::card(), 2));
      p.setBrush(QColor(0xFF44D7A0));
      p.drawEllipse(dot);
    }
  }

  // Text lines.
  const qreal left = logicalAvatar.right() + 14;
  const qreal right = box.right() - 16;
  QFont nameFont = theme.text.titleSmall.font();
  nameFont.setPointSizeF(11.6);
  nameFont.setWeight(unread ? QFont::ExtraBold : QFont::DemiBold);
  const QFontMetricsF nameMetrics(nameFont);
  QFont small = theme.text.bodySmall.font();
  // Stays 0 without a time label, which gives the name the full width.
  qreal clockWidth = 0;
  if (!row->clock.isEmpty()) {
    QFont clockFont = small;
    if (unread) clockFont.setWeight(QFont::Bold);
    p.setFont(clockFont);
    // Measured in the font it is drawn with, bold when unread. The extra 8 px fall on the left of
    // the right-aligned text and separate it from the name.
    clockWidth = QFontMetricsF(clockFont).horizontalAdvance(row->clock) + 8;
    p.setPen(unread ? MavuColors::secondary() : MavuColors::muted());
    mirror.drawText(p, QRectF(right - clockWidth, box.top() + 14, clockWidth, 22),
                    Qt::AlignRight | Qt::AlignVCenter, row->clock);
  }
  p.setFont(nameFont);
  p.setPen(MavuColors::text());
  const QRectF nameRect(left, box.top() + 14, right - left - clockWidth, 22);
  mirror.drawText(p, nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                  nameMetrics.elidedText(row->name, Qt::ElideRight, nameRect.width()));

  const QRectF line(left, nameRect.bottom() + 4, right - left, 22);
  qreal lineRight = line.right();
  const int count = row->unread;
  // Depends on the count alone, so a service tile can carry a pill too, although the unread
  // colours are kept for conversations.
  if (count > 0) {
    paintPill(p, mirror, line, count);
    // The pill is its text plus 12 px, so reserving 22 beyond the text leaves about 10 px free
    // before it.
    lineRight -=
        QFontMetricsF(theme.text.labelSmall.font()).horizontalAdvance(mavuBadgeText(count)) + 22;
  }
  QString previewText = row->preview.text;
  QString previewIcon = row->preview.icon;
  if (row->kind == MavuChatListRow::Kind::service) {
    previewText = row->text;
    previewIcon.clear();
    // The chevron and the pill both sit at the right edge, so the chevron appears only without a
    // count.
    if (count < 1) {
      mavuPaintIcon(p, mirror.place(QRectF(right - 22, box.center().y() - 11, 22, 22)),
                    QStringLiteral("chevron_right"), MavuColors::muted());
    }
  }
  qreal textLeft = line.left();
  const QColor iconColor = (!row->draft && !unread) ? MavuColors::muted() : MavuColors::secondary();
  if (!previewIcon.isEmpty()) {
    mavuPaintIcon(p, mirror.place(QRectF(textLeft, line.center().y() - 8, 16, 16)), previewIcon,
                  iconColor);
    // 16 px of icon and 4 px of space.
    textLeft += 20;
  }
  QFont previewFont = small;
  if (row->draft || unread) previewFont.setWeight(QFont::DemiBold);
  p.setFont(previewFont);
  // A draft's colour takes precedence over the unread one.
  p.setPen(row->draft ? MavuColors::secondary()
           : unread   ? MavuColors::text()
                      : MavuColors::muted());
  const QRectF previewRect(textLeft, line.top(), lineRight - textLeft - 6, line.height());
  mirror.drawText(
      p, previewRect, Qt::AlignLeft | Qt::AlignVCenter,
      QFontMetricsF(previewFont).elidedText(previewText, Qt::ElideRight, previewRect.width()));
  p.restore();
}
