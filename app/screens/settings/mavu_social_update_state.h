// The mobile edition's update dialog without its widgets: the package's
// download with its progress, then the hand-over to the platform's installer
// through the updater channel. This desktop program has no updater channel
// and never opens the dialog; with the channel absent the first call fails
// and the download's error shows.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "services/settings/mavu_settings_operations.h"

class MavuHttpClient;
class MavuHttpTransfer;

// The platform side of the updater (`mavu/app_version`): the folder a
// package may be saved in (none when there is none) and the installer of a
// saved package of a build, which answers "permission" when the user must
// first allow installs from this application.
struct MavuUpdaterChannel {
  std::function<QCoro::Task<std::optional<QString>>()> downloadDirectory;
  std::function<QCoro::Task<QString>(qint64 build)> installUpdate;

  // The desktop's: no native side, every call fails.
  static MavuUpdaterChannel absent();
};

class MavuSocialUpdateState : public QObject {
  Q_OBJECT

 public:
  static inline const QString kDownloadFailed =
      QStringLiteral("Загрузка прервалась. Попробуйте ещё раз.");
  static inline const QString kInstallFailed =
      QStringLiteral("Android не смог открыть обновление. Скачайте файл ещё раз.");

  // `limit`: each channel call, the connection, the response and every gap
  // between two pieces of the body.
  MavuSocialUpdateState(SocialRelease release, MavuHttpClient& http, MavuUpdaterChannel channel,
                        std::chrono::milliseconds limit = std::chrono::seconds(20),
                        QObject* parent = nullptr);
  ~MavuSocialUpdateState() override;

  const SocialRelease& release() const { return _release; }
  bool downloading() const { return _downloading; }
  bool downloaded() const { return _downloaded; }
  bool installing() const { return _installing; }
  bool needsPermission() const { return _needsPermission; }
  int percent() const { return _percent; }
  const std::optional<QString>& error() const { return _error; }
  // The package's place once downloaded: <folder>/mavu-social-<build>.apk.
  const QString& target() const { return _target; }

  // The main button: installs a downloaded package, else downloads it.
  void act();
  // The dialog closed: a running download ends and leaves no partial file.
  void close();

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> download();
  QCoro::Task<void> install();
  // The body into `path`; false on any failure.
  QCoro::Task<bool> receive(QString path);

  SocialRelease _release;
  QPointer<MavuHttpClient> _http;
  MavuUpdaterChannel _channel;
  std::chrono::milliseconds _limit;
  std::unique_ptr<MavuHttpTransfer> _transfer;
  // Ends the wait of a running download.
  QPointer<QObject> _stop;
  QString _target;
  bool _closed = false;
  bool _downloading = false;
  bool _downloaded = false;
  bool _installing = false;
  bool _needsPermission = false;
  int _percent = 0;
  std::optional<QString> _error;
};
