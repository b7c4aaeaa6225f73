/*
 * Measures and draws one message bubble per list row, from the row struct that the model hands
 * over through `RowRole`. `sizeHint` and `paint` both go through `bubbleWidth` and `layOut`, so
 * the height reserved for a row is the height drawn. Nothing is kept between calls: each one
 * measures the text anew with the current theme's fonts. Places are worked out left to right first
 * and then turned over by the row mirror where the row needs it.
 */
#include "screens/notifications/mavu_system_message_delegate.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "screens/notifications/mavu_system_message_model.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_row_mirror.h"

namespace {

constexpr qreal kRightMargin = 24;
constexpr qreal kBottomMargin = 10;
constexpr qreal kPadH = 14;
constexpr qreal kPadV = 10;
constexpr qreal kGap = 4;
constexpr qreal kChevron = 18;

// Where each part of a bubble goes, for a bubble of `width`.
struct Bubble {
  QFont title, body, meta, action;
  qreal titleHeight = 0, bodyHeight = 0, metaHeight = 0, actionHeight = 0;
  qreal height = 0;
};

// The box is a million units tall so that only the width limits the text and the whole wrapped
// height comes back. Empty text gives 0, which `layOut` and `paint` read as "no such block".
qreal wrappedHeight(const QFont& font, qreal width, const QString& text) {
  if (text.isEmpty()) return 0;
  return QFontMetricsF(font)
      .boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text)
      .height();
}

// The title and the action line are counted in any case, the body and the meta only when they have
// a height, each with one gap. With heights of 20, 40, 16 and 20 for title, body, meta and action,
// the sum is 20 + 20 + 20 + 4 = 64, then 108 with the body and 128 with the meta. `paint` steps
// down by the same amounts, so a change here must be made there too.
Bubble layOut(const MavuSystemMessageRow& row, qreal width) {
  const MavuTheme& theme = mavuTheme();
  Bubble bubble;
  bubble.title = theme.text.titleSmall.font();
  bubble.title.setWeight(QFont::ExtraBold);
  bubble.body = theme.text.bodyMedium.font();
  bubble.meta = theme.text.bodySmall.font();
  bubble.action = theme.text.labelLarge.font();
  const qreal inner = width - 2 * kPadH;
  bubble.titleHeight = wrappedHeight(bubble.title, inner, row.title);
  bubble.bodyHeight = wrappedHeight(bubble.body, inner, row.body);
  bubble.metaHeight = row.meta.isEmpty() ? 0 : QFontMetricsF(bubble.meta).height();
  // The chevron stands on the action line, so the line is at least as tall as the icon even with a
  // small font.
  bubble.actionHeight = qMax<qreal>(QFontMetricsF(bubble.action).height(), kChevron);
  bubble.height = 2 * kPadV + bubble.titleHeight + bubble.actionHeight + kGap;
  if (bubble.bodyHeight > 0) bubble.height += bubble.bodyHeight + kGap;
  if (bubble.metaHeight > 0) bubble.height += bubble.metaHeight + kGap;
  return bubble;
}

// In a row 1000 wide the column is 680 and the bubble 680 - 24 - 12 = 644. `paint` starts it 12
// inside the centred column, at 172, so it ends at 816, 24 short of the column's edge at 840.
qreal bubbleWidth(const QStyleOptionViewItem& option) {
  return qMin<qreal>(option.rect.width(), MavuSystemMessageDelegate::kMaxWidth) - kRightMargin - 12;
}

// Corner radii 6 at the top left and 18 elsewhere.
QPainterPath bubbleShape(const QRectF& box) {
  constexpr qreal small = 6;
  constexpr qreal big = 18;
  QPainterPath path;
  // The outline runs clockwise from just after the small corner. Qt counts angles
  // counter-clockwise, hence the sweeps of -90.
  path.moveTo(box.left() + small, box.top());
  path.lineTo(box.right() - big, box.top());
  path.arcTo(QRectF(box.right() - 2 * big, box.top(), 2 * big, 2 * big), 90, -90);
  path.lineTo(box.right(), box.bottom() - big);
  path.arcTo(QRectF(box.right() - 2 * big, box.bottom() - 2 * big, 2 * big, 2 * big), 0, -90);
  path.lineTo(box.left() + big, box.bottom());
  path.arcTo(QRectF(box.left(), box.bottom() - 2 * big, 2 * big, 2 * big), 270, -90);
  path.lineTo(box.left(), box.top() + small);
  path.arcTo(QRectF(box.left(), box.top(), 2 * small, 2 * small), 180, -90);
  path.closeSubpath();
  return path;
}

}  // namespace

QSize MavuSystemMessageDelegate::sizeHint(const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
  const auto* row =
      index.data(MavuSystemMessageModel::RowRole).value<const MavuSystemMessageRow*>();
  if (!row) return {};
  // Rounded up because a `QSize` holds whole numbers; rounding down could cut the last pixel. The
  // bottom margin is left unpainted and forms the space between bubbles.
  return {option.rect.width(), qCeil(layOut(*row, bubbleWidth(option)).height + kBottomMargin)};
}

void MavuSystemMessageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  const auto* row =
      index.data(MavuSystemMessageModel::RowRole).value<const MavuSystemMessageRow*>();
  if (!row) return;
  QPainter& p = *painter;
  // The view uses one painter for many rows, so the clip, pen and font set below must be undone by
  // `restore`.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const MavuColorScheme& scheme = mavuTheme().scheme;
  const qreal width = bubbleWidth(option);
  const Bubble bubble = layOut(*row, width);
  const qreal column = qMin<qreal>(option.rect.width(), kMaxWidth);
  const qreal left = option.rect.left() + (option.rect.width() - column) / 2 + 12;
  const MavuRowMirror mirror(option);
  mirror.begin(p);
  const QRectF logicalBox(left, option.rect.top(), width, bubble.height);
  const QRectF box = mirror.place(logicalBox);
  // The sharp corner stays on the sender's side, the row's start.
  const auto shapeOf = [&](const QRectF& area) {
    const QPainterPath path = bubbleShape(area);
    if (!mirror.rightToLeft()) return path;
    // Maps x to left + right - x, which flips the shape inside its own box: with edges at 10 and
    // 110, 10 becomes 110 and the box stays where it is.
    return QTransform(-1, 0, 0, 1, area.left() + area.right(), 0).map(path);
  };
  // The half-pixel inset puts a pen of width 1 onto whole pixels, so the outline stays crisp.
  const QPainterPath shape = shapeOf(box.adjusted(0.5, 0.5, -0.5, -0.5));
  p.fillPath(shape, scheme.surface);
  p.setPen(
      QPen(row->isNew ? mavuWithOpacity(MavuColors::primary(), 0.44) : scheme.outlineVariant, 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shape);
  if (option.state & QStyle::State_HasFocus) {
    p.setPen(QPen(MavuColors::primary(), 2));
    p.drawPath(shapeOf(box.adjusted(2, 2, -2, -2)));
  }
  // Set after the outlines, since clipping to the same path would cut away the outer half of their
  // strokes.
  p.setClipPath(shape);

  const qreal inner = width - 2 * kPadH;
  qreal y = box.top() + kPadV;
  const auto block = [&](const QFont& font, const QColor& color, const QString& text,
                         qreal height) {
    p.setFont(font);
    p.setPen(color);
    p.drawText(QRectF(box.left() + kPadH, y, inner, height), Qt::TextWordWrap, text);
    y += height + kGap;
  };
  // Drawn without a check, as `layOut` counts the title's gap even when the title is empty.
  block(bubble.title, MavuColors::text(), row->title, bubble.titleHeight);
  if (bubble.bodyHeight > 0) block(bubble.body, MavuColors::text(), row->body, bubble.bodyHeight);
  if (bubble.metaHeight > 0) block(bubble.meta, MavuColors::muted(), row->meta, bubble.metaHeight);

  p.setFont(bubble.action);
  p.setPen(MavuColors::primary());
  const QFontMetricsF metrics(bubble.action);
  const qreal labelWidth = metrics.horizontalAdvance(row->action);
  // Built from the unmirrored box, unlike the blocks above, because the mirror itself places the
  // label and the chevron.
  const QRectF label(logicalBox.left() + kPadH, y, labelWidth, bubble.actionHeight);
  mirror.drawText(p, label, Qt::AlignVCenter | Qt::AlignLeft, row->action);
  mavuPaintIcon(p,
                mirror.place(QRectF(label.right() + 2, label.center().y() - kChevron / 2, kChevron,
                                    kChevron)),
                QStringLiteral("chevron_right"), MavuColors::primary());
  p.restore();
}
