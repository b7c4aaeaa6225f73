/*
 * Forwards the chat's photo work to the client and to the photo cache, adding a check of the
 * upload's id. The functions are virtual, so a subclass can replace storage and network together.
 */
#include "services/ai_chat/mavu_assistant_chat_photos.h"

#include "services/ai_chat/mavu_assistant_job_rules.h"
#include "services/ai_chat/mavu_assistant_photo_cache.h"
#include "services/gateway/mavu_api.h"

QCoro::Task<QString> MavuAssistantChatPhotos::upload(QByteArray jpeg,
                                                     std::function<void(double)> onProgress,
                                                     std::function<bool()> shouldContinue) {
  MavuUploadOptions options;
  options.kind = QStringLiteral("share");
  options.onProgress = std::move(onProgress);
  options.shouldContinue = std::move(shouldContinue);
  auto uploading =
      _api.uploadPrivateFile(std::move(jpeg), QStringLiteral("image/jpeg"),
                             QStringLiteral("mavu-assistant-photo.jpg"), std::move(options));
  // The id is tested before it leaves this function, since callers use it as the key for `keep`,
  // `drop` and `cached` and as the photo of a message. The exception's text is shown to the user
  // as it stands.
  const QJsonObject done = co_await std::move(uploading);
  const QString id = mavuValueText(done.value(QLatin1String("id")));
  if (!mavuAssistantIsLongHex(id)) throw MavuFormatException("Некорректный ID фото");
  co_return id;
}

QCoro::Task<void> MavuAssistantChatPhotos::keep(QString id, QByteArray jpeg) {
  return MavuAssistantPhotoCache::save(_api, std::move(id), std::move(jpeg));
}

QCoro::Task<void> MavuAssistantChatPhotos::drop(QString id) {
  return MavuAssistantPhotoCache::remove(_api, std::move(id));
}

QCoro::Task<std::optional<QByteArray>> MavuAssistantChatPhotos::cached(QString id) {
  return MavuAssistantPhotoCache::read(_api, std::move(id));
}

QCoro::Task<void> MavuAssistantChatPhotos::clear() { return MavuAssistantPhotoCache::clear(_api); }
