/*
 * Turns the current design's colours from MavuColors into one plain theme value. mavuTheme()
 * builds the colour scheme and the type scale first, then fills in the look of each control,
 * mostly from MavuColors directly. Nothing is cached, so a result is a snapshot: after a design
 * change callers have to ask again. The two public opacity helpers differ in how they treat a
 * colour that is already translucent.
 */
#include "theme/mavu_theme.h"

#include <cmath>

#include "theme/mavu_colors.h"

QFont MavuTextStyle::font() const {
  QFont font;
  font.setPixelSize(qMax(1, qRound(size)));
  font.setWeight(static_cast<QFont::Weight>(qBound(100, weight, 900)));
  if (letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  return font;
}

// Without a multiple the height is estimated from the size and rounded up: 22 gives 28.6, so 29
// pixels. The font's real metrics are not consulted.
qreal MavuTextStyle::lineHeightPixels() const {
  return lineHeight > 0 ? size * lineHeight : std::ceil(size * 1.3);
}

// Multiplies the opacity the colour already has, so 0.5 applied to a half-transparent colour gives
// 0.25. The product is clamped to 0..1.
QColor mavuWithOpacity(QColor color, qreal opacity) {
  color.setAlphaF(qBound(0.0, color.alphaF() * opacity, 1.0));
  return color;
}

// Replaces the alpha without clamping it, so the caller must stay within 0..1.
QColor mavuWithAlpha(QColor color, qreal alpha) {
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

namespace {

// A tone of a colour's hue: lightness 0 (black) .. 100 (white), the seed's
// saturation scaled by `chroma`.
QColor tone(const QColor& seed, int lightness, qreal chroma = 1.0, int hueShift = 0) {
  const QColor hsl = seed.toHsl();
  // Greys report hue -1; they get hue 0, which cannot show because their saturation is 0. For
  // other colours the remainder wraps the shift: 330 turned by 60 gives 30.
  int hue = hsl.hslHue() < 0 ? 0 : (hsl.hslHue() + hueShift + 360) % 360;
  const int saturation = qBound(0, qRound(hsl.hslSaturation() * chroma), 255);
  // Integer arithmetic truncates: lightness 90 becomes 22950 / 100 = 229 of 255.
  return QColor::fromHsl(hue, saturation, qBound(0, lightness * 255 / 100, 255));
}

// Interpolates each channel: t 0 gives `a`, t 1 gives `b`. The result is opaque whatever alpha the
// inputs have.
QColor mix(const QColor& a, const QColor& b, qreal t) {
  return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t,
                          a.greenF() + (b.greenF() - a.greenF()) * t,
                          a.blueF() + (b.blueF() - a.blueF()) * t, 1.0);
}

MavuColorScheme scheme(bool light) {
  // The tones come from this colour, while the `primary` role itself is set to the action colour
  // further down.
  const QColor seed = MavuColors::primary();
  const QColor white(0xFFFFFFFF);
  MavuColorScheme s;
  s.dark = !light;
  // Derived from the seed first; the listed roles are replaced below.
  s.primaryContainer = tone(seed, light ? 90 : 30);
  s.onPrimaryContainer = tone(seed, light ? 10 : 90);
  s.secondaryContainer = tone(seed, light ? 90 : 30, 0.35);
  s.onSecondaryContainer = tone(seed, light ? 10 : 90, 0.35);
  // The tertiary roles turn the seed's hue by 60 degrees and keep 60% of its saturation.
  s.tertiary = tone(seed, light ? 40 : 80, 0.6, 60);
  s.onTertiary = tone(seed, light ? 100 : 20, 0.6, 60);
  s.tertiaryContainer = tone(seed, light ? 90 : 30, 0.6, 60);
  s.onTertiaryContainer = tone(seed, light ? 10 : 90, 0.6, 60);
  s.error = QColor(light ? 0xFFBA1A1A : 0xFFFFB4AB);
  s.onError = QColor(light ? 0xFFFFFFFF : 0xFF690005);
  s.errorContainer = QColor(light ? 0xFFFFDAD6 : 0xFF93000A);
  s.onErrorContainer = QColor(light ? 0xFF410002 : 0xFFFFDAD6);
  s.outlineVariant = tone(seed, light ? 80 : 30, 0.12);
  s.inverseSurface = tone(seed, light ? 20 : 90, 0.06);
  s.onInverseSurface = tone(seed, light ? 95 : 20, 0.06);
  s.inversePrimary = tone(seed, light ? 80 : 40);
  s.shadow = QColor(0xFF000000);
  s.scrim = QColor(0xFF000000);

  s.primary = MavuColors::action();
  s.onPrimary = white;
  s.secondary = MavuColors::secondary();
  s.onSecondary = light ? white : MavuColors::background();
  s.surface = MavuColors::background();
  s.onSurface = MavuColors::text();
  s.surfaceContainer = MavuColors::card();
  s.surfaceContainerHighest = MavuColors::card2();
  // Resolves to the card colour in light designs and to the page background in dark ones.
  s.surfaceContainerLowest = mix(MavuColors::background(), MavuColors::card(), light ? 1.0 : 0.0);
  s.surfaceContainerLow = mix(MavuColors::background(), MavuColors::card(), 0.5);
  s.surfaceContainerHigh = mix(MavuColors::card(), MavuColors::card2(), 0.5);
  s.onSurfaceVariant = MavuColors::muted();
  s.outline = MavuColors::outline();
  s.background = MavuColors::background();
  s.onBackground = MavuColors::text();
  return s;
}

MavuTextStyle style(qreal size, int weight, qreal letterSpacing, qreal lineHeight) {
  return MavuTextStyle{size, weight, letterSpacing, lineHeight, MavuColors::text()};
}

MavuTextTheme textTheme() {
  // The toolkit-neutral default type scale, then the five replaced roles.
  MavuTextTheme t;
  // Line heights are written as pixels over size, so lineHeightPixels() multiplies back to the
  // pixel value: 57 * (64 / 57) = 64.
  t.displayLarge = style(57, 400, -0.25, 64.0 / 57);
  t.displayMedium = style(45, 400, 0, 52.0 / 45);
  t.displaySmall = style(36, 400, 0, 44.0 / 36);
  t.headlineLarge = style(32, 400, 0, 40.0 / 32);
  t.headlineMedium = style(28, 400, 0, 36.0 / 28);
  // A line height of 0 selects the estimate in lineHeightPixels(): 26 gives 34 pixels.
  t.headlineSmall = style(26, 800, -0.7, 0);
  t.titleLarge = style(22, 800, -0.5, 0);
  t.titleMedium = style(16, 600, 0.15, 0);
  t.titleSmall = style(14, 500, 0.1, 20.0 / 14);
  t.bodyLarge = style(15, 400, 0.5, 1.4);
  t.bodyMedium = style(14, 400, 0.25, 1.35);
  t.bodySmall = style(12, 400, 0.4, 16.0 / 12);
  t.labelLarge = style(14, 500, 0.1, 20.0 / 14);
  t.labelMedium = style(12, 500, 0.5, 16.0 / 12);
  t.labelSmall = style(11, 500, 0.5, 16.0 / 11);
  return t;
}

}  // namespace

MavuTheme mavuTheme() {
  const bool light = MavuColors::isLight();
  const QColor white(0xFFFFFFFF);
  const QColor transparent(Qt::transparent);
  MavuTheme t;
  t.light = light;
  t.pageBackground = MavuColors::background();
  t.divider = MavuColors::outline();
  t.icon = MavuColors::muted();
  // Has to be filled before `input.error` below, which copies the scheme's error colour.
  t.scheme = scheme(light);
  t.text = textTheme();

  t.appBar.background = MavuColors::background();
  t.appBar.foreground = MavuColors::text();
  t.appBar.title = MavuTextStyle{24, 800, -0.6, 0, MavuColors::text()};
  t.appBar.centerTitle = false;
  t.appBar.darkStatusIcons = light;

  t.navigationBar.height = 78;
  t.navigationBar.background = MavuColors::card();
  t.navigationBar.indicator = mavuWithOpacity(MavuColors::primary(), 0.25);
  t.navigationBar.labelSize = 11;
  t.navigationBar.labelSelected = MavuColors::text();
  t.navigationBar.label = MavuColors::muted();
  t.navigationBar.iconSelected = MavuColors::secondary();
  t.navigationBar.icon = MavuColors::muted();

  t.navigationRail.background = MavuColors::card();
  t.navigationRail.labelSelected = MavuColors::secondary();
  t.navigationRail.iconSelected = MavuColors::secondary();
  t.navigationRail.indicator = mavuWithOpacity(MavuColors::primary(), 0.14);
  t.navigationRail.label = MavuColors::muted();
  t.navigationRail.icon = MavuColors::muted();

  t.bottomSheet.background = MavuColors::card();
  t.bottomSheet.topRadius = 26;
  t.bottomSheet.dragHandle = true;
  t.bottomSheet.handle = mavuWithOpacity(MavuColors::muted(), 0.4);
  // These braces fill the structs by position, so a field moved or inserted in the header shifts
  // the values here.
  t.dialog = {MavuColors::card(), 24};
  t.snackBar = {MavuColors::card2(), MavuColors::text(), 16, true};
  t.listTile = {MavuColors::secondary(), QSizeF(16, 2)};

  t.outlinedButton = {transparent, MavuColors::text(), MavuColors::outline(), 1,
                      14,          QSizeF(16, 13)};
  t.filledButton = {MavuColors::action(), white, transparent, 0, 15, QSizeF(18, 14)};

  t.card.color = MavuColors::card();
  t.card.elevation = 0;
  t.card.margin = QMarginsF(0, 6, 0, 6);
  t.card.radius = 18;

  t.chip.background = MavuColors::card2();
  // A disabled chip keeps the normal background; its label colour tells it apart.
  t.chip.disabledBackground = MavuColors::card2();
  t.chip.selected = MavuColors::action();
  t.chip.checkMark = false;
  t.chip.padding = QSizeF(8, 7);
  t.chip.radius = 30;
  t.chip.label = MavuTextStyle{13, 600, 0, 0, MavuColors::text()};
  t.chip.labelDisabled = MavuColors::muted();
  t.chip.labelSelected = white;
  t.chip.labelDefault = MavuColors::text();
  t.chip.secondaryLabel = white;
  t.chip.secondaryLabelDisabled = MavuColors::muted();

  t.input.fill = MavuColors::card2();
  t.input.contentPadding = QSizeF(16, 13);
  t.input.radius = 14;
  t.input.focusedBorder = MavuColors::primary();
  t.input.focusedBorderWidth = 1.5;
  t.input.focusedRadius = 14;
  t.input.generalRadius = MavuColors::isSocial() ? 12 : 14;
  t.input.hint = MavuColors::muted();
  t.input.error = t.scheme.error;

  t.menu = {MavuColors::card(), MavuColors::text(), 14};
  t.progress = {MavuColors::primary(), MavuColors::outline()};
  return t;
}
