// The first page of one user's posts, for the profile posts screen: a load
// that a newer one replaces, the posts, or the failure's text. The shown
// result stays until the next one arrives.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <optional>

#include "services/feed/mavu_feed_post.h"
#include "services/feed/mavu_post_services.h"
#include "services/feed/mavu_post_tile_state.h"

class MavuProfilePostsState : public QObject {
  Q_OBJECT

 public:
  // The posts load and their cards run over `services`.
  MavuProfilePostsState(MavuPostServices services, QString userId, QObject* parent = nullptr);

  // Page 0 again; an older answer that comes later is dropped.
  QCoro::Task<void> load();

  const QString& userId() const { return _userId; }
  bool isLoading() const { return _loading; }
  // Whether a result (posts or failure) has arrived yet.
  bool hasResult() const { return _posts.has_value() || _error.has_value(); }
  const QList<MavuFeedPostRef>& posts() const;
  const std::optional<QString>& error() const { return _error; }
  // The state a post's card runs on, over the page's services; the caller
  // owns it.
  MavuPostTileState* makeTileState(const MavuFeedPostRef& post) const;

 Q_SIGNALS:
  void changed();

 private:
  MavuPostServices _services;
  QString _userId;
  int _generation = 0;
  bool _loading = false;
  std::optional<QList<MavuFeedPostRef>> _posts;
  std::optional<QString> _error;
};
