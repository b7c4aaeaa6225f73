// The post a notification leads to, without widgets: one request through the
// activity route, made when first needed and replaced by a retry. An answer
// for another post (or a post where a photo was asked for) is unavailable,
// like every failure.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <memory>

#include "services/feed/mavu_feed_post.h"
#include "services/feed/mavu_post_services.h"
#include "services/feed/mavu_post_tile_state.h"

class MavuActivityPostState : public QObject {
  Q_OBJECT

 public:
  // The services' translation translates the post's text.
  MavuActivityPostState(MavuPostServices services, QString targetId, bool photo,
                        QObject* parent = nullptr);

  // Makes the first request; later calls do nothing.
  void start();
  // "Повторить": a new request at once, the page shows progress again.
  void retry();
  bool isLoading() const { return _loading; }
  // The record once it matched the target; none while loading or unavailable.
  const MavuFeedPostRef& post() const { return _post; }
  // The state the found post's card runs on (as an activity's), over the
  // page's services; none before a post is found.
  std::unique_ptr<MavuPostTileState> makeTileState(bool openComments) const;
  bool isUnavailable() const { return !_loading && _started && !_post; }
  const QString& targetId() const { return _targetId; }
  bool isPhoto() const { return _photo; }

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> load(int generation);

  MavuPostServices _services;
  QString _targetId;
  bool _photo;
  bool _started = false;
  bool _loading = false;
  int _generation = 0;
  MavuFeedPostRef _post;
};
