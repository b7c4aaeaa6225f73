// Paints every row of the chat list: the service tile, failure lines, the
// friends heading, conversation and person rows with their avatar letter,
// online dot, name, time, preview and unread pill.
#pragma once

#include <QtWidgets/QStyledItemDelegate>

class MavuChatRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
