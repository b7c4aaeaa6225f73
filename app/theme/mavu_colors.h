// The palette of the current design. Every screen takes its colours from here
// at each paint; the values are constants picked by the design, so reading
// them costs a table look-up.
#pragma once

#include <QtGui/QColor>

#include "services/appearance/mavu_appearance.h"

// Looks up each colour in a constant table with one row per colour and one column per design.
// Calls without an argument go through pick(), which asks MavuAppearance for the design at that
// moment, so a caller that keeps the QColor still holds the old colour after a design change.
// Calls with a MavuDesign skip that state and read the given column.
class MavuColors {
 public:
  static QColor background() { return pick(kBackground); }
  static QColor card() { return pick(kCard); }
  static QColor card2() { return pick(kCard2); }
  static QColor text() { return pick(kText); }
  static QColor muted() { return pick(kMuted); }
  static QColor primary() { return pick(kPrimary); }
  static QColor action() { return pick(kAction); }
  static QColor secondary() { return pick(kSecondary); }
  static QColor outline() { return pick(kOutline); }

  static bool isLight() { return MavuAppearance::instance().isLight(); }
  static bool isSocial() { return MavuAppearance::instance().isSocial(); }
  static bool isBrisola() { return MavuAppearance::instance().isBrisola(); }

  // The same colours of a given design (previews of other designs).
  static QColor background(MavuDesign d) { return QColor::fromRgba(kBackground[index(d)]); }
  static QColor card(MavuDesign d) { return QColor::fromRgba(kCard[index(d)]); }
  static QColor card2(MavuDesign d) { return QColor::fromRgba(kCard2[index(d)]); }
  static QColor text(MavuDesign d) { return QColor::fromRgba(kText[index(d)]); }
  static QColor muted(MavuDesign d) { return QColor::fromRgba(kMuted[index(d)]); }
  static QColor primary(MavuDesign d) { return QColor::fromRgba(kPrimary[index(d)]); }
  static QColor action(MavuDesign d) { return QColor::fromRgba(kAction[index(d)]); }
  static QColor secondary(MavuDesign d) { return QColor::fromRgba(kSecondary[index(d)]); }
  static QColor outline(MavuDesign d) { return QColor::fromRgba(kOutline[index(d)]); }

 private:
  using Row = QRgb[4];  // classic, social_light, social_dark, brisola
  // Entries are 0xAARRGGBB in the column order given at Row, and the enum values must follow that
  // order from 0 to 3.
  static constexpr Row kBackground = {0xFF0C0D1B, 0xFFF5F6F8, 0xFF0F1115, 0xFFF4F1ED};
  static constexpr Row kCard = {0xFF1C1B31, 0xFFFFFFFF, 0xFF1B1C24, 0xFFFFFFFF};
  static constexpr Row kCard2 = {0xFF26243B, 0xFFEFF1F5, 0xFF252A32, 0xFFF6F0E9};
  static constexpr Row kText = {0xFFF4F2FE, 0xFF1D2129, 0xFFF4F2FE, 0xFF24211E};
  static constexpr Row kMuted = {0xFFA6A4B8, 0xFF636C7B, 0xFFA6AFBD, 0xFF675D54};
  static constexpr Row kPrimary = {0xFF8753FF, 0xFF8753FF, 0xFF8753FF, 0xFFFF7800};
  static constexpr Row kAction = {0xFF7440E5, 0xFF7440E5, 0xFF7440E5, 0xFFB84A00};
  // Equals kAction for social_light and brisola, but is the lighter 0xFFB890FF on the dark
  // backgrounds of classic and social_dark.
  static constexpr Row kSecondary = {0xFFB890FF, 0xFF7440E5, 0xFFB890FF, 0xFFB84A00};
  static constexpr Row kOutline = {0xFF302D45, 0xFFE1E4EA, 0xFF2D323B, 0xFFE9E0D7};

  // There is no range check here: a value outside 0 to 3 would read past the row.
  static int index(MavuDesign design) { return static_cast<int>(design); }
  // With brisola current, index 3 of kPrimary gives 0xFFFF7800. fromRgba() keeps the alpha byte,
  // which the QColor constructor taking a QRgb ignores.
  static QColor pick(const Row& row) {
    return QColor::fromRgba(row[index(MavuAppearance::instance().designValue())]);
  }
};
