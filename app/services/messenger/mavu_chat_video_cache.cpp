/*
 * Looks up a local copy of a chat video and downloads one into the media cache when asked. Both
 * paths use the same media id, so a finished download can be found by a later lookup, which falls
 * back to an older file named by account scope and attachment. Exceptions inside either try block
 * become an empty result.
 */
#include "services/messenger/mavu_chat_video_cache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "services/gateway/mavu_api.h"
#include "services/media_cache/mavu_cache_store.h"
#include "services/media_cache/mavu_media_cache.h"
#include "services/messenger/mavu_local_chat_cache.h"

MavuChatVideoCache::MavuChatVideoCache(MavuApi& api, MavuMediaCache* media,
                                       MavuLocalChatCache* chats)
    : _api(api), _media(media), _chats(chats), _alive(std::make_shared<bool>(true)) {}

// A suspended lookup holds its own reference to this flag, so it can still read it after the
// object is gone.
MavuChatVideoCache::~MavuChatVideoCache() { *_alive = false; }

QCoro::Task<std::optional<QString>> MavuChatVideoCache::cachedVideo(QString attachmentId) {
  if (attachmentId.isEmpty() || !_media) co_return std::nullopt;
  // This object and its caches go with the session, possibly during a wait:
  // after one only locals are used, and the chat cache only while this lives.
  const std::shared_ptr<bool> alive = _alive;
  MavuLocalChatCache* const chats = _chats;
  const QString legacyFolder = _media->legacyChatDirectory();
  try {
    auto finding = _media->cachedFile(mediaId(attachmentId), QStringLiteral("mp4"));
    const std::optional<QString> cached = co_await std::move(finding);
    if (cached) co_return cached;
    // The chat cache may have gone during the wait, so the flag must be checked before chats is
    // dereferenced. The later wait needs no such check, because only locals are used after it.
    if (!*alive || !chats) co_return std::nullopt;
    auto scoping = chats->scope();
    const std::optional<QString> scope = co_await std::move(scoping);
    if (!scope) co_return std::nullopt;
    const QString legacy =
        QDir(legacyFolder)
            .filePath(MavuLocalChatCache::sha256Hex(*scope + QLatin1Char('|') + attachmentId) +
                      QStringLiteral(".mp4"));
    const QFileInfo info(legacy);
    if (!info.isFile() || info.size() < 1024) co_return std::nullopt;
    QFile file(legacy);
    // ReadWrite keeps the contents, where WriteOnly alone would truncate the video. If opening
    // fails, only the new modification time is lost and the path is still returned.
    if (file.open(QIODevice::ReadWrite)) {
      file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    }
    co_return legacy;
  } catch (...) {
    co_return std::nullopt;
  }
}

QCoro::Task<std::optional<QString>> MavuChatVideoCache::cacheVideo(QString attachmentId,
                                                                   QString address) {
  if (attachmentId.isEmpty() || !_media) co_return std::nullopt;
  const QUrl url(address, QUrl::StrictMode);
  // The address is checked before any download starts; a malformed or refused one gives no copy.
  if (!url.isValid() || !mavu::cache::isCacheableSource(_api.siteUrl(), url)) {
    co_return std::nullopt;
  }
  try {
    MavuDownloadOptions options;
    options.automatic = true;
    auto downloading = _media->download(_api, QStringLiteral("mp4"), QStringLiteral("media"),
                                        kMaxBytes, mediaId(attachmentId), address,
                                        QStringLiteral("Видео из чата"), std::move(options));
    // Nothing of this object is touched after this wait, so no liveness check is needed here.
    const QString path = co_await std::move(downloading);
    co_return path;
  } catch (...) {
    co_return std::nullopt;
  }
}
