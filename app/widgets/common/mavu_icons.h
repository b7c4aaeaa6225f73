// Material icons looked up by their names ("search", "error_outline"). Names
// with a style suffix ("_rounded", "_outlined", "_sharp") fall back to the
// plain glyph, the only one the icon font has.
#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QIcon>

#include <optional>

class QPainter;
class QRectF;

class MavuIcons {
 public:
  // The glyph of a name, or none for an unknown name.
  static std::optional<char32_t> codepoint(const QString& name);
  // The icon font at a pixel size ("Material Icons").
  static QFont font(qreal pixelSize);
  // False when the font could not be loaded (icons are then left out).
  static bool available();
  // True for glyphs that point along the line of reading (chevrons, back and
  // forward arrows, play and skip): a right-to-left row shows them mirrored.
  static bool pointsAlongLine(const QString& name);
};

// Paints the icon centred in `rect`, `rect`'s height as the glyph size.
void mavuPaintIcon(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color);

// A QIcon that paints the glyph crisply at whatever size is asked.
QIcon mavuIcon(const QString& name, const QColor& color);
