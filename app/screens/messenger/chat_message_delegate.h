// Paints a message bubble: the body as plain text (server texts never go
// through Qt's rich-text guess), own messages on the right, the time under
// the text. Layouts are cached per row key and width.
#pragma once

#include <QHash>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <memory>

class ChatMessageDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kPadding = 10;
  static constexpr int kMargin = 8;
  static constexpr int kGap = 4;
  static constexpr double kMaxWidthShare = 0.75;
  static constexpr int kCacheLimit = 4000;

  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

  // The bubble's rectangle inside a row of `rowRect`.
  QRect bubbleRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;

 private:
  struct Laid {
    std::shared_ptr<QTextLayout> layout;
    QString text;
    QSizeF size;
  };
  const Laid& laid(const QStyleOptionViewItem& option, const QModelIndex& index) const;
  int textWidth(const QStyleOptionViewItem& option) const;

  mutable QHash<QString, Laid> _cache;
};
