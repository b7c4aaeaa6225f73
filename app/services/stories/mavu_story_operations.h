#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <optional>

#include "services/stories/mavu_story_types.h"

class MavuApi;

// Story operations: the current stories, publishing, the music catalogue,
// viewers, votes, views, deletion and the own archive. A view over the
// client: make it where it is needed and keep it until its tasks finish.
class MavuStoryOperations {
 public:
  explicit MavuStoryOperations(MavuApi& api) : _api(api) {}

  // `data.items` of GET mavu/stories.
  QCoro::Task<QList<QJsonObject>> stories();
  QCoro::Task<void> createStory(MavuStoryDraft story);
  QCoro::Task<QList<QJsonObject>> storyMusic(QString tab);
  // `data` {items, views_count, more}; "Не удалось загрузить просмотры" when
  // it is not a map.
  QCoro::Task<QJsonObject> storyViewers(QString storyId, qint64 offset);
  // The new poll state.
  QCoro::Task<QJsonObject> voteStory(QString storyId, int option);
  QCoro::Task<void> markViewed(QString storyId);
  QCoro::Task<void> deleteStory(QString storyId);
  // A page of the archive: the first without `before`. Fails with
  // "Неожиданный ответ сервера" for an answer of the wrong shape and with
  // "Не удалось загрузить следующую страницу архива" when a further page is
  // announced without a new cursor.
  QCoro::Task<MavuStoryArchivePage> archivePage(std::optional<QString> before = std::nullopt);

 private:
  MavuApi& _api;
};
