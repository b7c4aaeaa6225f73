// Loads pictures for the shared controls (avatars, previews): HTTPS links only,
// decoded on a worker to fit a square, kept in a memory cache. Widgets ask it
// and repaint when the picture arrives; they do no I/O themselves.
#pragma once

#include <QtCore/QCache>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtNetwork/QSslCertificate>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class MavuHttpClient;

class MavuImageLoader : public QObject {
  Q_OBJECT

 public:
  static MavuImageLoader& instance();

  // Only links with the scheme https and a host are loaded.
  static bool isUsableLink(const QUrl& url);
  // The decoded side in pixels for a logical size: the size times the device
  // pixel ratio (2 when unknown), rounded up to a multiple of 64, at least 64,
  // at most `maxPixels`.
  static int previewSide(qreal logicalSize, qreal devicePixelRatio, int maxPixels = 1536);

  // Calls `done` on the UI thread with the picture fitted into a square of
  // `side` pixels, or a null image when it cannot be loaded; nothing when
  // `context` is gone by then. A cached picture is given at once.
  void request(const QUrl& url, int side, QObject* context,
               std::function<void(const QImage&)> done);
  std::optional<QImage> cached(const QUrl& url, int side) const;

  // Certificates trusted besides the system store (the local test gateway).
  void setExtraCaCertificates(const QList<QSslCertificate>& certificates);
  void clearCache();

  static constexpr qint64 kMaxDownloadBytes = 16 * 1024 * 1024;
  // Redirects followed, each to https again.
  static constexpr int kMaxRedirects = 5;

 private:
  MavuImageLoader();
  QCoro::Task<> fetch(QUrl url, int side, QString key);
  QCoro::Task<QByteArray> download(QUrl url);
  MavuHttpClient& http();

  struct Waiter {
    QPointer<QObject> context;
    std::function<void(const QImage&)> done;
  };
  QCache<QString, QImage> _cache;
  QHash<QString, QList<Waiter>> _pending;
  QList<QSslCertificate> _extraCa;
  QPointer<MavuHttpClient> _http;
};

// Loads a preview picture sized for `logicalSize` at `devicePixelRatio` (2 when
// unknown), at most `maxPixels` on a side; `done` runs while `context` lives.
void mavuPreviewImage(QObject* context, const QUrl& link, qreal logicalSize, qreal devicePixelRatio,
                      std::function<void(const QImage&)> done, int maxPixels = 1536);
