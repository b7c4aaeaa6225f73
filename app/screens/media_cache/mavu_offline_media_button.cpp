#include "screens/media_cache/mavu_offline_media_button.h"

#include <QtCore/QPointer>
#include <QtCore/QTimerEvent>
#include <QtGui/QPainter>

#include "base/mavu_launch.h"
#include "screens/media_cache/mavu_cache_texts.h"
#include "services/gateway/mavu_api.h"
#include "services/media_cache/mavu_cache_errors.h"
#include "services/media_cache/mavu_media_cache.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_snack_bar.h"

namespace cache = mavu::cache;

QString MavuOfflineMediaButton::savedExtension(const QUrl& site, const QString& url) {
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid() || !cache::isCacheableSource(site, parsed)) return QString();
  const QString path = parsed.path();
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  if (dot < 0 || path.indexOf(QLatin1Char('/'), dot) >= 0) return QString();
  const QString extension = path.mid(dot + 1).toLower();
  if (extension != QLatin1String("mp4") && !cache::isPhotoExtension(extension)) return QString();
  return extension;
}

MavuOfflineMediaButton::MavuOfflineMediaButton(MavuApi& api, MavuMediaCache& cache, QString url,
                                               QWidget* parent)
    : QAbstractButton(parent),
      _api(api),
      _cache(cache),
      _url(url, QUrl::StrictMode),
      _extension(savedExtension(api.siteUrl(), url)) {
  setObjectName(QStringLiteral("offlineMediaButton"));
  const QString tip = mavuCacheText(QStringLiteral("Скачать для просмотра офлайн"));
  setToolTip(tip);
  setAccessibleName(tip);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  if (_extension.isEmpty()) {
    // Nothing to save: the button takes no space at all.
    setVisible(false);
    setFixedSize(0, 0);
    return;
  }
  setFixedSize(sizeHint());
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (!_saving) mavuLaunch(this, save(), "Offline save");
  });
}

QSize MavuOfflineMediaButton::sizeHint() const {
  return _extension.isEmpty() ? QSize(0, 0) : QSize(36, 36);
}

QCoro::Task<void> MavuOfflineMediaButton::save() {
  QPointer<MavuOfflineMediaButton> self(this);
  const bool photo = cache::isPhotoExtension(_extension);
  _saving = true;
  setEnabled(false);
  if (!mavuReducedMotion()) _spinTimer = startTimer(16);
  update();
  QString message;
  try {
    auto downloading = _cache.download(
        _api, _extension, QStringLiteral("media"), photo ? kPhotoLimit : qint64(1) << 40,
        cache::feedMediaId(_url), _url.toString(QUrl::FullyEncoded),
        photo ? QStringLiteral("Фото из ленты") : QStringLiteral("Видео из ленты"));
    co_await std::move(downloading);
    message = mavuCacheText(QStringLiteral("Файл сохранён в «Загрузках»"));
  } catch (const MavuDownloadCancelled&) {
    // Cancelled on the downloads page: nothing to say.
  } catch (const MavuCacheError& error) {
    message = mavuCacheText(QStringLiteral("Не удалось скачать файл. %1")).arg(error.message());
  } catch (const std::exception& error) {
    message = mavuCacheText(QStringLiteral("Не удалось скачать файл. %1"))
                  .arg(QString::fromUtf8(error.what()));
  }
  if (!self) co_return;
  if (!message.isEmpty()) MavuSnackBar::show(this, message);
  _saving = false;
  if (_spinTimer) killTimer(_spinTimer);
  _spinTimer = 0;
  setEnabled(true);
  update();
  Q_EMIT finished(message);
}

void MavuOfflineMediaButton::timerEvent(QTimerEvent* event) {
  if (event->timerId() != _spinTimer) return QAbstractButton::timerEvent(event);
  _spin = (_spin + 12) % 360;
  update();
}

void MavuOfflineMediaButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 0, 150));
  painter.drawEllipse(circle);
  if (hasFocus()) {
    painter.setPen(QPen(MavuColors::primary(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
  }
  if (_saving) {
    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(circle.adjusted(10, 10, -10, -10), -_spin * 16, 270 * 16);
    return;
  }
  mavuPaintIcon(painter, circle.adjusted(8, 8, -8, -8), QStringLiteral("download"), Qt::white);
}
