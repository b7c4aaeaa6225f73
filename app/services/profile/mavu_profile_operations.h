#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "services/gateway/mavu_json.h"

class MavuApi;

// Profile, gift, storage and preference operations: the own and other
// profiles, achievements, biography and photos, gifts, singer clips, the
// profile template and interface design kept on the server, the Google link
// and the private storage.
// A view over the client: make it where it is needed and keep it until the
// tasks it returned have finished.
class MavuProfileOperations {
 public:
  explicit MavuProfileOperations(MavuApi& api) : _api(api) {}

  // The site the client speaks to, whose host and port pictures must name.
  QUrl siteUrl() const;

  static const QStringList kProfileTemplates;
  static const QStringList kInterfaceDesigns;
  // The host of the site the client speaks to, which site-relative pictures
  // are read against.
  QString siteName() const;
  QCoro::Task<QJsonObject> profileSummary();
  QCoro::Task<QJsonObject> settings();
  QCoro::Task<QJsonObject> friendProfile(QString userId, int page = 0);
  QCoro::Task<QList<QJsonObject>> professionalProfile(QString userId, QString role);
  QCoro::Task<QJsonObject> profileAchievements();
  QCoro::Task<void> updateProfileBiography(QString biography);
  QCoro::Task<QJsonObject> updateProfilePhoto(QString kind, QByteArray jpeg,
                                              std::function<void(double)> onProgress = {});
  QCoro::Task<QJsonObject> profileGifts(std::optional<QString> profileId = std::nullopt,
                                        std::optional<QJsonValue> before = std::nullopt);
  QCoro::Task<QJsonObject> sendProfileGift(qint64 giftId, QString nonce, QString note,
                                           QString recipientId);
  QCoro::Task<QJsonObject> singerClips(qint64 offset, std::optional<QString> userId = std::nullopt);
  QCoro::Task<void> changeSingerClip(QString clipId, QString action,
                                     std::optional<QString> title = std::nullopt,
                                     std::optional<QString> description = std::nullopt,
                                     std::optional<bool> enabled = std::nullopt);
  // Uploads a clip's MP4 of `size` bytes from `path` in pieces (the file is
  // never held whole) and gives the upload id that "create" takes.
  QCoro::Task<QString> uploadSingerClip(QString path, QString name, qint64 size,
                                        std::function<void(double)> onProgress,
                                        std::function<bool()> shouldContinue);
  QCoro::Task<QString> profileTemplate();
  QCoro::Task<QString> updateProfileTemplate(QString templateId);
  QCoro::Task<QString> interfaceDesign();
  QCoro::Task<QString> updateInterfaceDesign(QString design);
  QCoro::Task<bool> googleLinkStatus();
  QCoro::Task<QList<QJsonObject>> storageTargets();
  QCoro::Task<QList<QJsonObject>> storageFiles();
  QCoro::Task<QJsonObject> storageStatus(QString uploadId);
  QCoro::Task<QJsonObject> storageSendNow(QString uploadId);
  // Stores a file of the private storage on `storageId` (the automatic
  // choice when none) and gives the upload's id, none when the answer names
  // none.
  QCoro::Task<std::optional<QString>> uploadStorageFile(QByteArray bytes, QString mime,
                                                        QString name,
                                                        std::optional<QString> storageId,
                                                        std::function<void(double)> onProgress);

 private:
  MavuApi& _api;
};
