// Paints one poster card of the cinema grid: the poster (or a tinted
// placeholder while it loads or when it has none), the title and the
// year-and-genre line, and the keyboard focus ring; in list view one row per
// title: poster, title, type and details, description on wide rows, chevron.
// Posters are cut to their rounded boxes on a worker and copied as they are,
// the placeholder and the row's frame are drawn once per size, and the
// card's lines are laid out once: Qt's raster painter hands its scaled and
// rounded fills to the global thread pool and waits for them, which on a
// busy machine can hold a frame far longer than the painting itself.
#pragma once

#include <QtCore/QCache>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPersistentModelIndex>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QStaticText>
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
  // Posters asked for and not yet loaded, or waiting for their cut.
  int postersPending() const;
  // How far the grid poster of `link` has faded in: 0 before it is painted,
  // 1 once it stands (at once when it came from memory).
  qreal posterOpacity(const QString& link) const;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  // A title's poster for one view mode: the loaded picture, and the one cut
  // from it on a worker to the rounded box it was last asked for.
  struct Poster {
    QImage source;  // null while loading or after a failure
    QImage shaped;
    QSize box;
    qreal ratio = 0;
    bool loading = true;
    bool shaping = false;
    // Arrived from the network: it fades in from its first paint on.
    bool fades = false;
    qint64 fadeStart = -1;
    // The rows painted without the poster's cut, repainted when it is ready.
    QList<QPersistentModelIndex> waiting;
  };
  // The poster cut to `box`, or nullptr while there is none (the placeholder
  // shows); `exact` tells whether it was cut for this box. Asks for the
  // picture, or for a cut to this box, as needed; `row` is repainted once the
  // cut is there.
  const QImage* poster(const QString& link, const QSize& box, const QModelIndex& row, bool* exact,
                       qreal* opacity) const;
  // The fading rows are repainted on a short tick until they stand.
  void fadeStep() const;
  // A loaded picture is cut at once, without a repaint that would only show
  // the placeholder again; the cut repaints just the rows waiting for it.
  void shape(const QString& key, Poster& poster, const QSize& box, qreal ratio) const;
  void repaintWaiting(Poster& poster) const;
  // (Re)enters a poster into the cache at its present size in bytes.
  void keep(const QString& key, Poster* poster) const;
  // A picture drawn once per name, size and colours (the placeholder, the
  // list row's frame), copied from then on.
  const QImage& drawnOnce(const QString& name, const QSize& size,
                          const std::function<void(QPainter&)>& draw) const;
  // The rounded box with the film icon.
  const QImage& placeholder(const QSize& box) const;
  // `text` cut with an ellipsis to `width`, laid out once.
  const QStaticText& line(const QString& text, const QFont& font, int width) const;
  // The poster's box on a card or row of `rect`, at the top left.
  QSize posterBox(const QRect& rect) const;
  qreal posterRadius() const;
  void paintPoster(QPainter* painter, const QRect& box, const QModelIndex& index) const;
  void paintFocus(QPainter* painter, const QRect& rect) const;
  void paintCard(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const;
  void paintRow(QPainter* painter, const QStyleOptionViewItem& option,
                const QModelIndex& index) const;

  QAbstractItemView* _view;
  bool _list = false;
  CinemaTileMotion* _motion = nullptr;
  std::function<QString(const QModelIndex&)> _keyOf;
  std::function<bool(const QString&)> _firstSight;
  // The posters of cards painted lately, by their bytes; each link is asked
  // for once per view mode while it stays.
  mutable QCache<QString, Poster> _posters{64 * 1024 * 1024};
  mutable QHash<QString, QImage> _drawn;
  mutable QHash<QString, QStaticText> _lines;
  mutable QList<QPersistentModelIndex> _fading;
  QTimer* _fadeTick;
};
