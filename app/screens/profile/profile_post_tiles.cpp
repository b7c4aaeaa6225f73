#include "screens/profile/profile_post_tiles.h"

#include "services/feed/mavu_feed_post.h"
#include "services/feed/mavu_post_tile_state.h"

void keepProfilePostTiles(
    QHash<QString, MavuPostTileState*>& tiles, const QList<QJsonObject>& posts,
    const std::function<QString(const QJsonObject&)>& key,
    const std::function<MavuPostTileState*(std::shared_ptr<MavuFeedPost>)>& make) {
  QHash<QString, MavuPostTileState*> kept;
  for (const QJsonObject& post : posts) {
    const QString name = key(post);
    if (kept.contains(name)) continue;
    MavuPostTileState* tile = tiles.take(name);
    auto record = std::make_shared<MavuFeedPost>(post);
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
