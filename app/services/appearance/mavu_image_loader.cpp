#include "services/appearance/mavu_image_loader.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtGui/QImageReader>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QSslConfiguration>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>

#include <cmath>

namespace {

QString cacheKey(const QUrl& url, int side) {
  return QString::number(side) + QLatin1Char(' ') + url.toString(QUrl::FullyEncoded);
}

QImage decodeFitting(QByteArray bytes, int side) {
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  if (size.isValid() && (size.width() > side || size.height() > side)) {
    reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio));
  }
  QImage image = reader.read();
  if (!image.isNull() && (image.width() > side || image.height() > side)) {
    image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return image;
}

}  // namespace

MavuImageLoader& MavuImageLoader::instance() {
  static MavuImageLoader loader;
  return loader;
}

MavuImageLoader::MavuImageLoader() { _cache.setMaxCost(64 * 1024 * 1024); }

bool MavuImageLoader::isUsableLink(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

int MavuImageLoader::previewSide(qreal logicalSize, qreal devicePixelRatio, int maxPixels) {
  const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 2.0;
  const int pixels = int(std::ceil(logicalSize * ratio / 64.0)) * 64;
  return std::min(maxPixels, std::max(64, pixels));
}

std::optional<QImage> MavuImageLoader::cached(const QUrl& url, int side) const {
  if (const QImage* image = _cache.object(cacheKey(url, side))) return *image;
  return std::nullopt;
}

void MavuImageLoader::setExtraCaCertificates(const QList<QSslCertificate>& certificates) {
  _extraCa = certificates;
  if (_network) _network->deleteLater();
  _network = nullptr;
}

void MavuImageLoader::clearCache() { _cache.clear(); }

QNetworkAccessManager* MavuImageLoader::network() {
  if (!_network) {
    // Owned by the application so it goes before the event loop does.
    _network = new QNetworkAccessManager(QCoreApplication::instance());
    _network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    _network->setTransferTimeout(20000);
  }
  return _network;
}

void MavuImageLoader::request(const QUrl& url, int side, QObject* context,
                              std::function<void(const QImage&)> done) {
  if (!isUsableLink(url)) {
    done(QImage());
    return;
  }
  const QString key = cacheKey(url, side);
  if (const QImage* image = _cache.object(key)) {
    done(*image);
    return;
  }
  const bool running = _pending.contains(key);
  _pending[key].append(Waiter{context, std::move(done)});
  if (!running) fetch(url, side, key);
}

QCoro::Task<> MavuImageLoader::fetch(QUrl url, int side, QString key) {
  QNetworkRequest request(url);
  if (!_extraCa.isEmpty()) {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(_extraCa);
    request.setSslConfiguration(ssl);
  }
  QNetworkReply* reply = network()->get(request);
  QPointer<QNetworkReply> guard(reply);
  connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
    if (received > kMaxDownloadBytes) reply->abort();
  });
  co_await reply;
  QImage image;
  if (guard && reply->error() == QNetworkReply::NoError && reply->url().scheme() == "https") {
    QByteArray bytes = reply->readAll();
    QFuture<QImage> decoding = QtConcurrent::run(decodeFitting, std::move(bytes), side);
    image = co_await decoding;
  }
  if (guard) reply->deleteLater();
  if (!image.isNull()) _cache.insert(key, new QImage(image), int(image.sizeInBytes()));
  const QList<Waiter> waiters = _pending.take(key);
  for (const Waiter& waiter : waiters) {
    if (waiter.context) waiter.done(image);
  }
}

void mavuPreviewImage(QObject* context, const QUrl& link, qreal logicalSize, qreal devicePixelRatio,
                      std::function<void(const QImage&)> done, int maxPixels) {
  MavuImageLoader::instance().request(
      link, MavuImageLoader::previewSide(logicalSize, devicePixelRatio, maxPixels), context,
      std::move(done));
}
