// Paints one message of the service dialog: a bubble from the official
// account with the title, the body, the "Новое · time" line and the action
// label with a chevron; outlined in the primary colour while new.
#pragma once

#include <QtWidgets/QStyledItemDelegate>

class MavuSystemMessageDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 680;

  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
