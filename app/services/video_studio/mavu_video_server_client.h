// The service's video path, mavu/video: the PC host's worker actions (work,
// report, offline) and the remote studio's (info, start, status, cancel,
// video, history). Answers are read here once; the studio's status maps stay
// maps for its own rules. Holds nothing between calls.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "services/gateway/mavu_json.h"
#include "services/video_studio/mavu_video_model.h"

class MavuApi;

// Fetches exactly `size` bytes of a link the client has checked, or fails.
using MavuVideoDownload = std::function<QCoro::Task<QByteArray>(QUrl link, qint64 size)>;

// What the remote studio drives: the service, or a PC on the local network.
class MavuVideoRemoteClient {
 public:
  virtual ~MavuVideoRemoteClient() = default;
  virtual QCoro::Task<QJsonObject> start(QString jobId, MavuVideoModel model, QString prompt,
                                         std::optional<QByteArray> photo,
                                         MavuVideoPreset preset) = 0;
  virtual QCoro::Task<QJsonObject> status(QString jobId) = 0;
  virtual QCoro::Task<QJsonObject> cancel(QString jobId) = 0;
  // The finished clip as MP4 bytes.
  virtual QCoro::Task<QByteArray> video(QString jobId) = 0;
};

// One entry of the account's video history.
struct MavuVideoHistoryItem {
  QString id;
  std::optional<QDateTime> created;
  QString prompt;
  MavuVideoModel model = MavuVideoModel::wan;
  MavuVideoPreset preset = MavuVideoPreset::quick;
  bool photo = false;
  QString state;
  MavuVideoResolution resolution = MavuVideoResolution::native;
  std::optional<bool> generateAudio;
  std::optional<int> processingSeconds;

  // None when the id is not a job id.
  static std::optional<MavuVideoHistoryItem> parse(const QJsonObject& map);
};

// A job the service hands to this PC. Model, preset and prompt stay as sent:
// a bad one fails that job, not the poll that brought it.
struct MavuVideoWorkerJob {
  QString id;
  QJsonValue model;
  QJsonValue preset;
  QJsonValue prompt;
  QJsonValue photoUrl;
  QJsonValue photoSize;
  QJsonValue remainingSeconds;
};

struct MavuVideoWorkAnswer {
  std::optional<MavuVideoWorkerJob> job;
  bool cancel = false;
};

// The optional fields of an order; resolution and sound go only with wanPro.
struct MavuVideoStartOptions {
  std::optional<int> processingSeconds;
  std::optional<MavuVideoResolution> resolution;
  std::optional<bool> generateAudio;
};

class MavuVideoServerClient : public MavuVideoRemoteClient {
 public:
  static constexpr qint64 kMaxPhotoBytes = 12582912;
  static constexpr qint64 kMaxDownloadBytes = 26214400;

  MavuVideoServerClient(MavuApi& api, MavuVideoDownload download);

  // One POST of mavu/video: `action`, then the fields in order. Completes with
  // the answer's `data`, which must be a map (MavuTypeError otherwise).
  QCoro::Task<QJsonObject> call(QString action, MavuOrderedObject fields = {});

  QCoro::Task<QJsonObject> start(QString jobId, MavuVideoModel model, QString prompt,
                                 std::optional<QByteArray> photo, MavuVideoPreset preset) override;
  QCoro::Task<QJsonObject> start(QString jobId, MavuVideoModel model, QString prompt,
                                 std::optional<QByteArray> photo, MavuVideoPreset preset,
                                 MavuVideoStartOptions options);
  QCoro::Task<QJsonObject> status(QString jobId) override;
  QCoro::Task<QJsonObject> cancel(QString jobId) override;
  QCoro::Task<QByteArray> video(QString jobId) override;
  QCoro::Task<QList<MavuVideoHistoryItem>> history();
  // A file the service offers: an https link to its own media path and an
  // exact size, else "Сервер вернул неверную ссылку на файл." unfetched.
  QCoro::Task<QByteArray> download(QJsonValue link, QJsonValue size);

  // The worker's poll. `currentJob` while it has one; `claim` false only
  // when it has none and a local generation runs.
  QCoro::Task<MavuVideoWorkAnswer> work(QString workerId, std::optional<QString> currentJob,
                                        bool localGenerationRunning);
  QCoro::Task<void> report(QString workerId, QString jobId, QString state, QString message,
                           std::optional<double> progress, std::optional<QString> video);
  QCoro::Task<void> offline(QString workerId);

  // A picked photo for `start`, read on a worker: at most one byte past the
  // limit, so a huge file swapped in is refused without filling memory.
  // Fails with MavuVideoFileError when it cannot be read.
  static QCoro::Task<QByteArray> readPhoto(QString path);

  // The link and size checks of `download`: the address to fetch, or none.
  static std::optional<QUrl> checkedLink(const QJsonValue& link, const QString& siteName);
  static std::optional<qint64> checkedSize(const QJsonValue& size);

 private:
  MavuApi& _api;
  MavuVideoDownload _download;
};
