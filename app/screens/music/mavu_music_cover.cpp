/*
 * Paints placeholder covers that depend on nothing but an id, an icon and a size. The id is hashed
 * to a palette row, the look for that row is drawn once into a pixmap kept in Qt's global pixmap
 * cache, and later calls copy it. Callers that need just the colours get them from the same row,
 * so they match the painted cover.
 */
#include "screens/music/mavu_music_cover.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtGui/QPixmapCache>

#include <algorithm>
#include <cstdlib>

#include "widgets/common/mavu_icons.h"

namespace {

// Each row holds the top left and the bottom right colour of a gradient. The number of rows has to
// agree with the modulus in mavuMusicCoverPosition().
constexpr QRgb kPalette[5][2] = {
    {0xFF5735B3, 0xFF241B49}, {0xFFAA3F8F, 0xFF48206F}, {0xFF244B98, 0xFF251C60},
    {0xFF4367A2, 0xFF171F55}, {0xFF6035A5, 0xFF182258},
};

// 32-bit FNV-1a over the UTF-16 units: fixed, unlike qHash.
qint32 stableHash(const QString& text) {
  quint32 hash = 2166136261u;
  for (const QChar unit : text) {
    hash ^= unit.unicode();
    // Unsigned overflow wraps modulo 2^32, which the hash relies on; signed arithmetic would be
    // undefined here.
    hash *= 16777619u;
  }
  return qint32(hash);
}

}  // namespace

// Widened before abs(), since the lowest qint32 has no positive counterpart: -2147483648 becomes
// 2147483648, and % 5 gives 3.
int mavuMusicCoverPosition(const QString& id) { return int(std::abs(qint64(stableHash(id))) % 5); }

std::pair<QColor, QColor> mavuMusicCoverColors(const QString& id) {
  const int at = mavuMusicCoverPosition(id);
  return {QColor::fromRgba(kPalette[at][0]), QColor::fromRgba(kPalette[at][1])};
}

namespace {

// The placeholder as drawn, with its top left at the origin.
void paintCover(QPainter& painter, const QRectF& box, int position, const QString& icon) {
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal size = box.width();
  const qreal radius = mavuMusicCoverRadius(size);
  QPainterPath shape;
  shape.addRoundedRect(box, radius, radius);
  QLinearGradient gradient(box.topLeft(), box.bottomRight());
  gradient.setColorAt(0, QColor::fromRgba(kPalette[position][0]));
  gradient.setColorAt(1, QColor::fromRgba(kPalette[position][1]));
  painter.fillPath(shape, gradient);
  painter.setClipPath(shape);
  // The ring sits off the top right corner and is cut by the square.
  const qreal ring = 0.85 * size;
  // For a box 100 wide at the origin the ring is 85 across and spans x 33 to 118 and y -24 to 61.
  const QRectF ringBox(box.right() + 0.18 * size - ring, box.top() - 0.24 * size, ring, ring);
  painter.setPen(QPen(QColor(255, 255, 255, int(0.12 * 255)), std::max(1.0, size * 0.03)));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(ringBox);
  // The border is centred on the outline; under the clip its outer half would be lost at the
  // rounded corners.
  painter.setClipping(false);
  painter.setPen(QPen(QColor(255, 255, 255, int(0.09 * 255)), 1));
  painter.drawPath(shape);
  const qreal glyph = 0.38 * size;
  mavuPaintIcon(painter,
                QRectF(box.center().x() - glyph / 2, box.center().y() - glyph / 2, glyph, glyph),
                icon, QColor(255, 255, 255, int(0.92 * 255)));
}

}  // namespace

void mavuPaintMusicCover(QPainter& painter, const QRectF& box, const QString& id,
                         const QString& icon) {
  // Lists show the same five looks over and over: each look is painted once
  // per size and icon and copied from then on.
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QSize pixels = (box.size() * ratio).toSize();
  if (pixels.isEmpty()) return;
  const int position = mavuMusicCoverPosition(id);
  // The ratio is part of the key beside the pixel size: 52 at ratio 2 and 104 at ratio 1 are both
  // 104 pixels, but their one-unit border differs in thickness.
  const QString key = QStringLiteral("mavu-music-cover/%1/%2/%3x%4/%5")
                          .arg(position)
                          .arg(icon)
                          .arg(pixels.width())
                          .arg(pixels.height())
                          .arg(ratio);
  QPixmap look;
  if (!QPixmapCache::find(key, &look)) {
    look = QPixmap(pixels);
    look.setDevicePixelRatio(ratio);
    look.fill(Qt::transparent);
    QPainter made(&look);
    paintCover(made, QRectF(QPointF(0, 0), box.size()), position, icon);
    // The painter has to let go of the pixmap before the cache takes a copy. Should the cache
    // refuse or drop it, `look` is still drawn below.
    made.end();
    QPixmapCache::insert(key, look);
  }
  painter.drawPixmap(box.topLeft(), look);
}
