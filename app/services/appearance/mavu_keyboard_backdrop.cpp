#include "services/appearance/mavu_keyboard_backdrop.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "services/appearance/mavu_keyboard_preferences.h"

namespace {

// The decoded photo, kept while the stored bytes stay the same (they are
// shared, so the data pointer names them).
const QImage& decodedPhoto(const QByteArray& bytes) {
  static const char* key = nullptr;
  static qsizetype keySize = -1;
  static QImage image;
  if (bytes.constData() != key || bytes.size() != keySize) {
    image = QImage::fromData(bytes);
    key = bytes.constData();
    keySize = bytes.size();
  }
  return image;
}

}  // namespace

void mavuPaintKeyboardBackdrop(QPainter& painter, const QRectF& rect,
                               const MavuKeyboardPreferences& preferences) {
  const MavuKeyboardPalette palette = preferences.palette();
  painter.fillRect(rect, palette.background);
  if (preferences.style() != MavuKeyboardStyle::Photo || !preferences.photo()) return;
  const QImage& image = decodedPhoto(*preferences.photo());
  if (image.isNull() || image.width() == 0 || image.height() == 0) return;
  const qreal scale = qMax(rect.width() / image.width(), rect.height() / image.height());
  const QSizeF drawn(image.width() * scale, image.height() * scale);
  const QPointF position = preferences.photoPosition();
  // Position -1..1 along each axis: -1 shows the image's start, 1 its end.
  const QPointF offset((rect.width() - drawn.width()) * (position.x() + 1) / 2,
                       (rect.height() - drawn.height()) * (position.y() + 1) / 2);
  painter.save();
  painter.setClipRect(rect);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(rect.topLeft() + offset, drawn), image);
  QColor shade(Qt::black);
  shade.setAlphaF(preferences.photoShade());
  painter.fillRect(rect, shade);
  painter.restore();
}
