#include "screens/messenger/chat_message_delegate.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextOption>

#include "screens/messenger/chat_message_list_model.h"
#include "theme/mavu_colors.h"

int ChatMessageDelegate::textWidth(const QStyleOptionViewItem& option) const {
  const int available = int(option.rect.width() * kMaxWidthShare) - 2 * kPadding;
  return std::max(available, 40);
}

const ChatMessageDelegate::Laid& ChatMessageDelegate::laid(const QStyleOptionViewItem& option,
                                                           const QModelIndex& index) const {
  const QString text = index.data(Qt::DisplayRole).toString();
  const int width = textWidth(option);
  const QString key = index.data(ChatMessageListModel::KeyRole).toString() + QLatin1Char('@') +
                      QString::number(width) + QLatin1Char('@') + option.font.key();
  auto found = _cache.find(key);
  if (found != _cache.end() && found->text == text) return *found;

  // Widths change on resize; the old widths' layouts are not kept.
  if (_cache.size() > kCacheLimit) _cache.clear();
  auto layout = std::make_shared<QTextLayout>(text, option.font);
  QTextOption textOption;
  textOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  textOption.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  layout->setTextOption(textOption);
  layout->setCacheEnabled(true);
  qreal height = 0;
  qreal widest = 0;
  layout->beginLayout();
  for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, height));
    height += line.height();
    widest = std::max(widest, line.naturalTextWidth());
  }
  layout->endLayout();
  return *_cache.insert(key, Laid{layout, text, QSizeF(widest, height)});
}

QRect ChatMessageDelegate::bubbleRect(const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  const Laid& text = laid(option, index);
  const QFontMetrics metrics(option.font);
  const QString time = index.data(ChatMessageListModel::TimeRole).toString();
  const int inner = std::max(int(std::ceil(text.size.width())),
                             time.isEmpty() ? 0 : metrics.horizontalAdvance(time));
  const int width = inner + 2 * kPadding;
  const int height = int(std::ceil(text.size.height())) + 2 * kPadding +
                     (time.isEmpty() ? 0 : kGap + metrics.height());
  const bool mine = index.data(ChatMessageListModel::MineRole).toBool();
  const int x = mine ? option.rect.right() - kMargin - width + 1 : option.rect.left() + kMargin;
  return QRect(x, option.rect.top() + kMargin / 2, width, height);
}

QSize ChatMessageDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  return QSize(option.rect.width(), bubbleRect(option, index).height() + kMargin);
}

void ChatMessageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  const bool mine = index.data(ChatMessageListModel::MineRole).toBool();
  const QRect bubble = bubbleRect(option, index);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(bubble, 14, 14);
  painter->fillPath(path, mine ? MavuColors::primary() : MavuColors::card());
  if (option.state & QStyle::State_HasFocus) {
    painter->setPen(QPen(MavuColors::secondary(), 2));
    painter->drawPath(path);
  }
  const QColor ink = mine ? QColor(Qt::white) : MavuColors::text();
  painter->setPen(ink);
  laid(option, index).layout->draw(painter, bubble.topLeft() + QPoint(kPadding, kPadding));
  const QString time = index.data(ChatMessageListModel::TimeRole).toString();
  if (!time.isEmpty()) {
    QColor faint = ink;
    faint.setAlphaF(0.7);
    painter->setPen(faint);
    const QFontMetrics metrics(option.font);
    const QRect timeRect(bubble.left() + kPadding,
                         bubble.bottom() - kPadding - metrics.height() + 1,
                         bubble.width() - 2 * kPadding, metrics.height());
    painter->drawText(timeRect, Qt::AlignRight | Qt::AlignVCenter, time);
  }
  painter->restore();
}
