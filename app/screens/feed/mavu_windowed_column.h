// A column of rows, each named by a key, placed by hand. Only the rows in
// and near the view exist as widgets; the others are a height, measured at
// the column's width when their row last existed, or estimated from the
// measured rows of their kind. A row that changes relays out the rows that
// exist, never the whole column, and new keys make only the rows that come
// into view: those in view at once, those only near it one per turn of the
// event loop, each in a turn of its own, so a long list never holds a frame
// for long.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

class MavuWindowedColumn : public QWidget {
  Q_OBJECT

 public:
  // `fromStart`: the column is windowed from the start (its owner gives the
  // view at once); otherwise every row exists until a view is given.
  MavuWindowedColumn(int spacing, bool fromStart, QWidget* parent = nullptr);

  // The keys in order; the rows of keys gone go with them. True when rows
  // were made, dropped or moved.
  bool setKeys(const QStringList& keys);
  const QStringList& keys() const { return _keys; }
  // The band of the column in view, in the column's coordinates; rows
  // within one view's height of it exist.
  void setView(int top, int bottom);
  bool windowed() const { return _windowed; }

  // The row of a key when it exists.
  QWidget* row(const QString& key) const { return _rows.value(key); }
  // The row of a key, made if it does not exist yet; it then stays while
  // its key does.
  QWidget* ensureRow(const QString& key);
  // The existing rows, top to bottom.
  QList<QWidget*> existingRows() const;
  // The top of a key's row in the column, -1 for a key not listed.
  int topOf(const QString& key) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 Q_SIGNALS:
  // Rows were made or dropped, or came in another order: the Tab chain and
  // whatever follows the rows need a look.
  void rowsChanged();

 protected:
  // Makes the row of a key, a child of the column.
  virtual QWidget* makeRow(const QString& key) = 0;
  // A row out of reach goes; by default it is deleted.
  virtual void dropRow(const QString& key, QWidget* row);
  // Whether a row out of reach stays: by default while it holds the focus.
  virtual bool keepsRow(const QString& key, QWidget* row) const;
  // Rows of one kind share their estimate.
  virtual int kindOf(const QString& key) const;
  // What a row of a kind is taken to be until one of its kind was measured.
  virtual int firstEstimate(int kind) const;
  // The row's size at the column's width; the row is placed at the leading
  // edge. By default the full width and the row's height for it.
  virtual QSize measure(QWidget* row, int width) const;

  // Places the rows again (a row's content changed: every row is measured
  // again); true when rows were made or dropped.
  bool place();

  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int heightOf(const QString& key) const;
  // `measureAll`: the existing rows are measured again, else only the new
  // ones and those last measured at another width (a scroll moves rows,
  // their content tells the column itself when it changes).
  bool placeRows(bool measureAll);
  void queueAhead();

  struct Height {
    int width = 0;
    int height = 0;
    // The row's own width at that column width.
    int rowWidth = 0;
  };

  int _spacing;
  bool _windowed;
  QStringList _keys;
  QHash<QString, QWidget*> _rows;
  QHash<QString, Height> _heights;
  // Per kind: what a row never measured is taken to be.
  QHash<int, int> _estimates;
  // Rows asked for by name stay while their keys do.
  QSet<QString> _pinned;
  int _viewTop = 0;
  int _viewBottom = 0;
  int _total = 0;
  bool _placing = false;
  bool _aheadQueued = false;
  // The queued turn that makes one row near the view.
  bool _aheadTurn = false;
  // The order the rows were last raised in (the Tab chain follows it).
  QList<QWidget*> _order;
};
