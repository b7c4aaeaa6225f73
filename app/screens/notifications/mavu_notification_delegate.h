// Paints one event tile: the kind icon in its circle, the name line, the
// detail, the action label and time, and the unread dot before a chevron.
#pragma once

#include <QtWidgets/QStyledItemDelegate>

class MavuNotificationDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 760;
  static constexpr int kHeight = 100;

  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
