// Paints one event tile: the actor's avatar with the kind badge, or the kind
// icon in its circle; the name line, the
// detail, the action label and time, and the unread dot before a chevron.
#pragma once

#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QStyledItemDelegate>

#include "widgets/common/mavu_avatar_pictures.h"

class MavuNotificationDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 760;
  static constexpr int kHeight = 100;

  explicit MavuNotificationDelegate(QAbstractItemView* view);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  MavuAvatarPictures _pictures;
};
