/*
 * Turns each story action into one request of the gateway client and its answer into the typed
 * story records. A coroutine builds an ordered body or query, starts the request, awaits it and
 * hands the JSON to the readers of the story records. The paging calls check the answer's shape
 * themselves and throw a `failure` with a text for the user. The object holds only the client
 * reference, so both must outlive a suspended task. Parameters are taken by value because the
 * coroutine keeps them across its suspension.
 */
#include "services/stories/mavu_story_operations.h"

#include <QtCore/QJsonArray>

#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_json.h"

using namespace mavu::operations;
using namespace mavu::stories;

namespace {

// A list of objects written with each object's own key order.
QByteArray orderedList(const QList<MavuOrderedObject>& objects) {
  // Joined by hand because a QJsonArray of QJsonObject would sort the keys of each object. Two
  // objects give "[{…},{…}]" and an empty list gives "[]", which is still valid JSON for
  // createStory to decode.
  QByteArray wire("[");
  for (qsizetype i = 0; i < objects.size(); ++i) {
    if (i > 0) wire.append(',');
    wire.append(objects.at(i).toJson());
  }
  wire.append(']');
  return wire;
}

// Accepts the boolean true or a value that mavuJsonInteger reads as 1. The false boolean fails the
// first test and goes on to the second.
bool announcesMore(const QJsonValue& more) {
  return (more.isBool() && more.toBool()) || mavuJsonInteger(more) == 1;
}

}  // namespace

QCoro::Task<QList<StoryRecord>> MavuStoryOperations::stories() {
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/stories"));
  co_return readStoryRecords(itemsList(co_await std::move(pending)));
}

QCoro::Task<std::optional<QString>> MavuStoryOperations::uploadStoryFile(
    QByteArray bytes, QString mime, QString name, std::function<void(double)> onProgress,
    std::function<bool()> shouldContinue) {
  MavuUploadOptions options;
  options.onProgress = std::move(onProgress);
  options.shouldContinue = std::move(shouldContinue);
  auto uploading =
      _api.uploadPrivateFile(std::move(bytes), std::move(mime), std::move(name), options);
  const QJsonObject finished = co_await std::move(uploading);
  // The id is taken in its text form, so a missing id and an empty one end in the same "none" and
  // the caller has one case to handle.
  const QString id = mavuValueText(finished.value(QLatin1String("id")));
  if (id.isEmpty()) co_return std::nullopt;
  co_return id;
}

QCoro::Task<void> MavuStoryOperations::createStory(MavuStoryDraft story) {
  MavuOrderedObject body{{QStringLiteral("text"), story.text},
                         {QStringLiteral("hours"), story.hours},
                         {QStringLiteral("privacy"), story.privacy},
                         {QStringLiteral("background"), story.background},
                         {QStringLiteral("filter"), story.filter}};
  const QByteArray layers = orderedList(story.layers);
  // The layers go in as a decoded value together with their exact bytes. The decoded objects alone
  // no longer have the key order that orderedList wrote.
  body.insertWire(QStringLiteral("layers"), decodeMavuJsonNow(QString::fromUtf8(layers)), layers);
  // An unset optional leaves its key out of the body altogether; it is not sent as null.
  if (story.uploadId) body.insert(QStringLiteral("upload_id"), *story.uploadId);
  if (story.drawingUploadId)
    body.insert(QStringLiteral("drawing_upload_id"), *story.drawingUploadId);
  if (story.music) body.insert(QStringLiteral("music"), *story.music);
  auto pending = _api.request(QStringLiteral("POST"), QStringLiteral("mavu/stories"), {}, body);
  co_await std::move(pending);
}

QCoro::Task<QList<StoryMusicTrack>> MavuStoryOperations::storyMusic(QString tab) {
  const MavuOrderedObject query{{QStringLiteral("tab"), tab}, {QStringLiteral("query"), QString()}};
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/stories/music"), query);
  QList<StoryMusicTrack> tracks;
  for (const QJsonObject& track : itemsList(co_await std::move(pending)))
    tracks.append(StoryMusicTrack::read(track));
  co_return tracks;
}

QCoro::Task<MavuStoryViewersPage> MavuStoryOperations::storyViewers(QString storyId,
                                                                    qint64 offset) {
  const MavuOrderedObject query{{QStringLiteral("story_id"), storyId},
                                {QStringLiteral("offset"), offset}};
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/stories/viewers"), query);
  const QJsonObject answer = co_await std::move(pending);
  const QJsonValue data = answer.value(QLatin1String("data"));
  // Only a `data` that is not a map is fatal here. The list, the total and the flag inside it are
  // read leniently.
  if (!data.isObject()) throw failure(QStringLiteral("Не удалось загрузить просмотры"));
  const QJsonObject map = data.toObject();
  MavuStoryViewersPage page;
  for (const QJsonObject& viewer : asRecords(map.value(QLatin1String("items"))))
    page.viewers.append(readStoryViewer(viewer));
  page.viewsCount = mavuWholeText(mavuValueText(map.value(QLatin1String("views_count"))));
  page.more = announcesMore(map.value(QLatin1String("more")));
  co_return page;
}

QCoro::Task<StoryPoll> MavuStoryOperations::voteStory(QString storyId, int option) {
  const MavuOrderedObject body{{QStringLiteral("story_id"), storyId},
                               {QStringLiteral("option"), option}};
  auto pending =
      _api.request(QStringLiteral("POST"), QStringLiteral("mavu/stories/vote"), {}, body);
  // The answer's `data` is the whole new poll, map included, so the result can go straight into
  // StoryRecord::withPoll.
  co_return StoryPoll::read(dataMap(co_await std::move(pending)));
}

// The id is sent as given; viewableStoryId is the matching test for a caller. The key is `id`
// here, while the viewers and vote calls use `story_id`.
QCoro::Task<void> MavuStoryOperations::markViewed(QString storyId) {
  auto pending = _api.request(QStringLiteral("POST"), QStringLiteral("mavu/stories/view"), {},
                              MavuOrderedObject{{QStringLiteral("id"), storyId}});
  co_await std::move(pending);
}

// As with markViewed the id is not tested here; deletableStoryId is the stricter test that belongs
// to this call.
QCoro::Task<void> MavuStoryOperations::deleteStory(QString storyId) {
  auto pending = _api.request(QStringLiteral("POST"), QStringLiteral("mavu/stories/delete"), {},
                              MavuOrderedObject{{QStringLiteral("id"), storyId}});
  co_await std::move(pending);
}

QCoro::Task<MavuStoryArchivePage> MavuStoryOperations::archivePage(std::optional<QString> before) {
  MavuOrderedObject query;
  if (before) query.insert(QStringLiteral("before"), *before);
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/stories/archive"), query);
  const QJsonObject answer = co_await std::move(pending);
  const QJsonValue data = answer.value(QLatin1String("data"));
  // toObject of anything but a map is an empty object, so `items` is then undefined and the check
  // below covers both levels.
  const QJsonValue items = data.toObject().value(QLatin1String("items"));
  if (!data.isObject() || !items.isArray())
    throw failure(QStringLiteral("Неожиданный ответ сервера"));
  MavuStoryArchivePage page;
  page.items = readStoryRecords(asRecords(items));
  const QJsonValue next = data.toObject().value(QLatin1String("before"));
  // A missing or null cursor leaves `before` unset; a present but empty one is stored and is
  // caught below if more pages are announced.
  if (!next.isUndefined() && !next.isNull()) page.before = mavuValueText(next);
  page.more = announcesMore(data.toObject().value(QLatin1String("more")));
  // A caller that follows the cursor would load the same page for ever if it did not move. Asked
  // with "40" and answered with more = 1 and "40" again, this throws. On the last page `more` is
  // false and whatever cursor came is accepted.
  if (page.more && (!page.before || page.before->isEmpty() || page.before == before))
    throw failure(QStringLiteral("Не удалось загрузить следующую страницу архива"));
  co_return page;
}
