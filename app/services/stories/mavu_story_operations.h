#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "services/stories/mavu_story_records.h"
#include "services/stories/mavu_story_types.h"

class MavuApi;

// Story operations: the current stories, publishing, the music catalogue,
// viewers, votes, views, deletion and the own archive. A view over the
// client: make it where it is needed and keep it until its tasks finish.
class MavuStoryOperations {
 public:
  explicit MavuStoryOperations(MavuApi& api) : _api(api) {}

  // `data.items` of GET mavu/stories, each read once, as the feed's strip
  // groups them.
  QCoro::Task<QList<mavu::stories::StoryRecord>> stories();
  // Sends a story's media or drawing to private storage; the upload's id,
  // none when the answer names none (or an empty one).
  QCoro::Task<std::optional<QString>> uploadStoryFile(QByteArray bytes, QString mime, QString name,
                                                      std::function<void(double)> onProgress,
                                                      std::function<bool()> shouldContinue);
  QCoro::Task<void> createStory(MavuStoryDraft story);
  QCoro::Task<QList<mavu::stories::StoryMusicTrack>> storyMusic(QString tab);
  // `data` {items, views_count, more}; "Не удалось загрузить просмотры" when
  // it is not a map.
  QCoro::Task<MavuStoryViewersPage> storyViewers(QString storyId, qint64 offset);
  // The new poll state.
  QCoro::Task<mavu::stories::StoryPoll> voteStory(QString storyId, int option);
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
