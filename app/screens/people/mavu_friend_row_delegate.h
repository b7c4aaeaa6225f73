// Paints one friend row: the avatar (picture, else the initials), the name,
// the @handle with the online mark and the activity status. Pictures come from the shared image
// loader; a row repaints when its picture arrives.
#pragma once

#include <QtCore/QHash>
#include <QtGui/QImage>
#include <QtWidgets/QStyledItemDelegate>

class QAbstractItemView;

class MavuFriendRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 76;
  static constexpr int kAvatar = 44;

  // `siteHost` is the host a broadcast status's cover must come from.
  MavuFriendRowDelegate(QAbstractItemView* view, QString siteHost);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // Up to two letters: the first of the first two words of the name.
  static QString initials(const QString& name);

 private:
  const QImage* picture(const QString& link) const;

  QAbstractItemView* _view;
  QString _siteHost;
  mutable QHash<QString, QImage> _pictures;
};
