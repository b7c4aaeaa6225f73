/*
 * Describes the demo account's offline items and serves the photos and videos some of them point
 * to. The item list and the seeding share the path constants below, so an item's path and the
 * served address cannot drift apart. Media files are generated in a temporary folder, read into
 * memory and handed to the gateway as bytes. A file that cannot be made or read ends the seeding
 * with an exception.
 */
#include "mavu_cache_demo.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <functional>
#include <stdexcept>

#include "mavu_test_gateway.h"
#include "media_player/mavu_test_clip.h"

namespace {

const QString kFirstPhoto = QStringLiteral("/media/offline/photo-1.jpg");
const QString kSecondPhoto = QStringLiteral("/media/offline/photo-2.jpg");
const QString kFeedVideo = QStringLiteral("/media/offline/feed-video.mp4");
const QString kChatVideo = QStringLiteral("/media/offline/chat-video.mp4");

// The folder and its file vanish on return, so the whole content is read into memory first. `make`
// runs only if the folder is valid, and its false result becomes an exception, not an empty file.
QByteArray made(const QString& name, const std::function<bool(const QString&)>& make) {
  QTemporaryDir folder;
  const QString path = folder.filePath(name);
  if (!folder.isValid() || !make(path)) {
    throw std::runtime_error("cannot make the demo cache's " + name.toStdString());
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("cannot read " + path.toStdString());
  return file.readAll();
}

QString sha256Hex(const QString& text) {
  return QString::fromLatin1(
      QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

}  // namespace

// The id depends on the seed alone, so each run and each caller gets the same 32 lower-case hex
// digits for it.
QString mavuDemoTrackId(const char* seed) {
  return QString::fromLatin1(
      QCryptographicHash::hash(QByteArray(seed), QCryptographicHash::Md5).toHex());
}

// Feed items are keyed by a hash, the others by a readable prefix such as "movie:511".
QList<MavuDemoCacheItem> mavuDemoCacheItems() {
  // The feed names a saved file by a hash of its host and path; the demo
  // site's host is localhost.
  const auto feedId = [](const QString& path) {
    // For the first photo the hashed text is "localhost/media/offline/photo-1.jpg", with no scheme
    // or port.
    return sha256Hex(QStringLiteral("localhost") + path);
  };
  // Used in both the key and the path, which must name the same track.
  const QString track = mavuDemoTrackId("demo-track-1");
  return {
      {QStringLiteral("music"), QStringLiteral("mp3"), QStringLiteral("music:") + track,
       QStringLiteral("/media/music/") + track + QStringLiteral(".mp3"),
       QStringLiteral("Белые ночи"), QStringLiteral("Ансамбль «Невский»"), false},
      {QStringLiteral("movie"), QStringLiteral("mp4"), QStringLiteral("movie:511"),
       QStringLiteral("/media/demo/main.mp4"), QStringLiteral("Тихая гавань"),
       QStringLiteral("Сохранено для офлайн-просмотра"), false},
      {QStringLiteral("media"), QStringLiteral("jpg"), feedId(kFirstPhoto), kFirstPhoto,
       QStringLiteral("Фото из ленты"), QString(), false},
      {QStringLiteral("media"), QStringLiteral("jpg"), feedId(kSecondPhoto), kSecondPhoto,
       QStringLiteral("Фото из ленты"), QString(), false},
      {QStringLiteral("media"), QStringLiteral("mp4"), feedId(kFeedVideo), kFeedVideo,
       QStringLiteral("Видео из ленты"), QString(), false},
      {QStringLiteral("media"), QStringLiteral("mp4"), QStringLiteral("chat:demo-attachment-1"),
       kChatVideo, QStringLiteral("Видео из чата"), QString(), true},
  };
}

// Can throw part way, with the earlier files already served.
void seedMediaCacheDemo(MavuTestGateway& gateway) {
  gateway.serveMedia(
      kFirstPhoto,
      made(QStringLiteral("photo-1.jpg"),
           [](const QString& path) { return mavu::test::makeTestPhoto(path, 1600, 1200, 0); }),
      "image/jpeg");
  // The sides are swapped against the first photo, giving the feed two different shapes.
  gateway.serveMedia(
      kSecondPhoto,
      made(QStringLiteral("photo-2.jpg"),
           [](const QString& path) { return mavu::test::makeTestPhoto(path, 1200, 1600, 18); }),
      "image/jpeg");
  gateway.serveMedia(kFeedVideo, made(QStringLiteral("feed.mp4"), [](const QString& path) {
                       return mavu::test::makeTestFilm(path, 4);
                     }));
  // A film with frame times: a clip without them plays as one frame.
  gateway.serveMedia(kChatVideo, made(QStringLiteral("chat.mp4"), [](const QString& path) {
                       return mavu::test::makeTestFilm(path, 3);
                     }));
}
