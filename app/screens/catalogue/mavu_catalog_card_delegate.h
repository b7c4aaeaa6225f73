// Paints one catalogue card: cover band, avatar, title with the verified
// mark, the audience line, description or category and the bookmark.
#pragma once

#include <QtCore/QHash>
#include <QtGui/QImage>
#include <QtWidgets/QStyledItemDelegate>

#include <functional>

class QAbstractItemView;

class MavuCatalogCardDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kCardHeight = 252;
  static constexpr int kGap = 12;

  MavuCatalogCardDelegate(QAbstractItemView* view, bool communities);

  // The card's width for a view of `width` logical pixels.
  static int cardWidth(int width);
  // Where the bookmark sits inside a card: at its end in the reading direction.
  static QRect bookmarkRect(const QRect& card, Qt::LayoutDirection direction);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 Q_SIGNALS:
  void bookmarkClicked(const QModelIndex& index);

 private:
  const QImage* cover(const QUrl& url) const;

  QAbstractItemView* _view;
  bool _communities;
  mutable QHash<QString, QImage> _covers;
};
