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
#include "services/profile/mavu_profile_achievements.h"
#include "services/profile/mavu_profile_gifts.h"
#include "services/profile/mavu_profile_photo.h"
#include "services/profile/mavu_profile_storage.h"
#include "services/profile/mavu_profile_summary.h"
#include "services/profile/mavu_public_profile.h"
#include "services/profile/mavu_singer_clip_item.h"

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
  // The same answer read as the own profile shows it.
  QCoro::Task<MavuProfileSummary> ownProfileSummary();
  QCoro::Task<QJsonObject> settings();
  QCoro::Task<QJsonObject> friendProfile(QString userId, int page = 0);
  // The same answer checked and read as a visitor sees it
  // (MavuPublicProfile::fromResponse).
  QCoro::Task<MavuPublicProfile> publicProfile(QString userId, int page = 0);
  QCoro::Task<QList<QJsonObject>> professionalProfile(QString userId, QString role);
  // The singer role's two lists as the singer header reads them: the banner
  // clips ("singer_clips") and the tracks ("singer").
  QCoro::Task<QList<MavuSingerClipItem>> bannerClips(QString userId);
  QCoro::Task<QList<MavuSingerTrack>> singerTracks(QString userId);
  QCoro::Task<MavuAchievements> profileAchievements();
  QCoro::Task<void> updateProfileBiography(QString biography);
  QCoro::Task<MavuProfilePhoto> updateProfilePhoto(QString kind, QByteArray jpeg,
                                                   std::function<void(double)> onProgress = {});
  QCoro::Task<MavuGiftsPage> profileGifts(std::optional<QString> profileId = std::nullopt,
                                          std::optional<QString> before = std::nullopt);
  QCoro::Task<MavuGiftSent> sendProfileGift(qint64 giftId, QString nonce, QString note,
                                            QString recipientId);
  QCoro::Task<MavuSingerClipsPage> singerClips(qint64 offset,
                                               std::optional<QString> userId = std::nullopt);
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
  QCoro::Task<QList<MavuStorageTarget>> storageTargets();
  // The stored files and an upload's status as read records; the raw forms
  // below keep every key (the music player takes their download links).
  QCoro::Task<QList<MavuStoredFile>> storedFiles();
  QCoro::Task<MavuStorageStatus> uploadStatus(QString uploadId);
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
