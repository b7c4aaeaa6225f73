#include "services/feed/mavu_activity_post_state.h"

#include <QtCore/QPointer>

#include "base/mavu_launch.h"
#include "services/feed/mavu_feed_operations.h"
#include "services/feed/mavu_feed_rules.h"
#include "services/translation/mavu_translation.h"

MavuActivityPostState::MavuActivityPostState(MavuApi& api, QString targetId, bool photo,
                                             std::shared_ptr<MavuTranslation> translation,
                                             QObject* parent)
    : QObject(parent),
      _api(api),
      _translation(translation ? std::move(translation) : std::make_shared<MavuTranslation>(api)),
      _targetId(std::move(targetId)),
      _photo(photo) {}

std::unique_ptr<MavuPostTileState> MavuActivityPostState::makeTileState(bool openComments) const {
  if (!_post) return nullptr;
  MavuPostTileState::Inputs inputs;
  inputs.activity = true;
  inputs.openComments = openComments;
  return std::make_unique<MavuPostTileState>(
      MavuPostServices{MavuFeedOperations(_api), _translation}, _post, std::move(inputs));
}

bool MavuActivityPostState::matches(const QJsonObject& record, const QString& targetId,
                                    bool photo) {
  const QJsonValue id =
      record.value(photo ? QLatin1String("activity_photo_id") : QLatin1String("post_id"));
  return !id.isUndefined() && !id.isNull() && mavu::feed::text(id) == targetId;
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
    MavuFeedOperations feed(_api);
    auto asking = feed.activityPost(_targetId, _photo);
    const QJsonObject record = co_await std::move(asking);
    if (self && matches(record, _targetId, _photo)) found = std::make_shared<MavuFeedPost>(record);
  } catch (const std::exception&) {
    // Every failure reads "Публикация недоступна"; its own text is not shown.
  }
  if (!self || generation != _generation) co_return;
  _loading = false;
  _post = std::move(found);
  Q_EMIT changed();
}
