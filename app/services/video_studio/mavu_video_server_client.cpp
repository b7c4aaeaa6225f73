/*
 * Speaks to the video service for both sides of a job: a studio that starts jobs and fetches
 * clips, and a worker that polls and reports. Each action goes through call(), which posts it with
 * its fields to one path and unwraps the answer. Files travel apart from the actions: a photo is
 * uploaded first and then named by its id, while clips and job photos come by a link that
 * download() checks before it fetches. Answers are read field by field; what cannot be done
 * without throws or drops the entry, and the rest falls back to a default.
 */
#include "services/video_studio/mavu_video_server_client.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QTimeZone>

#include <QCoro/QCoroFuture>

#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_api.h"
#include "services/video_studio/mavu_video_checks.h"
#include "services/video_studio/mavu_video_job.h"

namespace {

const QString kPath = QStringLiteral("mavu/video");

QString key(const char* name) { return QString::fromLatin1(name); }

}  // namespace

// Only a missing or malformed id drops the entry. Any other field that cannot be read keeps its
// default, so one odd value does not hide a clip from the history.
std::optional<MavuVideoHistoryItem> MavuVideoHistoryItem::parse(const QJsonObject& map) {
  const QJsonValue id = map.value(key("id"));
  if (!id.isString() || !mavuVideoIsJobId(id.toString())) return std::nullopt;
  MavuVideoHistoryItem item;
  item.id = id.toString();
  // 2100-01-01 00:00 UTC bounds what a clock of this century writes.
  if (const std::optional<qint64> created = mavuJsonInteger(map.value(key("created")));
      created && *created >= 1 && *created < 4102444800) {
    item.created = QDateTime::fromSecsSinceEpoch(*created).toLocalTime();
  }
  item.prompt = mavuValueText(map.value(key("prompt")));
  // The history carries service names: "wan_pro" gives wanPro, while the value name "wanPro" would
  // fall back to wan. A worker's job is read the other way, by value name.
  item.model = mavuVideoModelFromApiName(map.value(key("model")));
  item.preset = mavuVideoPresetFromName(map.value(key("preset")));
  item.photo = map.value(key("mode")) == QJsonValue(QStringLiteral("photo"));
  item.state = mavuValueText(map.value(key("state")));
  item.resolution = mavuVideoResolutionFromName(map.value(key("resolution")));
  if (const QJsonValue audio = map.value(key("generate_audio")); audio.isBool())
    item.generateAudio = audio.toBool();
  // One to two hours, both ends included: 3600 is kept, 3599 leaves the field as it was.
  if (const std::optional<qint64> seconds = mavuJsonInteger(map.value(key("processing_seconds")));
      seconds && *seconds >= 3600 && *seconds <= 7200) {
    item.processingSeconds = static_cast<int>(*seconds);
  }
  return item;
}

MavuVideoServerClient::MavuVideoServerClient(MavuApi& api, MavuVideoDownload download)
    : _api(api), _download(std::move(download)) {}

// Takes its arguments by value, because a coroutine may still run after the caller's own objects
// are gone.
QCoro::Task<QJsonObject> MavuVideoServerClient::call(QString action, MavuOrderedObject fields) {
  MavuOrderedObject body;
  body.insert(key("action"), action);
  for (const auto& [name, value] : fields.members()) body.insert(name, value);
  // Temporaries never span a suspension in these coroutines: GCC 12 destroys
  // them twice.
  QCoro::Task<QJsonObject> calling =
      _api.request(QStringLiteral("POST"), kPath, {}, std::move(body));
  const QJsonObject answer = co_await std::move(calling);
  co_return mavu::operations::dataMap(answer);
}

QCoro::Task<QJsonObject> MavuVideoServerClient::start(QString jobId, MavuVideoModel model,
                                                      QString prompt,
                                                      std::optional<QByteArray> photo,
                                                      MavuVideoPreset preset) {
  // Empty options leave the optional fields out of the request.
  return start(std::move(jobId), model, std::move(prompt), std::move(photo), preset, {});
}

// The photo goes up before the job is started, since the start request names it by id. A refused
// photo or a failed upload throws before that, so no job is started.
QCoro::Task<QJsonObject> MavuVideoServerClient::start(QString jobId, MavuVideoModel model,
                                                      QString prompt,
                                                      std::optional<QByteArray> photo,
                                                      MavuVideoPreset preset,
                                                      MavuVideoStartOptions options) {
  std::optional<QString> photoId;
  if (photo) {
    const std::optional<QString> extension = mavuVideoPhotoExtension(*photo);
    // The type is judged by the bytes. A photo of exactly kMaxPhotoBytes passes; one byte more is
    // refused before anything is sent.
    if (!extension || photo->size() > kMaxPhotoBytes)
      throw MavuStateError(QStringLiteral("Выберите JPG, PNG или WebP размером до 12 МБ."));
    MavuUploadOptions upload;
    upload.kind = QStringLiteral("share");
    // The upload is named after the job: id "abc" with extension "png" gives "MAVU-abc.png".
    QCoro::Task<QJsonObject> uploading =
        _api.uploadPrivateFile(*photo, QStringLiteral("application/octet-stream"),
                               QStringLiteral("MAVU-") + jobId + u'.' + *extension, upload);
    const QJsonObject uploaded = co_await std::move(uploading);
    photoId = mavuValueText(uploaded.value(key("id")));
  }
  MavuOrderedObject fields;
  fields.insert(key("id"), jobId);
  fields.insert(key("model"), mavuVideoModelApiName(model));
  fields.insert(key("preset"), mavuVideoPresetName(preset));
  fields.insert(key("prompt"), prompt);
  if (options.processingSeconds)
    fields.insert(key("processing_seconds"), *options.processingSeconds);
  if (photoId) fields.insert(key("photo"), *photoId);
  // Resolution and sound are sent for wanPro only; for another model, options that are set are
  // left out without an error. The processing time above goes with any model.
  if (model == MavuVideoModel::wanPro && options.resolution)
    fields.insert(key("resolution"), mavuVideoResolutionServiceValue(*options.resolution));
  if (model == MavuVideoModel::wanPro && options.generateAudio)
    fields.insert(key("generate_audio"), *options.generateAudio);
  QCoro::Task<QJsonObject> starting = call(QStringLiteral("start"), std::move(fields));
  QJsonObject answer = co_await std::move(starting);
  co_return answer;
}

QCoro::Task<QJsonObject> MavuVideoServerClient::status(QString jobId) {
  return call(QStringLiteral("status"), {{key("id"), jobId}});
}

QCoro::Task<QJsonObject> MavuVideoServerClient::cancel(QString jobId) {
  return call(QStringLiteral("cancel"), {{key("id"), jobId}});
}

// Two steps: the service answers with a link and a size, then the file is fetched. The bytes are
// checked as well, so a fetched error page is not passed on as a clip.
QCoro::Task<QByteArray> MavuVideoServerClient::video(QString jobId) {
  MavuOrderedObject fields;
  fields.insert(key("id"), jobId);
  QCoro::Task<QJsonObject> asking = call(QStringLiteral("video"), std::move(fields));
  const QJsonObject answer = co_await std::move(asking);
  QCoro::Task<QByteArray> fetching = download(answer.value(key("url")), answer.value(key("size")));
  const QByteArray bytes = co_await std::move(fetching);
  if (!mavuVideoIsMp4(bytes)) throw MavuStateError(QStringLiteral("Сервер вернул неверный MP4."));
  co_return bytes;
}

QCoro::Task<QList<MavuVideoHistoryItem>> MavuVideoServerClient::history() {
  QCoro::Task<QJsonObject> asking = call(QStringLiteral("history"));
  const QJsonObject answer = co_await std::move(asking);
  const QJsonValue items = answer.value(key("items"));
  // Without a list the whole call fails, but a bad entry is only skipped: of a text, an object
  // without an id and a good object, the last alone is returned.
  if (!items.isArray()) throw MavuTypeError("The history's items are not a list");
  QList<MavuVideoHistoryItem> entries;
  for (const QJsonValue& item : items.toArray()) {
    if (!item.isObject()) continue;
    if (std::optional<MavuVideoHistoryItem> entry = MavuVideoHistoryItem::parse(item.toObject()))
      entries.append(std::move(*entry));
  }
  co_return entries;
}

QCoro::Task<QByteArray> MavuVideoServerClient::readPhoto(QString path) {
  QFuture<std::optional<QByteArray>> reading =
      QtConcurrent::run([path]() -> std::optional<QByteArray> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        // One byte past the limit is enough: a huge file is not loaded whole, yet the result is
        // longer than kMaxPhotoBytes and start() refuses it.
        QByteArray bytes = file.read(kMaxPhotoBytes + 1);
        // read() can return a part of the file when it fails, so the error is checked too;
        // otherwise a cut-off photo would pass as complete.
        if (file.error() != QFileDevice::NoError) return std::nullopt;
        return bytes;
      });
  const std::optional<QByteArray> bytes = co_await std::move(reading);
  if (!bytes) throw MavuVideoFileError(QStringLiteral("Не удалось прочитать ") + path);
  co_return *bytes;
}

// Accepts only an https link to the service's own host and its media path, without user data.
// Strict parsing makes a malformed link invalid instead of repairing it.
std::optional<QUrl> MavuVideoServerClient::checkedLink(const QJsonValue& link,
                                                       const QString& siteName) {
  if (!link.isString()) return std::nullopt;
  const QUrl url(link.toString(), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host() != siteName ||
      !url.userInfo().isEmpty() || url.path() != QLatin1String("/mavu_gateway/media.php")) {
    return std::nullopt;
  }
  return url;
}

// Gives none for zero, for a negative size and for one above kMaxDownloadBytes; the limit itself
// is allowed.
std::optional<qint64> MavuVideoServerClient::checkedSize(const QJsonValue& size) {
  const std::optional<qint64> bytes = mavuJsonInteger(size);
  if (!bytes || *bytes < 1 || *bytes > kMaxDownloadBytes) return std::nullopt;
  return bytes;
}

// Serves clips and job photos alike. Link and size must both pass before the fetch begins, and it
// gets the parsed values, not the raw JSON.
QCoro::Task<QByteArray> MavuVideoServerClient::download(QJsonValue link, QJsonValue size) {
  const std::optional<QUrl> url = checkedLink(link, _api.siteName());
  const std::optional<qint64> bytes = checkedSize(size);
  if (!url || !bytes)
    throw MavuStateError(QStringLiteral("Сервер вернул неверную ссылку на файл."));
  QCoro::Task<QByteArray> fetching = _download(*url, *bytes);
  QByteArray fetched = co_await std::move(fetching);
  co_return fetched;
}

QCoro::Task<MavuVideoWorkAnswer> MavuVideoServerClient::work(QString workerId,
                                                             std::optional<QString> currentJob,
                                                             bool localGenerationRunning) {
  MavuOrderedObject fields;
  fields.insert(key("worker"), workerId);
  fields.insert(key("presets"), true);
  fields.insert(key("detail"), true);
  if (currentJob) fields.insert(key("id"), *currentJob);
  // Sent only by an idle worker while a local generation runs, so that the PC does not take on a
  // second render. A poll that names its current job leaves it out.
  if (!currentJob && localGenerationRunning) fields.insert(key("claim"), false);
  QCoro::Task<QJsonObject> polling = call(QStringLiteral("work"), std::move(fields));
  const QJsonObject answer = co_await std::move(polling);
  MavuVideoWorkAnswer work;
  // Only a JSON true cancels; a missing field, 1 or "true" does not.
  work.cancel = answer.value(key("cancel")) == QJsonValue(true);
  if (const QJsonValue job = answer.value(key("job")); job.isObject()) {
    const QJsonObject map = job.toObject();
    const QJsonValue id = map.value(key("id"));
    // The id is the one field checked here, as without it nothing could be reported. The others
    // are handed on as raw JSON for the render to check, so a bad one ends as a failed job the
    // service hears about instead of a failed poll.
    if (!id.isString()) throw MavuTypeError("The handed-out job has no id");
    MavuVideoWorkerJob handed;
    handed.id = id.toString();
    handed.model = map.value(key("model"));
    handed.preset = map.value(key("preset"));
    handed.prompt = map.value(key("prompt"));
    handed.photoUrl = map.value(key("photo_url"));
    handed.photoSize = map.value(key("photo_size"));
    handed.remainingSeconds = map.value(key("processing_remaining_seconds"));
    work.job = std::move(handed);
  }
  co_return work;
}

// The answer's content is not used, but a refusal still matters: it reaches the poll as an
// exception, whose status code decides what becomes of the job.
QCoro::Task<void> MavuVideoServerClient::report(QString workerId, QString jobId, QString state,
                                                QString message, std::optional<double> progress,
                                                std::optional<QString> video) {
  MavuOrderedObject fields;
  fields.insert(key("worker"), workerId);
  fields.insert(key("id"), jobId);
  fields.insert(key("state"), state);
  fields.insert(key("message"), message);
  // Always sent, as null when there is no measure, whereas the clip's id is left out until there
  // is one.
  fields.insert(key("progress"), progress ? QJsonValue(*progress) : QJsonValue());
  if (video) fields.insert(key("video"), *video);
  QCoro::Task<QJsonObject> reporting = call(QStringLiteral("report"), std::move(fields));
  co_await std::move(reporting);
}

// Failures go to the caller; the worker's stop() swallows them and limits the wait.
QCoro::Task<void> MavuVideoServerClient::offline(QString workerId) {
  MavuOrderedObject fields;
  fields.insert(key("worker"), workerId);
  QCoro::Task<QJsonObject> leaving = call(QStringLiteral("offline"), std::move(fields));
  co_await std::move(leaving);
}
