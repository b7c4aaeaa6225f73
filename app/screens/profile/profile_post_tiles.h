// The card states of a profile's publications, kept across reloads.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <memory>

class MavuFeedPost;
class MavuPostTileState;

// One state per post of `posts` under its `key`: a post that comes back gets
// its new record in the state it had, so its card keeps its counters and
// running actions; a new post gets one from `make`; the states of posts that
// went are deleted later.
void keepProfilePostTiles(
    QHash<QString, MavuPostTileState*>& tiles, const QList<QJsonObject>& posts,
    const std::function<QString(const QJsonObject&)>& key,
    const std::function<MavuPostTileState*(std::shared_ptr<MavuFeedPost>)>& make);
