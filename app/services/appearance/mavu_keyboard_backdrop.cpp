#include "services/appearance/mavu_keyboard_backdrop.h"

#include <QtCore/QtMath>
#include <QtGui/QImage>
#include <QtGui/QPaintDevice>
#include <QtGui/QPainter>

#include "services/appearance/mavu_keyboard_preferences.h"

namespace {

// The photo scaled once to the size it is drawn at; moving it or changing its
// shade draws the same pixels again. Kept for the last photo and size.
const QImage& scaledPhoto(const QImage& photo, const QSize& size) {
  static qint64 key = 0;
  static QSize keySize;
  static QImage scaled;
  if (photo.cacheKey() != key || size != keySize) {
    scaled = photo.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    key = photo.cacheKey();
    keySize = size;
  }
  return scaled;
}

}  // namespace

void mavuPaintKeyboardBackdrop(QPainter& painter, const QRectF& rect,
                               const MavuKeyboardPreferences& preferences) {
  const MavuKeyboardPalette palette = preferences.palette();
  painter.fillRect(rect, palette.background);
  if (preferences.style() != MavuKeyboardStyle::Photo || !preferences.photo()) return;
  const QImage& image = preferences.photoImage();
  if (image.isNull() || image.width() == 0 || image.height() == 0) return;
  const qreal scale = qMax(rect.width() / image.width(), rect.height() / image.height());
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // Whole device pixels, at least the rectangle, so no seam shows at an edge.
  const QSize pixels(qMax(qCeil(image.width() * scale * ratio), qCeil(rect.width() * ratio)),
                     qMax(qCeil(image.height() * scale * ratio), qCeil(rect.height() * ratio)));
  const QSizeF drawn(pixels.width() / ratio, pixels.height() / ratio);
  const QPointF position = preferences.photoPosition();
  // Position -1..1 along each axis: -1 shows the image's start, 1 its end.
  // The offset falls on whole device pixels, so the scaled photo is copied
  // as it is.
  const QPointF offset(
      qRound((rect.width() - drawn.width()) * (position.x() + 1) / 2 * ratio) / ratio,
      qRound((rect.height() - drawn.height()) * (position.y() + 1) / 2 * ratio) / ratio);
  painter.save();
  painter.setClipRect(rect);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(rect.topLeft() + offset, drawn), scaledPhoto(image, pixels));
  QColor shade(Qt::black);
  shade.setAlphaF(preferences.photoShade());
  painter.fillRect(rect, shade);
  painter.restore();
}
