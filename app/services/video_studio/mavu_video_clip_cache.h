// Finished clips of the remote studio kept on this computer: one MP4 per job
// id in the documents folder's "mavu-video", fetched once. Two asks for the
// same clip while it comes down share one request. Nothing is ever deleted.
// UI thread; the files are written on a worker.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <memory>

#include "services/tour/mavu_waiter.h"

class MavuVideoRemoteClient;

class MavuVideoClipCache : public QObject {
  Q_OBJECT

 public:
  explicit MavuVideoClipCache(QString folder = defaultFolder(), QObject* parent = nullptr);

  // The documents folder's "mavu-video".
  static QString defaultFolder();
  const QString& folder() const { return _folder; }
  // "MAVU-<job id>.mp4" in the folder.
  QString fileOf(const QString& jobId) const;

  // The cached MP4 of the job, fetched with the client's `video` when there
  // is none longer than 8 bytes. Fails with MavuStateError "Видео недоступно."
  // for a text that is not a job id; the client's and the disk's failures
  // pass unchanged. `client` must outlive the call.
  QCoro::Task<QString> clip(MavuVideoRemoteClient& client, QString jobId);

  // Writes a copy of a cached clip to the path the save dialog returned,
  // through QSaveFile: it completes only after commit() succeeded, and a
  // failed read or write leaves what stood at the path untouched
  // (MavuVideoFileError). Read and written on a worker.
  static QCoro::Task<void> saveCopy(QString clip, QString target);

 private:
  using Fetch = MavuWaiter<MavuOutcome<QString>>;

  QString _folder;
  QHash<QString, std::shared_ptr<Fetch>> _fetching;
};
