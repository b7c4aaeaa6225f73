/*
 * Loads one cover and paints it over a fallback widget. The constructor filters the address
 * through usableCover(), then takes the picture from the image loader's cache or requests it. Both
 * ways end in arrived(), which stores the picture and sets or starts the fade, whose value
 * paintEvent() uses as opacity.
 */
#include "screens/music/mavu_music_artwork.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "services/appearance/mavu_image_loader.h"
#include "services/gateway/mavu_api.h"
#include "services/media_cache/mavu_cache_store.h"
#include "services/music/mavu_music_player.h"
#include "services/music/mavu_track_record.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_cover_rect.h"

QUrl MavuMusicArtwork::usableCover(const MavuMusicPlayer& player, const MavuTrackRecord& track) {
  return usableCover(player.api().siteUrl(), track.cover());
}

// Returns the address itself when it may be loaded, else an empty one. Strict parsing rejects a
// malformed address instead of repairing it.
QUrl MavuMusicArtwork::usableCover(const QUrl& site, const QString& cover) {
  const QUrl url(cover, QUrl::StrictMode);
  if (!url.isValid() || url.isEmpty()) return {};
  return mavu::cache::isCacheableSource(site, url) ? url : QUrl();
}

MavuMusicArtwork::MavuMusicArtwork(MavuMusicPlayer& player, const MavuTrackRecord& track,
                                   qreal radius, int decodeWidth, QWidget* fallback,
                                   QWidget* parent)
    : MavuMusicArtwork(player.api().siteUrl(), track.cover(), radius, decodeWidth, fallback,
                       parent) {}

MavuMusicArtwork::MavuMusicArtwork(const QUrl& site, const QString& cover, qreal radius,
                                   int decodeWidth, QWidget* fallback, QWidget* parent)
    : QWidget(parent), _fallback(fallback), _radius(radius) {
  setObjectName(QStringLiteral("musicArtwork"));
  // The fallback becomes a child and is deleted with this widget, so it must not be null.
  _fallback->setParent(this);
  _fade.setStartValue(0.0);
  _fade.setEndValue(1.0);
  _fade.setDuration(240);
  connect(&_fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
  // Hidden only at the end, since it shows through the half-transparent picture until then.
  connect(&_fade, &QVariantAnimation::finished, this, [this] { _fallback->hide(); });
  _source = usableCover(site, cover);
  if (_source.isEmpty()) return;
  if (const auto cached = MavuImageLoader::instance().cached(_source, decodeWidth)) {
    arrived(*cached, true);
    return;
  }
  MavuImageLoader::instance().request(_source, decodeWidth, this,
                                      [this](const QImage& picture) { arrived(picture, false); });
}

void MavuMusicArtwork::arrived(const QImage& picture, bool atOnce) {
  // A failed load keeps the fallback.
  if (picture.isNull()) return;
  _picture = picture;
  if (atOnce || mavuReducedMotion()) {
    // Jumps to the end value 1.0 without running, so finished() is not emitted and the fallback
    // has to be hidden here.
    _fade.setCurrentTime(_fade.duration());
    _fallback->hide();
  } else {
    _fade.start();
  }
  update();
}

void MavuMusicArtwork::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // No layout holds the fallback, so it is resized by hand.
  _fallback->setGeometry(rect());
}

void MavuMusicArtwork::paintEvent(QPaintEvent*) {
  if (_picture.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The scaled picture can be larger than the box: 200x100 in a 50x50 box is drawn 100x50, and the
  // clip cuts 25 from each side.
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), _radius, _radius);
  painter.setClipPath(clip);
  // The fade is linear, so 120 of its 240 ms give 0.5.
  painter.setOpacity(_fade.currentValue().toReal());
  // Scaled to cover the whole box, centred.
  painter.drawImage(mavuCoverRect(_picture.size(), QRectF(rect())), _picture);
}
