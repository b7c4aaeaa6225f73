// Looks and key sizes of the in-app keyboard.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QColor>

#include <optional>

enum class MavuKeyboardStyle { Graphite, Light, Lavender, Photo };
enum class MavuKeyboardSize { Compact, Standard, Large };

// The values in their order, their stored names and their chip labels.
const QList<MavuKeyboardStyle>& mavuKeyboardStyles();
QString mavuKeyboardStyleName(MavuKeyboardStyle style);   // "graphite"
QString mavuKeyboardStyleLabel(MavuKeyboardStyle style);  // "Графит"
std::optional<MavuKeyboardStyle> mavuKeyboardStyleFromName(const QString& name);

const QList<MavuKeyboardSize>& mavuKeyboardSizes();
QString mavuKeyboardSizeName(MavuKeyboardSize size);   // "standard"
QString mavuKeyboardSizeLabel(MavuKeyboardSize size);  // "Обычные"
std::optional<MavuKeyboardSize> mavuKeyboardSizeFromName(const QString& name);
// The largest key height in logical pixels: 38, 48 or 56.
qreal mavuKeyboardMaxKeyHeight(MavuKeyboardSize size);
// A key is 10 % of the screen height, kept between 30 and the size's maximum.
qreal mavuKeyboardKeyHeight(MavuKeyboardSize size, qreal screenHeight);

// The six colours of one keyboard style.
struct MavuKeyboardPalette {
  QColor background;  // panel
  QColor key;         // letter keys
  QColor control;     // function keys
  QColor ink;         // labels and icons
  QColor accent;      // highlighted and active keys
  QColor border;      // panel outline

  static MavuKeyboardPalette of(MavuKeyboardStyle style);
};
