#include "services/appearance/mavu_image_loader.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QPromise>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtGui/QImageReader>

#include <QCoro/QCoroFuture>

#include <openssl/crypto.h>

#include <cmath>
#include <memory>

#include "base/mavu_signal_wait.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_http_client.h"

namespace {

// The fit, the size, the headers (names and values, in order) and the link;
// a square request keeps the key it always had.
QString cacheKey(const MavuImageRequest& request) {
  QString key = QString::number(request.pixels);
  if (request.fit == MavuImageFit::Width) key.prepend(QLatin1Char('w'));
  if (request.fit == MavuImageFit::Full) key = QStringLiteral("full");
  for (const auto& [name, value] : request.headers) {
    key += QLatin1Char(' ') + QString::fromLatin1(name.toPercentEncoding()) + QLatin1Char('=') +
           QString::fromLatin1(value.toPercentEncoding());
  }
  return key + QLatin1Char(' ') + request.url.toString(QUrl::FullyEncoded);
}

// Decoded straight at the size asked where the format allows it, so a large
// picture never exists at full size in memory for a tile.
QImage decodeFitting(QByteArray bytes, MavuImageFit fit, int pixels) {
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  QSize size = reader.size();
  // With EXIF rotation the reader's size is before the turn.
  if (size.isValid() && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90)) {
    size.transpose();
  }
  QSize target;
  if (fit == MavuImageFit::Square && size.isValid() &&
      (size.width() > pixels || size.height() > pixels)) {
    target = size.scaled(pixels, pixels, Qt::KeepAspectRatio);
  } else if (fit == MavuImageFit::Width && size.isValid() && size.width() > pixels) {
    target =
        QSize(pixels,
              std::max(1, int(std::lround(double(size.height()) * pixels / double(size.width())))));
  }
  if (target.isValid()) {
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    reader.setScaledSize(turned ? target.transposed() : target);
  }
  QImage image = reader.read();
  if (image.isNull()) return image;
  if (fit == MavuImageFit::Square && (image.width() > pixels || image.height() > pixels)) {
    image = image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  } else if (fit == MavuImageFit::Width && image.width() > pixels) {
    image = image.scaledToWidth(pixels, Qt::SmoothTransformation);
  }
  return image;
}

// The loader's client and the certificates it trusts, on the network thread
// and only touched there.
class ImageNetwork : public QObject {
 public:
  explicit ImageNetwork(QList<QSslCertificate> extraCa) : _extraCa(std::move(extraCa)) {}

  // Running exchanges of a replaced client end as network errors.
  void trust(const QList<QSslCertificate>& extraCa) {
    _extraCa = extraCa;
    if (_http) _http->deleteLater();
    _http = nullptr;
  }

  MavuHttpClient& http() {
    if (!_http) {
      MavuHttpClient::Options options;
      for (const QSslCertificate& certificate : std::as_const(_extraCa)) {
        options.extraCaPem += certificate.toPem();
      }
      _http = new MavuHttpClient(std::move(options), this);
    }
    return *_http;
  }

 private:
  QList<QSslCertificate> _extraCa;
  QPointer<MavuHttpClient> _http;
};

// The picture's bytes, or empty when it cannot be had: a failure, a status
// other than 200, a body over the cap, a redirect chain too long or leaving
// https. Runs on the network thread.
QCoro::Task<QByteArray> download(ImageNetwork* network, QUrl url,
                                 QList<std::pair<QByteArray, QByteArray>> headers) {
  QPointer<ImageNetwork> alive(network);
  for (int redirects = 0; redirects <= MavuImageLoader::kMaxRedirects; ++redirects) {
    MavuHttpRequest request;
    request.url = url;
    request.headers = headers;
    request.limits.headers = std::chrono::seconds(20);
    request.limits.body = std::chrono::seconds(20);
    std::unique_ptr<MavuHttpTransfer> transfer = network->http().start(std::move(request));
    QByteArray bytes;
    bool tooLarge = false;
    MavuHttpTransfer* raw = transfer.get();
    QObject::connect(raw, &MavuHttpTransfer::received, raw,
                     [&bytes, &tooLarge](const QByteArray& piece) {
                       if (tooLarge) return;
                       bytes += piece;
                       if (bytes.size() > MavuImageLoader::kMaxDownloadBytes) {
                         tooLarge = true;
                         bytes.clear();
                       }
                     });
    auto finished = mavuSignalOrGone(raw, &MavuHttpTransfer::finished);
    co_await std::move(finished);
    if (!alive || tooLarge || transfer->outcome() != MavuHttpTransfer::Outcome::Response) {
      co_return QByteArray();
    }
    const int status = transfer->status();
    if (status == 200) co_return bytes;
    if (status < 300 || status >= 400) co_return QByteArray();
    const QUrl next = url.resolved(QUrl(QString::fromUtf8(transfer->header("location"))));
    if (!MavuImageLoader::isUsableLink(next)) co_return QByteArray();
    // The caller's headers (credentials, often) go to its host only.
    if (next.host() != url.host() || next.port(443) != url.port(443)) headers.clear();
    url = next;
  }
  co_return QByteArray();
}

// Stops the network thread before the application goes; its side is deleted
// there as the thread ends.
class NetworkStop : public QObject {
 public:
  NetworkStop(QThread* thread, QObject* parent) : QObject(parent), _thread(thread) {}
  ~NetworkStop() override {
    _thread->quit();
    _thread->wait();
    delete _thread;
  }

 private:
  QThread* _thread;
};

}  // namespace

MavuImageLoader& MavuImageLoader::instance() {
  static MavuImageLoader loader;
  return loader;
}

// The build's own extra CA (the demo build's local gateway) is trusted as the
// gateway client trusts it, so pictures the gateway serves load too.
MavuImageLoader::MavuImageLoader() : _extraCa(MavuApiOptions::defaultExtraCaCertificates()) {
  _cache.setMaxCost(64 * 1024 * 1024);
}

bool MavuImageLoader::isUsableLink(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

int MavuImageLoader::previewSide(qreal logicalSize, qreal devicePixelRatio, int maxPixels) {
  const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 2.0;
  const qreal physical = logicalSize * ratio;
  // An unbounded layout gives infinity or NaN; a huge size would overflow the
  // cast. Both take the limit before anything becomes an int.
  if (!std::isfinite(physical) || physical >= qreal(maxPixels)) return maxPixels;
  const int pixels = int(std::ceil(physical / 64.0)) * 64;
  return std::min(maxPixels, std::max(64, pixels));
}

std::optional<QImage> MavuImageLoader::cached(const QUrl& url, int side) const {
  return cached(MavuImageRequest{url, MavuImageFit::Square, side, {}});
}

std::optional<QImage> MavuImageLoader::cached(const MavuImageRequest& request) const {
  if (const QImage* image = _cache.object(cacheKey(request))) return *image;
  return std::nullopt;
}

void MavuImageLoader::setExtraCaCertificates(const QList<QSslCertificate>& certificates) {
  _extraCa = certificates;
  if (!_network) return;
  // Queued behind the downloads already asked for, ahead of those to come.
  auto* network = static_cast<ImageNetwork*>(_network);
  QMetaObject::invokeMethod(network, [network, certificates] { network->trust(certificates); });
}

void MavuImageLoader::clearCache() { _cache.clear(); }

QObject* MavuImageLoader::network() {
  if (!_network) {
    _networkThread = new QThread;
    _networkThread->setObjectName(QStringLiteral("mavuPictureNetwork"));
    _network = new ImageNetwork(_extraCa);
    _network->moveToThread(_networkThread);
    // Ended on its own thread, its client first and then the thread's TLS state:
    // left to the thread's exit handlers, that state could be freed again by
    // the program's OpenSSL cleanup at exit, which does not wait for them.
    QObject::connect(
        _networkThread, &QThread::finished, _networkThread,
        [network = _network] {
          delete network;
          OPENSSL_thread_stop();
        },
        Qt::DirectConnection);
    // Owned by the application, so the thread ends before the event loop goes.
    new NetworkStop(_networkThread, QCoreApplication::instance());
    _networkThread->start();
  }
  return _network;
}

void MavuImageLoader::request(const QUrl& url, int side, QObject* context,
                              std::function<void(const QImage&)> done) {
  request(MavuImageRequest{url, MavuImageFit::Square, side, {}}, context, std::move(done));
}

void MavuImageLoader::request(const MavuImageRequest& request, QObject* context,
                              std::function<void(const QImage&)> done) {
  if (!isUsableLink(request.url)) {
    done(QImage());
    return;
  }
  const QString key = cacheKey(request);
  if (const QImage* image = _cache.object(key)) {
    done(*image);
    return;
  }
  const bool running = _pending.contains(key);
  _pending[key].append(Waiter{context, std::move(done)});
  if (!running) fetch(request, key);
}

QCoro::Task<> MavuImageLoader::fetch(MavuImageRequest request, QString key) {
  QPointer<MavuImageLoader> self(this);
  // Fetched on the network thread and decoded on a worker: the UI thread only
  // takes the picture.
  auto fetched = std::make_shared<QPromise<QByteArray>>();
  QFuture<QByteArray> bytes = fetched->future();
  fetched->start();
  auto* network = static_cast<ImageNetwork*>(this->network());
  QMetaObject::invokeMethod(
      network, [network, fetched, url = request.url, headers = request.headers]() mutable {
        [](ImageNetwork* network, std::shared_ptr<QPromise<QByteArray>> fetched, QUrl url,
           QList<std::pair<QByteArray, QByteArray>> headers) -> QCoro::Task<> {
          QByteArray body = co_await download(network, std::move(url), std::move(headers));
          fetched->addResult(std::move(body));
          fetched->finish();
        }(network, std::move(fetched), std::move(url), std::move(headers));
      });
  // A promise dropped unfinished (the thread ended) gives no picture.
  QFuture<QImage> decoding =
      bytes
          .then(&mavuPictureWorkers(),
                [fit = request.fit, pixels = request.pixels](QByteArray body) {
                  return body.isEmpty() ? QImage() : decodeFitting(std::move(body), fit, pixels);
                })
          .onCanceled([] { return QImage(); });
  QImage image = co_await std::move(decoding);
  if (!self) co_return;
  if (!image.isNull()) _cache.insert(key, new QImage(image), int(image.sizeInBytes()));
  const QList<Waiter> waiters = _pending.take(key);
  for (const Waiter& waiter : waiters) {
    if (waiter.context) waiter.done(image);
  }
}

QThreadPool& mavuPictureWorkers() {
  static QPointer<QThreadPool> workers;
  if (!workers) {
    // Owned by the application, as the loader's client is.
    workers = new QThreadPool(QCoreApplication::instance());
    workers->setObjectName(QStringLiteral("mavuPictureWorkers"));
  }
  return *workers;
}

void mavuPreviewImage(QObject* context, const QUrl& link, qreal logicalSize, qreal devicePixelRatio,
                      std::function<void(const QImage&)> done, int maxPixels) {
  MavuImageLoader::instance().request(
      link, MavuImageLoader::previewSide(logicalSize, devicePixelRatio, maxPixels), context,
      std::move(done));
}
