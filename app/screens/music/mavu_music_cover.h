// The square placeholder cover of a track, an album or a playlist: one of
// five diagonal gradients chosen by the id, a faint border and ring, and an
// icon in the middle. The same id gets the same colours in every list and
// across runs (Qt's own string hash is salted per process).
#pragma once

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QColor>

#include <utility>

class QPainter;

// The corner radius of a cover `size` across.
inline qreal mavuMusicCoverRadius(qreal size) { return 0.18 * size; }
// Position in the palette, 0..4.
int mavuMusicCoverPosition(const QString& id);
std::pair<QColor, QColor> mavuMusicCoverColors(const QString& id);
void mavuPaintMusicCover(QPainter& painter, const QRectF& box, const QString& id,
                         const QString& icon = QStringLiteral("music_note"));
