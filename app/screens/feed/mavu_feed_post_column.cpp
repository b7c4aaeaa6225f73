/*
 * Fills the windowed column with post cards from a factory. Rows come back as plain widgets, and
 * the casts to PostTile hold because makeRow returns nothing but the factory's cards.
 */
#include "screens/feed/mavu_feed_post_column.h"

#include <utility>

#include "screens/feed/mavu_post_tile.h"
#include "services/feed/mavu_post_tile_state.h"

MavuFeedPostColumn::MavuFeedPostColumn(Factory make, QWidget* parent)
    : MavuWindowedColumn(kSpacing, true, parent), _make(std::move(make)) {
  setObjectName(QStringLiteral("feedPosts"));
}

PostTile* MavuFeedPostColumn::tile(const QString& key) const {
  return static_cast<PostTile*>(row(key));
}

PostTile* MavuFeedPostColumn::ensureTile(const QString& key) {
  return static_cast<PostTile*>(ensureRow(key));
}

QList<PostTile*> MavuFeedPostColumn::tiles() const {
  QList<PostTile*> out;
  for (QWidget* each : existingRows()) out.append(static_cast<PostTile*>(each));
  return out;
}

QWidget* MavuFeedPostColumn::makeRow(const QString& key) { return _make(key, this); }

void MavuFeedPostColumn::dropRow(const QString&, QWidget* row) {
  auto* tile = static_cast<PostTile*>(row);
  // Out of view: a running view count stops with it.
  tile->state().visibilityChanged(0, 0, tile->width(), tile->height());
  delete tile;
}
