/*
 * Maps the keyboard's styles and key sizes to stored names, Russian labels, key heights and
 * colours. The name functions and the FromName lookups are inverses: a lookup walks the list of
 * values and compares each one's name, so a new value must be added to both the list and the
 * switches. The preferences save these names and choose their own fallback when a lookup finds
 * nothing.
 */
#include "services/appearance/mavu_keyboard_style.h"

const QList<MavuKeyboardStyle>& mavuKeyboardStyles() {
  static const QList<MavuKeyboardStyle> styles = {
      MavuKeyboardStyle::Graphite, MavuKeyboardStyle::Light, MavuKeyboardStyle::Lavender,
      MavuKeyboardStyle::Photo};
  return styles;
}

// These texts are written to the user's settings; renaming one would make values already saved
// unrecognised.
QString mavuKeyboardStyleName(MavuKeyboardStyle style) {
  switch (style) {
    case MavuKeyboardStyle::Graphite:
      return QStringLiteral("graphite");
    case MavuKeyboardStyle::Light:
      return QStringLiteral("light");
    case MavuKeyboardStyle::Lavender:
      return QStringLiteral("lavender");
    case MavuKeyboardStyle::Photo:
      return QStringLiteral("photo");
  }
  return {};
}

QString mavuKeyboardStyleLabel(MavuKeyboardStyle style) {
  switch (style) {
    case MavuKeyboardStyle::Graphite:
      return QStringLiteral("Графит");
    case MavuKeyboardStyle::Light:
      return QStringLiteral("Светлый");
    case MavuKeyboardStyle::Lavender:
      return QStringLiteral("Лаванда");
    case MavuKeyboardStyle::Photo:
      return QStringLiteral("Фото");
  }
  return {};
}

// The match is exact and case-sensitive, so "Light" or an empty text gives nullopt.
std::optional<MavuKeyboardStyle> mavuKeyboardStyleFromName(const QString& name) {
  for (auto style : mavuKeyboardStyles()) {
    if (mavuKeyboardStyleName(style) == name) return style;
  }
  return std::nullopt;
}

const QList<MavuKeyboardSize>& mavuKeyboardSizes() {
  static const QList<MavuKeyboardSize> sizes = {
      MavuKeyboardSize::Compact, MavuKeyboardSize::Standard, MavuKeyboardSize::Large};
  return sizes;
}

QString mavuKeyboardSizeName(MavuKeyboardSize size) {
  switch (size) {
    case MavuKeyboardSize::Compact:
      return QStringLiteral("compact");
    case MavuKeyboardSize::Standard:
      return QStringLiteral("standard");
    case MavuKeyboardSize::Large:
      return QStringLiteral("large");
  }
  return {};
}

QString mavuKeyboardSizeLabel(MavuKeyboardSize size) {
  switch (size) {
    case MavuKeyboardSize::Compact:
      return QStringLiteral("Компактные");
    case MavuKeyboardSize::Standard:
      return QStringLiteral("Обычные");
    case MavuKeyboardSize::Large:
      return QStringLiteral("Крупные");
  }
  return {};
}

std::optional<MavuKeyboardSize> mavuKeyboardSizeFromName(const QString& name) {
  for (auto size : mavuKeyboardSizes()) {
    if (mavuKeyboardSizeName(size) == name) return size;
  }
  return std::nullopt;
}

qreal mavuKeyboardMaxKeyHeight(MavuKeyboardSize size) {
  switch (size) {
    case MavuKeyboardSize::Compact:
      return 38;
    case MavuKeyboardSize::Standard:
      return 48;
    case MavuKeyboardSize::Large:
      return 56;
  }
  return 48;
}

// A tenth of the screen height, held between 30 and the size's maximum. At 420 a Standard key gets
// 42 and a Compact one 38; at 250 the result is 30 for each size.
qreal mavuKeyboardKeyHeight(MavuKeyboardSize size, qreal screenHeight) {
  return qBound<qreal>(30, screenHeight * 0.1, mavuKeyboardMaxKeyHeight(size));
}

MavuKeyboardPalette MavuKeyboardPalette::of(MavuKeyboardStyle style) {
  auto c = [](QRgb rgba) { return QColor::fromRgba(rgba); };
  switch (style) {
    case MavuKeyboardStyle::Graphite:
      return {c(0xFF171823), c(0xFF2B2D3D), c(0xFF37394D),
              c(0xFFF5F3FC), c(0xFF5D449F), c(0xFF37394D)};
    case MavuKeyboardStyle::Light:
      return {c(0xFFEDEEF5), c(0xFFFFFFFF), c(0xFFDDE0EB),
              c(0xFF252638), c(0xFFD4C5F7), c(0xFFD4D6E4)};
    case MavuKeyboardStyle::Lavender:
      return {c(0xFF2F2149), c(0xFF4A376B), c(0xFF614683),
              c(0xFFFFF5FF), c(0xFF8553AA), c(0xFF674B87)};
    case MavuKeyboardStyle::Photo:
      // The second and third colours are partly transparent, with alpha 0xBB (about 73%) and 0xDD
      // (about 87%), so what is painted beneath shows through.
      return {c(0xFF20202B), c(0xBB171824), c(0xDD323348),
              c(0xFFFFFFFF), c(0xFF6349A7), c(0xFF666378)};
  }
  // Reached only by a value outside the enumeration; the recursion ends at once, as Graphite has
  // its own case.
  return of(MavuKeyboardStyle::Graphite);
}
