#include "services/feed/mavu_profile_posts_state.h"

#include <QtCore/QPointer>

#include <memory>

#include "services/feed/mavu_feed_operations.h"
#include "services/feed/mavu_feed_rules.h"
#include "services/translation/mavu_translation.h"

MavuProfilePostsState::MavuProfilePostsState(MavuApi& api, QString userId,
                                             std::shared_ptr<MavuTranslation> translation,
                                             QObject* parent)
    : QObject(parent),
      _api(api),
      _userId(std::move(userId)),
      _translation(translation ? std::move(translation) : std::make_shared<MavuTranslation>(api)) {}

MavuPostTileState* MavuProfilePostsState::makeTileState(const MavuFeedPostRef& post) const {
  MavuPostTileState::Inputs inputs;
  return new MavuPostTileState({MavuFeedOperations(_api), _translation}, post, std::move(inputs));
}

const QList<MavuFeedPostRef>& MavuProfilePostsState::posts() const {
  static const QList<MavuFeedPostRef> none;
  return _posts ? *_posts : none;
}

QCoro::Task<void> MavuProfilePostsState::load() {
  const int generation = ++_generation;
  _loading = true;
  Q_EMIT changed();
  QPointer<MavuProfilePostsState> self(this);
  std::optional<QList<QJsonObject>> items;
  QString failure;
  try {
    MavuFeedOperations feed(_api);
    auto loading = feed.profilePosts(_userId);
    items = co_await std::move(loading);
  } catch (...) {
    failure = mavu::feed::failureText(std::current_exception());
  }
  if (!self || generation != _generation) co_return;
  if (items) {
    QList<MavuFeedPostRef> posts;
    posts.reserve(items->size());
    for (const QJsonObject& item : *items) posts.append(std::make_shared<MavuFeedPost>(item));
    _posts = std::move(posts);
    _error.reset();
  } else {
    _posts.reset();
    _error = failure;
  }
  _loading = false;
  Q_EMIT changed();
}
