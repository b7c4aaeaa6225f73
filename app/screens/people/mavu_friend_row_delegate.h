// Paints one friend row: the avatar (picture, else the initials), the name,
// the @handle and the online mark. Pictures come from the shared image
// loader; a row repaints when its picture arrives.
#pragma once

#include <QtCore/QHash>
#include <QtGui/QImage>
#include <QtWidgets/QStyledItemDelegate>

class QAbstractItemView;

class MavuFriendRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 64;
  static constexpr int kAvatar = 44;

  explicit MavuFriendRowDelegate(QAbstractItemView* view);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // Up to two letters: the first of the first two words of the name.
  static QString initials(const QString& name);

 private:
  const QImage* picture(const QString& link) const;

  QAbstractItemView* _view;
  mutable QHash<QString, QImage> _pictures;
};
