// Loads pictures for the shared controls (avatars, previews): HTTPS links only,
// fetched on a network thread of its own, decoded on a worker to fit a square,
// kept in a memory cache. Widgets ask it and repaint when the picture arrives;
// they do no I/O themselves, and the UI thread does no TLS or reading for them.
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

class QThread;
class QThreadPool;

// How a loaded picture is decoded: fitted into a square of `pixels`, scaled
// down to `pixels` wide (ratio kept, never up), or at full size (Qt's
// allocation limit stays in force).
enum class MavuImageFit { Square, Width, Full };

struct MavuImageRequest {
  QUrl url;
  MavuImageFit fit = MavuImageFit::Square;
  int pixels = 0;
  // Sent with the picture's request, and part of the cache key; kept across
  // a redirect only while it stays on the same host.
  QList<std::pair<QByteArray, QByteArray>> headers;
};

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
  // The same for any fit and request headers.
  void request(const MavuImageRequest& request, QObject* context,
               std::function<void(const QImage&)> done);
  std::optional<QImage> cached(const MavuImageRequest& request) const;

  // Certificates trusted besides the system store (the local test gateway).
  void setExtraCaCertificates(const QList<QSslCertificate>& certificates);
  void clearCache();

  static constexpr qint64 kMaxDownloadBytes = 16 * 1024 * 1024;
  // Redirects followed, each to https again.
  static constexpr int kMaxRedirects = 5;

 private:
  MavuImageLoader();
  QCoro::Task<> fetch(MavuImageRequest request, QString key);
  // The network side, started on first use.
  QObject* network();

  struct Waiter {
    QPointer<QObject> context;
    std::function<void(const QImage&)> done;
  };
  QCache<QString, QImage> _cache;
  QHash<QString, QList<Waiter>> _pending;
  QList<QSslCertificate> _extraCa;
  // Lives on _networkThread and owns the client there.
  QObject* _network = nullptr;
  QThread* _networkThread = nullptr;
};

// Loads a preview picture sized for `logicalSize` at `devicePixelRatio` (2 when
// unknown), at most `maxPixels` on a side; `done` runs while `context` lives.
void mavuPreviewImage(QObject* context, const QUrl& link, qreal logicalSize, qreal devicePixelRatio,
                      std::function<void(const QImage&)> done, int maxPixels = 1536);

// The workers that decode and prepare pictures off the UI thread. Not Qt's
// global pool: the raster painter splits its larger fills over that one and
// waits for them, so a frame painted while pictures decode there would wait
// behind the decodes.
QThreadPool& mavuPictureWorkers();
