/*
 * Takes a returning post's state out of the old map and gives a new post a fresh one, so what is
 * left in the map belongs to posts that went.
 */
#include "screens/profile/profile_post_tiles.h"

#include "services/feed/mavu_feed_post.h"
#include "services/feed/mavu_post_tile_state.h"

void keepProfilePostTiles(QHash<QString, MavuPostTileState*>& tiles,
                          const QList<MavuFeedPostRef>& posts,
                          const std::function<QString(const QString& postId)>& key,
                          const std::function<MavuPostTileState*(MavuFeedPostRef)>& make) {
  QHash<QString, MavuPostTileState*> kept;
  for (MavuFeedPostRef record : posts) {
    const QString name = key(record->id());
    // For a post listed twice the first record wins.
    if (kept.contains(name)) continue;
    MavuPostTileState* tile = tiles.take(name);
    if (tile) {
      tile->setPost(std::move(record));
    } else {
      tile = make(std::move(record));
    }
    kept.insert(name, tile);
  }
  for (MavuPostTileState* gone : std::as_const(tiles)) gone->deleteLater();
  tiles = std::move(kept);
}
