// The service's video path, mavu/video: the studio orders jobs ("start"),
// follows them ("status", "cancel", "info", "history") and fetches the clip
// ("video"); a PC host polls for the account's wan and ltx jobs ("work"),
// reports their progress and result ("report") and leaves ("offline").
// Finished clips and job photos are stored uploads, offered on media.php.
// state("video"): "jobs" (id -> job), "workers" (id -> last poll time) and
// the switches "pro_renders" (wan_pro jobs finish at their first status with
// the stored "pro_clip" upload) and "offline_after_ms" (how long a silent
// worker still counts as online, 15000 by default).
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "mavu_service_model.h"
#include "mavu_test_gateway.h"
#include "routes.h"

namespace {

using Model = MavuServiceModel;

const QString kVideo = QStringLiteral("video");

// A missing key or a value that is not text gives an empty string, so callers can compare the
// result without testing for the key first.
QString text(const QJsonObject& map, const char* key) {
  return map.value(QLatin1String(key)).toString();
}

// Exactly 32 lowercase hex digits are accepted. The \A and \z anchors cover the whole text, where
// a plain $ would let a trailing newline through. Worker ids are held to the same form.
bool isJobId(const QString& id) {
  static const QRegularExpression pattern(QStringLiteral("\\A[a-f0-9]{32}\\z"));
  return pattern.match(id).hasMatch();
}

// The three final states. The start, report, status and cancel actions rely on this test, and none
// of the last three changes a job that has reached one of them.
bool finished(const QJsonObject& job) {
  const QString state = text(job, "state");
  return state == QLatin1String("ready") || state == QLatin1String("failed") ||
         state == QLatin1String("cancelled");
}

// The view of a job that the studio receives. It leaves out the owner, the worker and the upload
// ids.
QJsonObject statusOf(const QJsonObject& job) {
  QJsonObject status{
      {QStringLiteral("id"), job.value(QLatin1String("id"))},
      {QStringLiteral("state"), job.value(QLatin1String("state"))},
      {QStringLiteral("processing_seconds"), job.value(QLatin1String("processing_seconds"))}};
  if (job.contains(QLatin1String("message")))
    status.insert(QStringLiteral("message"), job.value(QLatin1String("message")));
  // Progress is passed on only when it is a number, so a null or text value from a host does not
  // reach the studio.
  if (job.value(QLatin1String("progress")).isDouble())
    status.insert(QStringLiteral("progress"), job.value(QLatin1String("progress")));
  const qint64 limit = job.value(QLatin1String("processing_seconds")).toInteger();
  const qint64 started = job.value(QLatin1String("started")).toInteger();
  // The countdown starts when a PC takes the job; until then the full limit is shown. With a limit
  // of 3600 and a start 100 seconds ago, 3500 remain; after 4000 seconds the qMax holds the answer
  // at 0.
  const qint64 spent = started > 0 ? QDateTime::currentSecsSinceEpoch() - started : 0;
  status.insert(QStringLiteral("processing_remaining_seconds"), qMax<qint64>(0, limit - spent));
  return status;
}

QJsonObject historyItemOf(const QJsonObject& job) {
  QJsonObject item;
  // The history carries just these keys, and those a job lacks are skipped. Resolution and sound,
  // for example, are stored for wan_pro jobs alone.
  for (const char* key : {"id", "created", "prompt", "model", "preset", "mode", "state",
                          "resolution", "generate_audio", "processing_seconds"}) {
    if (job.contains(QLatin1String(key)))
      item.insert(QLatin1String(key), job.value(QLatin1String(key)));
  }
  return item;
}

// The service's model names as a PC host reads them.
QString workerModelName(const QString& apiName) {
  return apiName == QLatin1String("wan_pro") ? QStringLiteral("wanPro") : apiName;
}

qint64 storedSize(MavuTestGateway& gateway, const QString& uploadId) {
  return gateway.blob(QStringLiteral("upload:") + uploadId).size();
}

// A thin view of the gateway's video state. It holds nothing but the reference, so one can be made
// for each request and all of them see the same jobs and workers. Jobs are handed out as copies: a
// change counts only after put().
struct Video {
  MavuTestGateway& gateway;
  QJsonObject& state() { return gateway.state(kVideo); }
  QJsonObject jobs() { return state().value(QLatin1String("jobs")).toObject(); }
  // Writes the whole job under its id, replacing any earlier one. The map is a copy too, so it
  // must go back into the state after the insert.
  void put(const QJsonObject& job) {
    QJsonObject all = jobs();
    all.insert(text(job, "id"), job);
    state().insert(QStringLiteral("jobs"), all);
  }
  // One worker heard from within the window is enough. With the default of 15000 ms, a poll 10
  // seconds ago counts and one 16 seconds ago does not. Silent workers stay in the map and are
  // merely passed over.
  bool online() {
    const qint64 window = state().value(QLatin1String("offline_after_ms")).toInteger(15000);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QJsonObject workers = state().value(QLatin1String("workers")).toObject();
    for (const QJsonValue& seen : workers)
      if (now - seen.toInteger() <= window) return true;
    return false;
  }
  // Each valid poll renews the worker's time, and the offline action removes it at once instead of
  // waiting for the window to pass. Removing an unknown worker does nothing.
  void seen(const QString& worker, bool here) {
    QJsonObject workers = state().value(QLatin1String("workers")).toObject();
    if (here) {
      workers.insert(worker, QDateTime::currentMSecsSinceEpoch());
    } else {
      workers.remove(worker);
    }
    state().insert(QStringLiteral("workers"), workers);
  }
  // The account's jobs, newest first.
  QList<QJsonObject> of(qint64 owner) {
    QList<QJsonObject> found;
    for (const QJsonValue& job : jobs())
      if (job.toObject().value(QLatin1String("owner")).toInteger() == owner)
        found.append(job.toObject());
    // The map is ordered by job id, which says nothing about age. The sequence number gives a
    // strict order even for jobs created within the same second.
    std::sort(found.begin(), found.end(), [](const QJsonObject& a, const QJsonObject& b) {
      return a.value(QLatin1String("seq")).toInteger() > b.value(QLatin1String("seq")).toInteger();
    });
    return found;
  }
};

// All refusals come before the first write, so a rejected order leaves the state untouched.
MavuGatewayReply start(Video& video, qint64 me, const QJsonObject& body) {
  const QString id = text(body, "id");
  if (!isJobId(id)) return mavuBadRequest(QStringLiteral("Недопустимый идентификатор задания"));
  const QString model = text(body, "model");
  if (model != QLatin1String("wan") && model != QLatin1String("ltx") &&
      model != QLatin1String("wan_pro")) {
    return mavuBadRequest(QStringLiteral("Неизвестная модель"));
  }
  // The client picks the id, and the jobs of all accounts share one map. Without this test a
  // second order with the same id would overwrite the first in put().
  if (video.jobs().contains(id))
    return MavuGatewayReply::error(409, QStringLiteral("Задание уже создано"));
  // An account may have one unfinished job at a time, whatever its model.
  for (const QJsonObject& job : video.of(me)) {
    if (!finished(job))
      return MavuGatewayReply::error(409, QStringLiteral("Предыдущее видео ещё создаётся"));
  }
  // The number is taken after the checks, so refused orders use none. A missing counter reads as
  // 0, which makes the first job number 1.
  const qint64 seq = video.state().value(QLatin1String("seq")).toInteger() + 1;
  video.state().insert(QStringLiteral("seq"), seq);
  // Fields missing from the body are not stored, since QJsonObject drops undefined values. The
  // mode follows from whether a photo was sent, and a missing or non-numeric time limit becomes
  // 3600 seconds.
  QJsonObject job{
      {QStringLiteral("id"), id},
      {QStringLiteral("owner"), me},
      {QStringLiteral("seq"), seq},
      {QStringLiteral("created"), QDateTime::currentSecsSinceEpoch()},
      {QStringLiteral("model"), model},
      {QStringLiteral("preset"), body.value(QLatin1String("preset"))},
      {QStringLiteral("prompt"), body.value(QLatin1String("prompt"))},
      {QStringLiteral("mode"),
       body.contains(QLatin1String("photo")) ? QStringLiteral("photo") : QStringLiteral("text")},
      {QStringLiteral("state"), QStringLiteral("queued")},
      {QStringLiteral("message"), QStringLiteral("В очереди")},
      {QStringLiteral("processing_seconds"),
       body.value(QLatin1String("processing_seconds")).toInteger(3600)}};
  if (body.contains(QLatin1String("photo")))
    job.insert(QStringLiteral("photo"), body.value(QLatin1String("photo")));
  // Resolution and sound are kept for wan_pro alone; with other models they are ignored without an
  // error.
  if (model == QLatin1String("wan_pro")) {
    job.insert(QStringLiteral("resolution"), body.contains(QLatin1String("resolution"))
                                                 ? body.value(QLatin1String("resolution"))
                                                 : QJsonValue(QStringLiteral("native")));
    if (body.contains(QLatin1String("generate_audio")))
      job.insert(QStringLiteral("generate_audio"), body.value(QLatin1String("generate_audio")));
  }
  video.put(job);
  return MavuGatewayReply::success(statusOf(job));
}

MavuGatewayReply work(Video& video, qint64 me, const QJsonObject& body) {
  const QString worker = text(body, "worker");
  if (!isJobId(worker)) return mavuBadRequest(QStringLiteral("Недопустимый исполнитель"));
  // Marked as seen before anything else, so polls during a job, polls that find no work and even
  // those answered "not found" keep the host online.
  video.seen(worker, true);
  // A poll that names a job asks whether to go on with it; one without an id asks for new work.
  if (body.contains(QLatin1String("id"))) {
    const QJsonObject job = video.jobs().value(text(body, "id")).toObject();
    // An unknown job, another worker's job and another account's job all give the same answer.
    if (job.isEmpty() || text(job, "worker") != worker ||
        job.value(QLatin1String("owner")).toInteger() != me)
      return mavuNotFound(QStringLiteral("Задание не найдено"));
    QJsonObject answer;
    // An empty answer means carry on. The flag is set by the cancel action, and this is how a
    // running host learns of it.
    if (job.value(QLatin1String("cancel_requested")).toBool())
      answer.insert(QStringLiteral("cancel"), true);
    return MavuGatewayReply::success(answer);
  }
  // A host can report that it is there without taking work by sending claim as false. A missing
  // claim is undefined, which does not equal false, so such a poll does take work.
  if (body.value(QLatin1String("claim")) == QJsonValue(false)) return MavuGatewayReply::success();
  QList<QJsonObject> queue = video.of(me);
  // The list comes newest first; reversed, it hands out the oldest queued job: 3, 2, 1 becomes 1,
  // 2, 3.
  std::reverse(queue.begin(), queue.end());
  for (QJsonObject job : queue) {
    // The wan_pro jobs are not given to hosts; the status action finishes them.
    if (text(job, "state") != QLatin1String("queued") ||
        text(job, "model") == QLatin1String("wan_pro"))
      continue;
    // The claim is stored before the answer goes out, so the next poll does not get the same job.
    // The worker's id recorded here is what later polls and reports must match, and the start time
    // sets off the countdown in statusOf.
    job.insert(QStringLiteral("state"), QStringLiteral("running"));
    job.insert(QStringLiteral("message"), QStringLiteral("Загрузка задания…"));
    job.insert(QStringLiteral("worker"), worker);
    job.insert(QStringLiteral("started"), QDateTime::currentSecsSinceEpoch());
    video.put(job);
    QJsonObject handed{{QStringLiteral("id"), job.value(QLatin1String("id"))},
                       {QStringLiteral("model"), workerModelName(text(job, "model"))},
                       {QStringLiteral("preset"), job.value(QLatin1String("preset"))},
                       {QStringLiteral("prompt"), job.value(QLatin1String("prompt"))},
                       {QStringLiteral("processing_remaining_seconds"),
                        job.value(QLatin1String("processing_seconds"))}};
    // The size is read from the same stored upload that the link names.
    if (job.contains(QLatin1String("photo"))) {
      const QString photo = text(job, "photo");
      handed.insert(QStringLiteral("photo_url"), mavuStoredFileLink(video.gateway, photo));
      handed.insert(QStringLiteral("photo_size"), storedSize(video.gateway, photo));
    }
    return MavuGatewayReply::success(QJsonObject{{QStringLiteral("job"), handed}});
  }
  return MavuGatewayReply::success();
}

MavuGatewayReply report(Video& video, qint64 me, const QJsonObject& body) {
  // A report has to name the worker that claimed the job and come from the job's own account.
  QJsonObject job = video.jobs().value(text(body, "id")).toObject();
  if (job.isEmpty() || text(job, "worker") != text(body, "worker") ||
      job.value(QLatin1String("owner")).toInteger() != me) {
    return mavuNotFound(QStringLiteral("Задание не найдено"));
  }
  const QString state = text(body, "state");
  // After a cancel request only progress reports are refused. A final state still gets through,
  // which lets the host close the job.
  if (job.value(QLatin1String("cancel_requested")).toBool() && state == QLatin1String("running"))
    return MavuGatewayReply::error(409, QStringLiteral("Задание отменено"));
  // A late report on a finished job is answered with success but changes nothing, so a final state
  // can't be overwritten.
  if (!finished(job)) {
    job.insert(QStringLiteral("state"), state);
    job.insert(QStringLiteral("message"), body.value(QLatin1String("message")));
    // A report without progress removes the earlier value, because inserting an undefined value
    // into a QJsonObject deletes the key. The message above behaves the same way.
    job.insert(QStringLiteral("progress"), body.value(QLatin1String("progress")));
    if (body.contains(QLatin1String("video")))
      job.insert(QStringLiteral("video"), body.value(QLatin1String("video")));
    // A ready report must bring its video in the same body. Otherwise the job is stored as failed,
    // so that the studio is not told of a clip it can't fetch.
    if (state == QLatin1String("ready") && !body.contains(QLatin1String("video")))
      job.insert(QStringLiteral("state"), QStringLiteral("failed"));
    video.put(job);
  }
  return MavuGatewayReply::success();
}

}  // namespace

void registerVideoRoutes(MavuTestGateway& gateway) {
  // One path serves the studio and the hosts, told apart by the action. Those handled first need
  // no existing job; the rest share the lookup further down.
  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/video"),
      [&gateway](Model&, qint64 me, const MavuGatewayCall& call) {
        Video video{gateway};
        const QJsonObject& body = call.body;
        const QString action = text(body, "action");
        if (action == QLatin1String("start")) return start(video, me, body);
        if (action == QLatin1String("work")) return work(video, me, body);
        if (action == QLatin1String("report")) return report(video, me, body);
        if (action == QLatin1String("offline")) {
          video.seen(text(body, "worker"), false);
          return MavuGatewayReply::success();
        }
        if (action == QLatin1String("history")) {
          QJsonArray items;
          for (const QJsonObject& job : video.of(me)) items.append(historyItemOf(job));
          return MavuGatewayReply::success(QJsonObject{{QStringLiteral("items"), items}});
        }
        if (action == QLatin1String("info")) {
          // The online flag is worked out from the workers' last polls; the other values are
          // fixed.
          QJsonObject info{
              {QStringLiteral("online"), video.online()},
              {QStringLiteral("video_pro"), true},
              {QStringLiteral("accepting"), true},
              {QStringLiteral("video_pro_resolutions"),
               QJsonArray{QStringLiteral("native"), QStringLiteral("2k"), QStringLiteral("4k")}},
              {QStringLiteral("video_pro_audio"), true},
              {QStringLiteral("processing_limits"), QJsonArray{3600, 7200}},
              {QStringLiteral("default_processing_seconds"), 3600}};
          const QList<QJsonObject> mine = video.of(me);
          // The list is newest first, so its first job is the latest. An account without jobs gets
          // no "last" key.
          if (!mine.isEmpty()) info.insert(QStringLiteral("last"), statusOf(mine.first()));
          return MavuGatewayReply::success(info);
        }
        // From here on an action needs a job of the caller's own. An unknown action without such a
        // job therefore answers "not found", and reaches the bad request at the end only with one.
        QJsonObject job = video.jobs().value(text(body, "id")).toObject();
        if (job.isEmpty() || job.value(QLatin1String("owner")).toInteger() != me)
          return mavuNotFound(QStringLiteral("Задание не найдено"));
        if (action == QLatin1String("status")) {
          // The presence of the pro_clip upload decides this: with it the first status call
          // completes the job, without it the job keeps its state. A cancelled job counts as
          // finished and is not brought back.
          if (text(job, "model") == QLatin1String("wan_pro") && !finished(job) &&
              video.state().contains(QLatin1String("pro_clip"))) {
            job.insert(QStringLiteral("state"), QStringLiteral("ready"));
            job.insert(QStringLiteral("message"), QStringLiteral("Видео готово"));
            job.insert(QStringLiteral("video"), video.state().value(QLatin1String("pro_clip")));
            video.put(job);
          }
          return MavuGatewayReply::success(statusOf(job));
        }
        if (action == QLatin1String("cancel")) {
          if (!finished(job)) {
            // For a running job this flag is all that changes. The host reads it on its next poll,
            // and its further running reports are refused.
            job.insert(QStringLiteral("cancel_requested"), true);
            // A job no PC has taken yet ends here; a running one when its PC stops.
            if (text(job, "state") == QLatin1String("queued")) {
              job.insert(QStringLiteral("state"), QStringLiteral("cancelled"));
              job.insert(QStringLiteral("message"), QStringLiteral("Генерация остановлена."));
            }
            video.put(job);
          }
          return MavuGatewayReply::success(statusOf(job));
        }
        if (action == QLatin1String("video")) {
          // Both tests are needed, since the link below is built from the video field.
          if (text(job, "state") != QLatin1String("ready") || !job.contains(QLatin1String("video")))
            return MavuGatewayReply::error(409, QStringLiteral("Видео ещё не готово"));
          const QString upload = text(job, "video");
          return MavuGatewayReply::success(
              QJsonObject{{QStringLiteral("url"), mavuStoredFileLink(gateway, upload)},
                          {QStringLiteral("size"), storedSize(gateway, upload)}});
        }
        return mavuBadRequest(QStringLiteral("Неизвестное действие"));
      });
}

// The clip is made and read before the state is touched, so each early return leaves the gateway
// as it was.
void seedVideoDemoData(MavuTestGateway& gateway, qint64 owner) {
  // A test pattern made by Debian's ffmpeg, said so in its prompt; without
  // ffmpeg the history starts empty.
  QTemporaryDir folder;
  const QString file = folder.filePath(QStringLiteral("demo.mp4"));
  QProcess ffmpeg;
  // Thirteen frames at 12 per second make a clip of a little over one second. The yuv420p format
  // suits common players, and faststart moves the index to the front so that playback can begin
  // before the whole file has arrived.
  ffmpeg.start(
      QStringLiteral("ffmpeg"),
      {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
       QStringLiteral("-nostdin"), QStringLiteral("-f"), QStringLiteral("lavfi"),
       QStringLiteral("-i"), QStringLiteral("testsrc=size=320x192:rate=12"),
       QStringLiteral("-frames:v"), QStringLiteral("13"), QStringLiteral("-an"),
       QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
       QStringLiteral("yuv420p"), QStringLiteral("-movflags"), QStringLiteral("+faststart"), file});
  // The wait also fails when ffmpeg could not be started, so a missing program and a run longer
  // than 60 seconds end here alike.
  if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) return;
  QFile clip(file);
  if (!clip.open(QIODevice::ReadOnly)) return;
  const QString upload = QStringLiteral("d0d0d0d0d0d0d0d0d0d0d0d0d0d0d0d0");
  // The bytes are copied into the gateway because the temporary folder is deleted when this
  // function returns.
  gateway.blob(QStringLiteral("upload:") + upload) = clip.readAll();
  Video video{gateway};
  // Uses the same counter as start(), so jobs ordered during the demo are listed above this one.
  const qint64 seq = video.state().value(QLatin1String("seq")).toInteger() + 1;
  video.state().insert(QStringLiteral("seq"), seq);
  // The same clip doubles as the result of wan_pro jobs, which from now on finish at their first
  // status call.
  video.state().insert(QStringLiteral("pro_clip"), upload);
  // Stored as ready and with its video field, so the clip can be fetched at once and does not
  // block a new order.
  video.put(QJsonObject{
      {QStringLiteral("id"), QStringLiteral("d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1")},
      {QStringLiteral("owner"), owner},
      {QStringLiteral("seq"), seq},
      {QStringLiteral("created"), QDateTime::currentSecsSinceEpoch() - 3600},
      {QStringLiteral("model"), QStringLiteral("wan")},
      {QStringLiteral("preset"), QStringLiteral("quick")},
      {QStringLiteral("prompt"), QStringLiteral("Тестовая таблица (демонстрационный ролик)")},
      {QStringLiteral("mode"), QStringLiteral("text")},
      {QStringLiteral("state"), QStringLiteral("ready")},
      {QStringLiteral("message"), QStringLiteral("Видео готово")},
      {QStringLiteral("video"), upload},
      {QStringLiteral("processing_seconds"), 3600}});
}
