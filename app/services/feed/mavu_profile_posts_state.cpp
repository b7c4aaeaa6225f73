/*
 * Loads a user's posts and keeps either the list or the error text, never both. Each load takes a
 * new generation number, and only the newest one may store its result.
 */
#include "services/feed/mavu_profile_posts_state.h"

#include <QtCore/QPointer>

#include "services/feed/mavu_feed_operations.h"
#include "services/feed/mavu_feed_rules.h"

MavuProfilePostsState::MavuProfilePostsState(MavuPostServices services, QString userId,
                                             QObject* parent)
    : QObject(parent), _services(std::move(services)), _userId(std::move(userId)) {}

// The inputs stay at their defaults: without a view callback these cards report no views, and a
// removal is not passed on.
MavuPostTileState* MavuProfilePostsState::makeTileState(const MavuFeedPostRef& post) const {
  MavuPostTileState::Inputs inputs;
  return new MavuPostTileState(_services, post, std::move(inputs));
}

// The static empty list gives the returned reference something to point to before a result or
// after a failure.
const QList<MavuFeedPostRef>& MavuProfilePostsState::posts() const {
  static const QList<MavuFeedPostRef> none;
  return _posts ? *_posts : none;
}

QCoro::Task<void> MavuProfilePostsState::load() {
  const int generation = ++_generation;
  _loading = true;
  Q_EMIT changed();
  QPointer<MavuProfilePostsState> self(this);
  std::optional<QList<MavuFeedPostRef>> posts;
  QString failure;
  try {
    MavuFeedOperations feed = _services.feed;
    auto loading = feed.profilePosts(_userId);
    posts = co_await std::move(loading);
  } catch (...) {
    failure = mavu::feed::failureText(std::current_exception());
  }
  // If load 2 starts while load 1 waits, the answer to 1 finds 1 != 2 and leaves everything alone,
  // including _loading, which load 2 clears.
  if (!self || generation != _generation) co_return;
  if (posts) {
    _posts = std::move(posts);
    _error.reset();
  } else {
    _posts.reset();
    _error = failure;
  }
  _loading = false;
  Q_EMIT changed();
}
