// Chat videos in the offline media cache: the copy a circle or the video
// viewer plays locally, and the background download that makes it. Every
// failure reads as "no copy": playback then streams from the address.
#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class MavuApi;
class MavuLocalChatCache;
class MavuMediaCache;

class MavuChatVideoCache {
 public:
  static constexpr qint64 kMaxBytes = 41'943'040;

  // Either may be none (no cache in this session): nothing is found or kept.
  MavuChatVideoCache(MavuApi& api, MavuMediaCache* media, MavuLocalChatCache* chats);
  ~MavuChatVideoCache();
  MavuChatVideoCache(const MavuChatVideoCache&) = delete;
  MavuChatVideoCache& operator=(const MavuChatVideoCache&) = delete;

  // The cache's media id of an attachment.
  static QString mediaId(const QString& attachmentId) {
    return QStringLiteral("chat:") + attachmentId;
  }

  // The local path of a cached copy: the offline cache's usable file, else
  // the older per-account chat-video file (1024 bytes at least, touched).
  QCoro::Task<std::optional<QString>> cachedVideo(QString attachmentId);
  // Downloads the video at `address` (https on the site only) into the
  // offline cache as an automatic chat video and gives its path.
  QCoro::Task<std::optional<QString>> cacheVideo(QString attachmentId, QString address);

 private:
  MavuApi& _api;
  MavuMediaCache* _media;
  MavuLocalChatCache* _chats;
  // False once this object went: a lookup in flight then ends as "no copy".
  std::shared_ptr<bool> _alive;
};
