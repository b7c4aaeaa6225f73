// Paints one poster card of the cinema grid: the poster (or a tinted
// placeholder while it loads or when it has none), the title and the
// year-and-genre line, and the keyboard focus ring; in list view one row per
// title: poster, title, type and details, description on wide rows, chevron.
#pragma once

#include <QtCore/QHash>
#include <QtGui/QImage>
#include <QtWidgets/QStyledItemDelegate>

#include <functional>

class CinemaTileMotion;
class QAbstractItemView;

class MavuCinemaPosterDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kGap = 14;
  static constexpr int kTextHeight = 48;

  explicit MavuCinemaPosterDelegate(QAbstractItemView* view);

  // The card width and the columns for a view `width` logical pixels wide.
  static int columnsForWidth(int width);
  static int cardWidth(int width);
  // A card's height: a 2:3 poster and the text below it.
  static int cardHeight(int cardWidth);
  // A list row's height (9 between rows included) for a row `width` wide.
  static int rowHeight(int width);
  static constexpr int kListGap = 9;
  static constexpr int kWideRow = 540;

  void setListView(bool list) { _list = list; }
  // The tiles' entrance and press: `keyOf` names a row's title, `firstSight`
  // tells whether that title's entrance animates (the first time only).
  void setMotion(CinemaTileMotion* motion, std::function<QString(const QModelIndex&)> keyOf,
                 std::function<bool(const QString&)> firstSight);
  bool listView() const { return _list; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  const QImage* poster(const QString& link, int width) const;
  // The poster (or its placeholder) cut to a rounded `box`.
  void paintPoster(QPainter* painter, const QRect& box, qreal radius,
                   const QModelIndex& index) const;
  void paintCard(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const;
  void paintRow(QPainter* painter, const QStyleOptionViewItem& option,
                const QModelIndex& index) const;

  QAbstractItemView* _view;
  bool _list = false;
  CinemaTileMotion* _motion = nullptr;
  std::function<QString(const QModelIndex&)> _keyOf;
  std::function<bool(const QString&)> _firstSight;
  // Empty while loading or after a failure: each link is asked for once.
  mutable QHash<QString, QImage> _posters;
};
