// The application theme of the current design: colour scheme, text styles and
// the look of the standard controls, as plain data. MavuThemeController maps
// it onto Qt (palette and style sheet); the shared controls paint from it.
// Sizes are logical pixels; paddings are horizontal × vertical.
#pragma once

#include <QtCore/QMargins>
#include <QtCore/QSize>
#include <QtGui/QColor>
#include <QtGui/QFont>

struct MavuColorScheme {
  bool dark = true;
  QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
  QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
  QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
  QColor error, onError, errorContainer, onErrorContainer;
  QColor surface, onSurface, onSurfaceVariant;
  QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
      surfaceContainerHighest;
  QColor background, onBackground;
  QColor outline, outlineVariant;
  QColor inverseSurface, onInverseSurface, inversePrimary;
  QColor shadow, scrim;
};

struct MavuTextStyle {
  qreal size = 14;          // pixels
  int weight = 400;         // 100..900
  qreal letterSpacing = 0;  // pixels
  qreal lineHeight = 0;     // multiple of the size; 0 = the font's own
  QColor color;

  QFont font() const;
  // The line height in pixels for layouts.
  qreal lineHeightPixels() const;
};

struct MavuTextTheme {
  MavuTextStyle displayLarge, displayMedium, displaySmall;
  MavuTextStyle headlineLarge, headlineMedium, headlineSmall;
  MavuTextStyle titleLarge, titleMedium, titleSmall;
  MavuTextStyle bodyLarge, bodyMedium, bodySmall;
  MavuTextStyle labelLarge, labelMedium, labelSmall;
};

struct MavuTheme {
  bool light = false;
  QColor pageBackground, divider, icon;
  MavuColorScheme scheme;
  MavuTextTheme text;

  struct AppBar {
    QColor background, foreground;
    MavuTextStyle title;
    bool centerTitle = false;
    bool darkStatusIcons = false;  // dark icons in the light designs
  } appBar;

  struct NavigationBar {
    qreal height = 78;
    QColor background, indicator;
    qreal labelSize = 11;
    QColor labelSelected, label, iconSelected, icon;
  } navigationBar;

  struct NavigationRail {
    QColor background, labelSelected, iconSelected, indicator, label, icon;
  } navigationRail;

  struct Surface {
    QColor background;
    qreal radius = 0;
  };
  struct BottomSheet {
    QColor background;
    qreal topRadius = 26;
    bool dragHandle = true;
    QColor handle;
  } bottomSheet;
  Surface dialog;
  struct SnackBar {
    QColor background, text;
    qreal radius = 16;
    bool floating = true;
  } snackBar;

  struct ListTile {
    QColor icon;
    QSizeF padding{16, 2};
  } listTile;

  struct Button {
    QColor background, foreground, border;
    qreal borderWidth = 0;
    qreal radius = 0;
    QSizeF padding;
  };
  Button outlinedButton, filledButton;

  struct Card {
    QColor color;
    qreal elevation = 0;
    QMarginsF margin{0, 6, 0, 6};
    qreal radius = 18;
  } card;

  struct Chip {
    QColor background, disabledBackground, selected;
    bool checkMark = false;
    QSizeF padding{8, 7};
    qreal radius = 30;
    MavuTextStyle label;
    QColor labelDisabled, labelSelected, labelDefault;
    QColor secondaryLabel, secondaryLabelDisabled;
  } chip;

  struct InputField {
    QColor fill;
    QSizeF contentPadding{16, 13};
    qreal radius = 14;  // enabled border, no line
    QColor focusedBorder;
    qreal focusedBorderWidth = 1.5;
    qreal focusedRadius = 14;
    qreal generalRadius = 12;  // 12 in the social designs, 14 in classic
    QColor hint, error;
  } input;

  struct Menu {
    QColor background, text;
    qreal radius = 14;
  } menu;

  struct Progress {
    QColor color, track;
  } progress;
};

// The theme of the design current at the moment of the call; built afresh
// each time, no side effects.
MavuTheme mavuTheme();

// A colour with the given opacity (0..1).
QColor mavuWithOpacity(QColor color, qreal opacity);
// `color` at `alpha` (0..1), whatever its own opacity.
QColor mavuWithAlpha(QColor color, qreal alpha);
