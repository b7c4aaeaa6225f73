// Paints every row of the chat list: the service tile, failure lines, the
// friends heading, conversation and person rows with their avatar picture
// (the letter until it arrives or without one), online dot, name, time,
// preview and unread pill.
#pragma once

#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QStyledItemDelegate>

#include "widgets/common/mavu_avatar_pictures.h"

class MavuChatRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit MavuChatRowDelegate(QAbstractItemView* view);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  MavuAvatarPictures _pictures;
};
