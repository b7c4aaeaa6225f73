// The chat's photos kept on this computer by upload id, so that the chat
// shows them again after a restart: one folder per account (named after the
// account, not the session token, so a new sign-in finds them), the 8 newest
// photos of at most 64 MiB together, none older than 14 days. Every failure
// counts as a photo that is not there. File work runs on the picture workers.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <optional>

class MavuApi;

class MavuAssistantPhotoCache {
 public:
  static constexpr qint64 kMaxBytes = 12'582'912;
  static constexpr qint64 kFolderBytes = 67'108'864;
  static constexpr int kFolderPhotos = 8;
  static constexpr qint64 kMaxAgeSeconds = 1'209'600;

  static QCoro::Task<void> save(MavuApi& api, QString id, QByteArray bytes);
  static QCoro::Task<void> remove(MavuApi& api, QString id);
  static QCoro::Task<std::optional<QByteArray>> read(MavuApi& api, QString id);
  static QCoro::Task<void> clear(MavuApi& api);

  // The account's folder; none without a signed-in account.
  static QCoro::Task<std::optional<QString>> accountFolder(MavuApi& api);
  // Where the account folders lie; suites point it at a folder of their own.
  static void useBaseFolderForTesting(const QString& folder);

  // The folder work itself, synchronous.
  static void saveIn(const QString& folder, const QString& id, const QByteArray& bytes);
  static void removeIn(const QString& folder, const QString& id);
  static std::optional<QByteArray> readIn(const QString& folder, const QString& id,
                                          const QDateTime& now);
  static void clearIn(const QString& folder);
  static void prune(const QString& folder, const QDateTime& now);
};
