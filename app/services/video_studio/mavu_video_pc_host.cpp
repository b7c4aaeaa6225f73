/*
 * Makes this PC a worker for the account's video service: the host owns the worker, and the worker
 * polls for a job, renders it and reports how it went. Polling and rendering are coroutines that
 * run side by side and share one job record: the render writes its state, message, progress and
 * clip id there, and the polls send what they find. A timer set at the end of one poll starts the
 * next, so polls do not overlap. After a detach, the host's generation counter and the worker's
 * stopped flag mute whatever is still running.
 */
#include "services/video_studio/mavu_video_pc_host.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <QCoro/QCoroFuture>

#include "base/mavu_time_limit.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_secure_random.h"
#include "services/preferences/mavu_preferences.h"
#include "services/tour/mavu_waiter.h"
#include "services/video_studio/mavu_video_checks.h"
#include "services/video_studio/mavu_video_job.h"
#include "services/video_studio/mavu_video_preferences.h"
#include "services/video_studio/mavu_video_timings.h"

namespace {

const QString kWaitingForSignIn = QStringLiteral("Ожидает входа в MAVU");
const QString kReady = QStringLiteral("Готов принимать задания");
// Also the test for an unfinished job: a state other than this one is final, and the next poll
// reports it and lets the job go.
const QString kRunning = QStringLiteral("running");

// Gives the link's callers a task to await even when the host is gone or there is no client.
QCoro::Task<void> mavuNothingToDo() { co_return; }

bool hasFfmpeg(const QString& engineFolder) {
  return QFileInfo::exists(engineFolder + QStringLiteral("/engine/ffmpeg.exe"));
}

}  // namespace

// The worker's current service job: written by its render, read by the polls.
class MavuVideoQueued {
 public:
  explicit MavuVideoQueued(QString id) : id(std::move(id)) { limit.setSingleShot(true); }

  // The flag is set first because the job exists only while the render holds one; a cancel that
  // comes earlier is passed on by the render once it has made the job.
  void cancel() {
    cancelled = true;
    if (job) job->cancel();
  }

  QString id;
  std::unique_ptr<MavuVideoJob> job;
  QString state = kRunning;
  QString message = QStringLiteral("Загрузка задания…");
  std::optional<double> progress;
  // The id the upload returned. It stays empty until then, and the report leaves the field out.
  std::optional<QString> video;
  bool cancelled = false;
  // Set together with cancelled when the limit runs out, so that the end of the render can tell a
  // timeout from a cancel by the service.
  bool timedOut = false;
  QTimer limit;
};

// Must be owned by a shared_ptr: its coroutines hold references of their own, so it lives on until
// they end, even after the host has let go of it. It has at most one poll and one job at a time.
class MavuVideoWorker : public std::enable_shared_from_this<MavuVideoWorker> {
 public:
  MavuVideoWorker(MavuApi& api, std::shared_ptr<void> owner, MavuVideoDownload download,
                  std::function<void(const QString&)> onStatus, std::function<void()> onPolled)
      : _api(api),
        _owner(std::move(owner)),
        _client(api, std::move(download)),
        _onStatus(std::move(onStatus)),
        _onPolled(std::move(onPolled)),
        _id(secureRandomHexId()) {
    // Single shot, because pollCycle sets it again after each poll; a slow answer delays the next
    // poll instead of overlapping it.
    _timer.setSingleShot(true);
    QObject::connect(&_timer, &QTimer::timeout, &_context, [this] { start(); });
  }

  const QString& id() const { return _id; }

  void start() {
    if (_stopped || _polling) return;
    // A QCoro task starts at once and goes on when the returned object is dropped, so nobody has
    // to await the poll.
    pollCycle(shared_from_this());
  }

  // Stops polling and cancels the current job; nothing more is reported.
  void halt() {
    _stopped = true;
    _timer.stop();
    if (_current) _current->cancel();
  }

  // Lets a poll that is still out end first, for at most stopPoll, so that the offline message
  // normally follows the last work request. Then it says offline, for at most stopOffline.
  QCoro::Task<void> stop() {
    auto self = shared_from_this();
    halt();
    if (_pollDone && _pollDone->pending()) {
      auto waiting = mavuAwait(_pollDone, mavuVideoTimings().stopPoll);
      co_await std::move(waiting);
    }
    if (!_offlineSent) {
      // Set before the await, so a second stop() during the wait does not send the message again.
      _offlineSent = true;
      try {
        QCoro::Task<void> offline = _client.offline(_id);
        QCoro::Task<void> limited = mavuWithin(std::move(offline), mavuVideoTimings().stopOffline);
        co_await std::move(limited);
      } catch (...) {
        // Going offline is a courtesy: the service notices a silent worker too.
      }
    }
  }

 private:
  void status(const QString& text) {
    if (!_stopped) _onStatus(text);
  }

  // Temporaries never span a suspension in these coroutines: GCC 12 destroys
  // them twice.
  static QCoro::Task<void> pollCycle(std::shared_ptr<MavuVideoWorker> self) {
    self->_polling = true;
    // A fresh waiter for each poll; stop() waits on it, so every path below has to reach its
    // completion.
    self->_pollDone = std::make_shared<MavuWaiter<bool>>();
    // The job this poll speaks for. Without one, the poll asks for work.
    const std::shared_ptr<MavuVideoQueued> job = self->_current;
    try {
      std::optional<QString> current;
      if (job) current = job->id;
      QCoro::Task<MavuVideoWorkAnswer> polling =
          self->_client.work(self->_id, current, MavuVideoJob::generationRunning());
      const MavuVideoWorkAnswer answer = co_await std::move(polling);
      if (!self->_stopped) {
        if (!job) {
          if (answer.job) {
            auto queued = std::make_shared<MavuVideoQueued>(answer.job->id);
            // Made current before the render starts, because render() runs up to its first
            // suspension inside the call. Its task is dropped, so it goes on beside the polls.
            self->_current = queued;
            self->status(queued->message);
            render(self, queued, *answer.job);
          } else {
            self->status(kReady);
          }
        } else {
          if (answer.cancel) job->cancel();
          // Read before the report is sent, since the render may end during that await. If the
          // state is "running" here and turns "ready" meanwhile, finished stays false, the job
          // stays current, and the next poll sends "ready" with the clip id.
          const bool finished = job->state != kRunning;
          QCoro::Task<void> reporting = self->_client.report(
              self->_id, job->id, job->state, job->message, job->progress, job->video);
          co_await std::move(reporting);
          if (finished) {
            if (self->_current == job) self->_current.reset();
            self->status(kReady);
          } else {
            self->status(job->message);
          }
        }
      }
    } catch (const MavuApiException& error) {
      if (!self->_stopped) {
        // A 409 stops the render but keeps the job current, so its end can still be reported. A
        // 404 drops only a job that has ended; a running one stays, so no second job is taken
        // beside it.
        if (error.statusCode() == 409 && job) job->cancel();
        if (error.statusCode() == 404 && job && job->state != kRunning && self->_current == job)
          self->_current.reset();
        self->status(error.message());
      }
    } catch (const MavuStateError& error) {
      self->status(error.message());
    } catch (...) {
      self->status(QStringLiteral("Восстановление подключения…"));
    }
    self->_polling = false;
    // Releases a waiting stop(). The catches above swallow every exception, so this line is
    // reached after a failed poll too.
    self->_pollDone->complete(true);
    if (!self->_stopped) {
      // A failed poll sets the timer as well, which is how the worker recovers from a lost
      // connection. A job taken in this very cycle already counts for the shorter or longer wait.
      self->_timer.start(self->_current ? mavuVideoTimings().pollWithJob
                                        : mavuVideoTimings().pollIdle);
      self->_onPolled();
    }
  }

  // Carries one order from photo to uploaded clip and writes the outcome only to the shared
  // record; it sends no report itself. Exceptions end as a state and a message, so the polls have
  // something to report.
  static QCoro::Task<void> render(std::shared_ptr<MavuVideoWorker> self,
                                  std::shared_ptr<MavuVideoQueued> queued,
                                  MavuVideoWorkerJob order) {
    std::unique_ptr<QTemporaryDir> photoFolder;
    QString photoPath;
    // Takes 0 to 7200 seconds, two hours at most. A missing value, or one such as 7201, sets no
    // limit; 0 fires as soon as the event loop runs again.
    if (const std::optional<qint64> seconds = mavuJsonInteger(order.remainingSeconds);
        seconds && *seconds >= 0 && *seconds <= 7200) {
      // A raw pointer is enough, since the timer is a member of the record and the connection dies
      // with it. A shared_ptr here would make the record keep itself alive.
      QObject::connect(&queued->limit, &QTimer::timeout, &queued->limit, [raw = queued.get()] {
        raw->timedOut = true;
        raw->cancel();
      });
      queued->limit.start(std::chrono::seconds(*seconds));
    }
    try {
      // An unknown model fails the job, while an unknown preset is read as quick.
      const std::optional<MavuVideoModel> model = mavuVideoModelFromName(order.model);
      if (!model) throw MavuTypeError("The job names no known model");
      const MavuVideoPreset preset = mavuVideoPresetFromName(order.preset);
      const QString engineFolder = mavuVideoEngineFolder();
      const QString outputFolder = mavuVideoOutputFolder(engineFolder);
      // The record owns the job and the job owns this callback, so a strong reference would be a
      // cycle that is never freed.
      const std::weak_ptr<MavuVideoQueued> weak = queued;
      queued->job = std::make_unique<MavuVideoJob>(
          engineFolder, outputFolder, *model, preset,
          [weak](const QString& stage, std::optional<double> fraction) {
            if (auto held = weak.lock()) {
              held->message = stage;
              held->progress = fraction;
            }
          });
      // A cancel() from before the job existed has only set the flag.
      if (queued->cancelled) queued->job->cancel();
      if (!order.photoUrl.isUndefined() && !order.photoUrl.isNull() && !queued->cancelled) {
        QCoro::Task<QByteArray> fetching = self->_client.download(order.photoUrl, order.photoSize);
        const QByteArray bytes = co_await std::move(fetching);
        // Taken from the bytes, not from the link. Bytes that give no extension fail the job.
        const std::optional<QString> extension = mavuVideoPhotoExtension(bytes);
        if (!extension) throw MavuStateError(QStringLiteral("Фото задания повреждено."));
        photoFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                      QStringLiteral("/mavu-video-server-XXXXXX"));
        if (!photoFolder->isValid())
          throw MavuVideoFileError(QStringLiteral("Не удалось создать временную папку: ") +
                                   photoFolder->errorString());
        photoPath = photoFolder->path() + QStringLiteral("/photo.") + *extension;
        // Written on a pool thread to keep the UI free. The flush belongs to the check because
        // write() may only fill a buffer, and a full disk would show up later.
        QFuture<bool> writing = QtConcurrent::run([photoPath, bytes] {
          QFile out(photoPath);
          return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.flush();
        });
        const bool written = co_await std::move(writing);
        if (!written) throw MavuVideoFileError(QStringLiteral("Не удалось записать ") + photoPath);
      }
      if (!order.prompt.isString()) throw MavuTypeError("The job's prompt is not a text");
      std::optional<QString> photo;
      if (!photoPath.isEmpty()) photo = photoPath;
      QCoro::Task<QString> running = queued->job->run(order.prompt.toString(), photo);
      const QString file = co_await std::move(running);
      // The cancel may have come while the clip was rendered; then nothing is uploaded.
      if (queued->cancelled || self->_stopped) {
        queued->state = QStringLiteral("cancelled");
      } else {
        queued->message = QStringLiteral("Сохранение видео…");
        queued->progress.reset();
        QFuture<std::optional<QByteArray>> reading =
            QtConcurrent::run([file]() -> std::optional<QByteArray> {
              QFile in(file);
              if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
              return in.readAll();
            });
        const std::optional<QByteArray> clip = co_await std::move(reading);
        if (!clip) throw MavuVideoFileError(QStringLiteral("Не удалось прочитать ") + file);
        MavuUploadOptions upload;
        upload.kind = QStringLiteral("share");
        QCoro::Task<QJsonObject> uploading = self->_api.uploadPrivateFile(
            *clip, QStringLiteral("application/octet-stream"), QFileInfo(file).fileName(), upload);
        const QJsonObject uploaded = co_await std::move(uploading);
        queued->video = mavuValueText(uploaded.value(QStringLiteral("id")));
        // Checked once more, because a cancel during the upload still counts although the clip has
        // its id by now.
        queued->state = queued->cancelled ? QStringLiteral("cancelled") : QStringLiteral("ready");
      }
    } catch (const MavuStateError& error) {
      queued->state = queued->cancelled ? QStringLiteral("cancelled") : QStringLiteral("failed");
      // Only the first line goes to the service: "A\nB" is reported as "A".
      queued->message = queued->cancelled ? QStringLiteral("Генерация остановлена.")
                                          : error.message().section(u'\n', 0, 0);
    } catch (...) {
      queued->state = queued->cancelled ? QStringLiteral("cancelled") : QStringLiteral("failed");
      queued->message = queued->cancelled ? QStringLiteral("Генерация остановлена.")
                                          : QStringLiteral("Не удалось обработать задание.");
    }
    queued->limit.stop();
    // The limit works through cancel(), so the state above reads "cancelled" by now; a timeout has
    // to end as "failed" instead.
    if (queued->timedOut) {
      queued->state = QStringLiteral("failed");
      queued->message = QStringLiteral("Истекло максимальное время обработки видео.");
    }
    // Nothing is awaited from the final state to the end, so no poll sees a finished job with its
    // old progress.
    queued->progress.reset();
    queued->job.reset();
    if (!photoPath.isEmpty()) QFile::remove(photoPath);
    photoFolder.reset();
  }

  MavuApi& _api;
  // Keeps the client behind _api alive. Declared before _client, so it is released after it.
  std::shared_ptr<void> _owner;
  MavuVideoServerClient _client;
  std::function<void(const QString&)> _onStatus;
  std::function<void()> _onPolled;
  QString _id;
  // Set and cleared only by pollCycle. An ended job stays here until its end is reported or the
  // service answers 404.
  std::shared_ptr<MavuVideoQueued> _current;
  QObject _context;
  QTimer _timer;
  bool _polling = false;
  std::shared_ptr<MavuWaiter<bool>> _pollDone;
  // Never cleared: a halted worker is not used again, and a new attach makes a new one.
  bool _stopped = false;
  bool _offlineSent = false;
};

MavuVideoPcHost::MavuVideoPcHost(QObject* parent) : QObject(parent), _status(kWaitingForSignIn) {}

MavuVideoPcHost::~MavuVideoPcHost() {
  // Its tasks keep the worker until they end; none of them polls again.
  if (_worker) _worker->halt();
}

MavuVideoPcHost& MavuVideoPcHost::instance() {
  // Never deleted, so no destructor runs for it while the process exits.
  static MavuVideoPcHost* host = new MavuVideoPcHost;
  return *host;
}

// The closures hold the host weakly and the client through `owner`. With an empty owner, the
// caller must keep `api` valid for as long as the link is used.
MavuVideoHostLink MavuVideoPcHost::linkFor(MavuApi* api, std::shared_ptr<void> owner) {
  MavuVideoHostLink link;
  QPointer<MavuVideoPcHost> self(this);
  link.signedIn = [api] { return api && api->isAuthenticated(); };
  // A plain function that returns the host's task, not a coroutine itself, so its captures need
  // not outlive the call.
  link.setEnabled = [self, api, owner](bool on) -> QCoro::Task<void> {
    if (!self || !api) return mavuNothingToDo();
    return self->setEnabled(*api, on, owner);
  };
  link.attach = [self, api, owner]() -> QCoro::Task<void> {
    if (!self || !api) return mavuNothingToDo();
    return self->attach(*api, owner);
  };
  return link;
}

QString MavuVideoPcHost::workerId() const { return _worker ? _worker->id() : QString(); }

QCoro::Task<void> MavuVideoPcHost::attach(MavuApi& api, std::shared_ptr<void> owner) {
  if (!api.isAuthenticated() || _worker) co_return;
  const quint64 generation = ++_generation;
  QPointer<MavuVideoPcHost> self(this);
  const bool intake = mavuVideoIntakeEnabled();
  setEnabledValue(intake);
  if (!intake || _worker) co_return;
  const QString engineFolder = mavuVideoEngineFolder();
  // A folder on a slow or sleeping drive must not hold up the UI thread.
  QFuture<bool> looking = QtConcurrent::run([engineFolder] { return hasFfmpeg(engineFolder); });
  const bool ffmpeg = co_await std::move(looking);
  // The lookup may outlast the host or this attach. If it began as generation 5 and a detach made
  // it 6, the numbers differ and no worker is made.
  if (!self || _generation != generation || _worker) co_return;
  if (!ffmpeg) {
    setStatus(QStringLiteral("Выберите папку установленного движка"));
    co_return;
  }
  MavuVideoDownload download = _downloadMaker ? _downloadMaker(api) : MavuVideoDownload();
  if (!download) {
    // Without a fetch of its own the build cannot take photo jobs: they fail
    // as any job that cannot be rendered.
    download = [](QUrl, qint64) -> QCoro::Task<QByteArray> {
      throw std::runtime_error("No download for job photos in this build");
      // Never reached, but it makes the lambda a coroutine, so the exception waits in the task for
      // the render that awaits it.
      co_return QByteArray();
    };
  }
  _worker = std::make_shared<MavuVideoWorker>(
      api, std::move(owner), std::move(download),
      [self, generation](const QString& text) {
        if (self && self->_generation == generation) self->setStatus(text);
      },
      [self, generation] {
        if (self && self->_generation == generation) Q_EMIT self->pollEnded();
      });
  // Set before start(), which may run far enough to set a status of its own.
  setStatus(QStringLiteral("Подключение…"));
  _worker->start();
}

QCoro::Task<void> MavuVideoPcHost::detach() {
  ++_generation;
  // Moved out before the wait, so working() is false at once.
  std::shared_ptr<MavuVideoWorker> worker = std::move(_worker);
  QPointer<MavuVideoPcHost> self(this);
  if (worker) {
    QCoro::Task<void> stopping = worker->stop();
    co_await std::move(stopping);
  }
  if (self) setStatus(kWaitingForSignIn);
}

QCoro::Task<void> MavuVideoPcHost::setEnabled(MavuApi& api, bool value,
                                              std::shared_ptr<void> owner) {
  // Stored first, because attach() reads the switch back from the preferences and would otherwise
  // see the old value.
  MavuPreferences::setValue(kMavuVideoIntakeKey, value);
  setEnabledValue(value);
  QPointer<MavuVideoPcHost> self(this);
  if (value) {
    QCoro::Task<void> attaching = attach(api, std::move(owner));
    co_await std::move(attaching);
  } else {
    QCoro::Task<void> detaching = detach();
    co_await std::move(detaching);
    // Replaces the sign-in text that detach() has just set.
    if (self) setStatus(QStringLiteral("Приём заданий выключен"));
  }
}

void MavuVideoPcHost::setStatus(const QString& status) {
  // Polls repeat the same text again and again; only a change is signalled.
  if (_status == status) return;
  _status = status;
  Q_EMIT statusChanged();
}

void MavuVideoPcHost::setEnabledValue(bool value) {
  if (_enabled == value) return;
  _enabled = value;
  Q_EMIT enabledChanged();
}
