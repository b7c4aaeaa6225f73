// This PC as a renderer of the account's service jobs. One host per process:
// while the account is signed in and intake is on, its worker polls the
// service (outbound requests only), renders a handed-out job with the local
// engine and uploads the clip. A generation counter makes a late attach or a
// late status text of an old worker harmless after a detach. UI thread.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

#include "services/video_studio/mavu_video_server_client.h"

class MavuApi;
class MavuVideoWorker;

// The host as a studio drives it over one client: whether that client is
// signed in, the intake switch and a new attach (after an engine folder
// was chosen). Without a client it is never signed in.
struct MavuVideoHostLink {
  std::function<bool()> signedIn;
  std::function<QCoro::Task<void>(bool)> setEnabled;
  std::function<QCoro::Task<void>()> attach;
};

class MavuVideoPcHost : public QObject {
  Q_OBJECT

 public:
  // Makes the download of a job's photo for a client.
  using DownloadMaker = std::function<MavuVideoDownload(MavuApi&)>;

  explicit MavuVideoPcHost(QObject* parent = nullptr);
  ~MavuVideoPcHost() override;

  // The process's host, made on first use.
  static MavuVideoPcHost& instance();

  const QString& status() const { return _status; }
  bool enabled() const { return _enabled; }
  // Whether a worker polls now.
  bool working() const { return _worker != nullptr; }
  // The current worker's id, empty without one.
  QString workerId() const;

  void setDownloadMaker(DownloadMaker maker) { _downloadMaker = std::move(maker); }

  // The link over `api` (none: signed out); `owner` keeps the client alive.
  MavuVideoHostLink linkFor(MavuApi* api, std::shared_ptr<void> owner = {});

  // Starts a worker for the client's account when it is signed in, intake is
  // on and the engine folder has FFmpeg. `owner` keeps the client alive for
  // as long as the worker may use it.
  QCoro::Task<void> attach(MavuApi& api, std::shared_ptr<void> owner = {});
  // Stops and drops the worker; ends once it has said it is offline (or the
  // limits of that passed).
  QCoro::Task<void> detach();
  // The intake switch: stored, then attach or detach.
  QCoro::Task<void> setEnabled(MavuApi& api, bool value, std::shared_ptr<void> owner = {});

 Q_SIGNALS:
  void statusChanged();
  void enabledChanged();
  // A poll of the current worker ended, answered or not (diagnostics).
  void pollEnded();

 private:
  void setStatus(const QString& status);
  void setEnabledValue(bool value);

  QString _status;
  bool _enabled = true;
  quint64 _generation = 0;
  std::shared_ptr<MavuVideoWorker> _worker;
  DownloadMaker _downloadMaker;
};
