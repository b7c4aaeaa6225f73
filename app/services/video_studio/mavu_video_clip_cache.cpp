/*
 * Keeps downloaded videos as files in one folder and shares a running download among the callers
 * that ask for the same job. A request first looks for the file on a worker thread, then joins the
 * download listed for that id or starts one. The download writes its bytes under a temporary name
 * and renames the file when it is complete, so a clip appears under its final name only whole.
 * Worker threads handle files and plain values; the list of downloads is used outside them. Write
 * errors come back from the workers as text and are thrown by the coroutine.
 */
#include "services/video_studio/mavu_video_clip_cache.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>

#include <QCoro/QCoroFuture>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_secure_random.h"
#include "services/video_studio/mavu_video_checks.h"
#include "services/video_studio/mavu_video_job.h"
#include "services/video_studio/mavu_video_server_client.h"

namespace {

// A file of at most this many bytes is a failed earlier write, not a clip.
constexpr qint64 kLeastClip = 8;

// The usable cached file, or none; makes the folder when it is missing.
std::optional<QString> cached(const QString& folder, const QString& file) {
  QDir().mkpath(folder);
  const QFileInfo info(file);
  // A file of exactly 8 bytes still counts as a failed write and is fetched again.
  if (info.isFile() && info.size() > kLeastClip) return file;
  return std::nullopt;
}

// Written beside the target under a fresh name, synced, then renamed over
// whatever stands there (rename(2) replaces a short leftover, QFile::rename
// would refuse); the part never stays.
QString place(const QString& file, const QByteArray& bytes, const QString& suffix) {
  // The part lies in the target's own folder, so the rename stays on one file system and replaces
  // the target in one step.
  const QByteArray part = QFile::encodeName(file + u'.' + suffix + QStringLiteral(".part"));
  const int fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0)
    return QStringLiteral("Не удалось записать ") + file + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(errno));
  QString failure;
  // write may take fewer bytes than offered, so the loop goes on from the count already written.
  for (qsizetype done = 0; done < bytes.size() && failure.isEmpty();) {
    const ssize_t wrote =
        ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    // A signal interrupted the call before anything was written; the same range is tried again.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      failure = QString::fromLocal8Bit(std::strerror(errno));
      break;
    }
    done += wrote;
  }
  // Synced before the rename, so that after a crash the final name does not stand for data that
  // never reached the disk.
  if (failure.isEmpty() && ::fsync(fd) != 0) failure = QString::fromLocal8Bit(std::strerror(errno));
  // The descriptor is closed after a failure too, which is why close stands first in the
  // condition; the earlier error is the one kept.
  if (::close(fd) != 0 && failure.isEmpty()) failure = QString::fromLocal8Bit(std::strerror(errno));
  // A successful rename takes the part's name away, so the unlink below has something to remove
  // only after a failure.
  if (failure.isEmpty() && ::rename(part.constData(), QFile::encodeName(file).constData()) != 0)
    failure = QString::fromLocal8Bit(std::strerror(errno));
  ::unlink(part.constData());
  return failure.isEmpty()
             ? QString()
             : QStringLiteral("Не удалось записать ") + file + QStringLiteral(": ") + failure;
}

// The clip's bytes written to the target through QSaveFile; empty on success.
QString copyOut(const QString& clip, const QString& target) {
  QFile source(clip);
  if (!source.open(QIODevice::ReadOnly))
    return QStringLiteral("Не удалось прочитать ") + clip + QStringLiteral(": ") +
           source.errorString();
  const QByteArray bytes = source.readAll();
  if (source.error() != QFileDevice::NoError)
    return QStringLiteral("Не удалось прочитать ") + clip + QStringLiteral(": ") +
           source.errorString();
  QSaveFile copy(target);
  // QSaveFile replaces the target only at commit, so a file already there keeps its content when
  // an earlier step fails.
  if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() || !copy.commit())
    return QStringLiteral("Не удалось записать ") + target + QStringLiteral(": ") +
           copy.errorString();
  return {};
}

// Temporaries never span a suspension here: GCC 12 destroys them twice.
QCoro::Task<QString> fetch(MavuVideoRemoteClient* client, QString jobId, QString file) {
  // Nothing here uses the cache object, so a download goes on when the cache is destroyed. The
  // client is passed as a plain pointer and is not kept alive by it.
  QCoro::Task<QByteArray> asking = client->video(jobId);
  const QByteArray bytes = co_await std::move(asking);
  const QString suffix = secureRandomHexId();
  QFuture<QString> writing =
      QtConcurrent::run([file, bytes, suffix] { return place(file, bytes, suffix); });
  const QString failure = co_await std::move(writing);
  if (!failure.isEmpty()) throw MavuVideoFileError(failure);
  co_return file;
}

}  // namespace

MavuVideoClipCache::MavuVideoClipCache(QString folder, QObject* parent)
    : QObject(parent), _folder(std::move(folder)) {}

QString MavuVideoClipCache::defaultFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
         QStringLiteral("/mavu-video");
}

// The id becomes part of a path unchecked here; clip tests its form before calling this.
QString MavuVideoClipCache::fileOf(const QString& jobId) const {
  return _folder + QStringLiteral("/MAVU-") + jobId + QStringLiteral(".mp4");
}

QCoro::Task<QString> MavuVideoClipCache::clip(MavuVideoRemoteClient& client, QString jobId) {
  if (!mavuVideoIsJobId(jobId)) throw MavuStateError(QStringLiteral("Видео недоступно."));
  QPointer<MavuVideoClipCache> self(this);
  const QString file = fileOf(jobId);
  // A download already running for this id is joined at once, without looking at the disk.
  std::shared_ptr<Fetch> shared = _fetching.value(jobId);
  if (!shared) {
    const QString folder = _folder;
    QFuture<std::optional<QString>> looking =
        QtConcurrent::run([folder, file] { return cached(folder, file); });
    const std::optional<QString> found = co_await std::move(looking);
    if (found) co_return *found;
    // The cache may have been destroyed while the worker looked, and its members are used below.
    if (!self) throw MavuStateError(QStringLiteral("Видео недоступно."));
    // Asked again because another caller may have started the download during the look at the
    // disk. Two callers can both get this far; the first to resume starts it and the second joins.
    shared = _fetching.value(jobId);
    if (!shared) {
      shared = std::make_shared<Fetch>();
      // Listed before the download starts. There is no suspension between the second lookup and
      // this line, so two downloads of one id cannot be started here.
      _fetching.insert(jobId, shared);
      QCoro::Task<QString> fetching = fetch(&client, jobId, file);
      // The task is not awaited: it runs on by itself and holds the shared waiter until its result
      // or error is stored there.
      mavuCompleteWith(std::move(fetching), shared);
    }
  }
  // Waits without a limit; when the result is already there, this returns at once.
  auto waiting = mavuAwait(shared, std::chrono::milliseconds(-1));
  const std::optional<MavuOutcome<QString>> outcome = co_await std::move(waiting);
  // The first caller to resume removes the entry, after a failure too, so a later request tries
  // again. The comparison keeps a late caller from removing a newer download of the same id.
  if (self && _fetching.value(jobId) == shared) _fetching.remove(jobId);
  if (!outcome) throw MavuStateError(QStringLiteral("Видео недоступно."));
  // Each caller that shared the download gets the same error.
  if (outcome->failure) std::rethrow_exception(outcome->failure);
  co_return *outcome->value;
}

QCoro::Task<void> MavuVideoClipCache::saveCopy(QString clip, QString target) {
  // The worker gets its own copies of both paths and no member is used, so the copy does not
  // depend on the cache staying alive.
  QFuture<QString> copying = QtConcurrent::run([clip, target] { return copyOut(clip, target); });
  const QString failure = co_await std::move(copying);
  if (!failure.isEmpty()) throw MavuVideoFileError(failure);
}
