// The card states of a profile's publications, kept across reloads.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <memory>

#include "services/feed/mavu_feed_post.h"

class MavuPostTileState;

// One state per post of `posts` under the `key` of its id: a post that comes
// back gets its new record in the state it had, so its card keeps its
// counters and running actions; a new post gets one from `make`; the states
// of posts that went are deleted later.
void keepProfilePostTiles(QHash<QString, MavuPostTileState*>& tiles,
                          const QList<MavuFeedPostRef>& posts,
                          const std::function<QString(const QString& postId)>& key,
                          const std::function<MavuPostTileState*(MavuFeedPostRef)>& make);
