// The column of the feed's post cards, windowed: only the cards in and near
// the view exist as widgets (see MavuWindowedColumn); a card's state outlives
// its widget, so a card made again shows the same post as it was left.
#pragma once

#include <functional>

#include "screens/feed/mavu_windowed_column.h"

class PostTile;

class MavuFeedPostColumn : public MavuWindowedColumn {
  Q_OBJECT

 public:
  // Makes the card of a key; the column owns it from then on.
  using Factory = std::function<PostTile*(const QString& key, QWidget* parent)>;

  explicit MavuFeedPostColumn(Factory make, QWidget* parent = nullptr);

  static constexpr int kSpacing = 10;

  // The card of a key when it exists.
  PostTile* tile(const QString& key) const;
  // The card of a key, made if it does not exist yet (it then stays while
  // its key does).
  PostTile* ensureTile(const QString& key);
  // The existing cards, top to bottom.
  QList<PostTile*> tiles() const;

 protected:
  QWidget* makeRow(const QString& key) override;
  void dropRow(const QString& key, QWidget* row) override;

 private:
  Factory _make;
};
