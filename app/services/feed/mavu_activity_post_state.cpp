/*
 * Fetches one post record and keeps only the outcome of the newest request. start() and retry()
 * both lead to load(), which carries the generation it was launched with. An answer writes
 * _loading and _post only while that generation is still the latest, so one overtaken by a retry
 * is dropped without a signal.
 */
#include "services/feed/mavu_activity_post_state.h"

#include <QtCore/QPointer>

#include "base/mavu_launch.h"
#include "services/feed/mavu_feed_operations.h"

MavuActivityPostState::MavuActivityPostState(MavuPostServices services, QString targetId,
                                             bool photo, QObject* parent)
    : QObject(parent),
      _services(std::move(services)),
      _targetId(std::move(targetId)),
      _photo(photo) {}

std::unique_ptr<MavuPostTileState> MavuActivityPostState::makeTileState(bool openComments) const {
  if (!_post) return nullptr;
  MavuPostTileState::Inputs inputs;
  inputs.activity = true;
  inputs.openComments = openComments;
  return std::make_unique<MavuPostTileState>(_services, _post, std::move(inputs));
}

void MavuActivityPostState::start() {
  if (std::exchange(_started, true)) return;
  retry();
}

void MavuActivityPostState::retry() {
  _started = true;
  _loading = true;
  _post.reset();
  Q_EMIT changed();
  mavuLaunch(this, load(++_generation), "Activity post");
}

QCoro::Task<void> MavuActivityPostState::load(int generation) {
  QPointer<MavuActivityPostState> self(this);
  MavuFeedPostRef found;
  try {
    auto asking = _services.feed.activityFeedPost(_targetId, _photo);
    MavuFeedPostRef record = co_await std::move(asking);
    // After a failure found stays null, which isUnavailable() reports once _loading is false.
    if (self) found = std::move(record);
  } catch (const std::exception&) {
    // Every failure reads "Публикация недоступна"; its own text is not shown.
  }
  // self is tested first because _generation is a member and must not be read after destruction.
  if (!self || generation != _generation) co_return;
  _loading = false;
  _post = std::move(found);
  Q_EMIT changed();
}
