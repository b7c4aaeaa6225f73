// The column of the feed's post cards. Only the cards in and near the view
// exist as widgets; the others are a height, measured when their card last
// existed or estimated from the measured ones. The cards are placed by hand,
// so a card that changes relays out the cards that exist, never the whole
// feed, and a page of new posts makes only the cards that come into view.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <functional>

class PostTile;

class MavuFeedPostColumn : public QWidget {
  Q_OBJECT

 public:
  // Makes the card of a key; the column owns it from then on.
  using Factory = std::function<PostTile*(const QString& key, QWidget* parent)>;

  explicit MavuFeedPostColumn(Factory make, QWidget* parent = nullptr);

  static constexpr int kSpacing = 10;

  // The keys in order; the cards of keys gone go with them.
  void setKeys(const QStringList& keys);
  const QStringList& keys() const { return _keys; }
  // The band of the column in view, in the column's coordinates; cards
  // within one view's height of it exist.
  void setView(int top, int bottom);

  // The card of a key when it exists.
  PostTile* tile(const QString& key) const { return _tiles.value(key); }
  // The card of a key, made if it does not exist yet (it then stays until
  // it is out of reach of the view again).
  PostTile* ensureTile(const QString& key);
  // The existing cards, top to bottom.
  QList<PostTile*> tiles() const;
  // The top of a key's card in the column.
  int topOf(const QString& key) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 Q_SIGNALS:
  // Cards were made or dropped: the Tab chain and the views need a look.
  void tilesChanged();

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int heightOf(const QString& key) const;
  int measure(PostTile* tile) const;
  void place();

  Factory _make;
  QStringList _keys;
  QHash<QString, PostTile*> _tiles;
  QHash<QString, int> _heights;
  // Cards asked for by name stay while their keys do.
  QSet<QString> _pinned;
  int _estimate = 0;
  int _viewTop = 0;
  int _viewBottom = 0;
  int _total = 0;
  bool _placing = false;
  bool _aheadQueued = false;
};
