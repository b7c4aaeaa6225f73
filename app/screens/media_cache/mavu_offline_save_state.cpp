/*
 * Turns one address into at most one download at a time. The constructor settles whether the
 * address can be saved, save() returns early when it can't or when a download is running, and
 * run() awaits the transport. Success, a cancel and a caught error all end in the same finished()
 * signal, with only the message differing.
 */
#include "screens/media_cache/mavu_offline_save_state.h"

#include <QtCore/QPointer>

#include "base/mavu_launch.h"
#include "screens/media_cache/mavu_cache_texts.h"
#include "services/media_cache/mavu_cache_errors.h"
#include "services/media_cache/mavu_cache_store.h"

namespace cache = mavu::cache;

QString MavuOfflineSaveState::savedExtension(const QUrl& site, const QString& url) {
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid() || !cache::isCacheableSource(site, parsed)) return QString();
  const QString path = parsed.path();
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  // A slash after the last dot means the dot belongs to a directory: "/v1.2/clip" gives nothing,
  // while "/a/clip.MP4" goes on as "mp4".
  if (dot < 0 || path.indexOf(QLatin1Char('/'), dot) >= 0) return QString();
  const QString extension = path.mid(dot + 1).toLower();
  if (extension != QLatin1String("mp4") && !cache::isPhotoExtension(extension)) return QString();
  return extension;
}

MavuOfflineSaveState::MavuOfflineSaveState(MavuOfflineSaves saves, QString url, QObject* parent)
    : QObject(parent),
      _saves(std::move(saves)),
      _url(url, QUrl::StrictMode),
      _extension(savedExtension(_saves.site, url)) {}

void MavuOfflineSaveState::save() {
  if (_saving || _extension.isEmpty()) return;
  mavuLaunch(this, run(), "Offline save");
}

QCoro::Task<void> MavuOfflineSaveState::run() {
  QPointer<MavuOfflineSaveState> self(this);
  const bool photo = cache::isPhotoExtension(_extension);
  // Set before changed() goes out, so a slot that reads saving() sees true and a repeated save()
  // returns at once.
  _saving = true;
  Q_EMIT changed();
  QString message;
  try {
    // The 1 is widened to qint64 before the shift, as 1 << 40 (1 TiB) does not fit a 32-bit int.
    auto downloading =
        _saves.download(_extension, QStringLiteral("media"), photo ? kPhotoLimit : qint64(1) << 40,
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
  // The object may be destroyed while the download is awaited, so its members are not touched
  // before this check.
  if (!self) co_return;
  _saving = false;
  Q_EMIT changed();
  Q_EMIT finished(message);
}
