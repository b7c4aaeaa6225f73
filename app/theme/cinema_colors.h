// The cinema look on top of the designs: its palette and the animation
// length that collapses to zero when the desktop asks for no animations.
// The messenger's bubbles and the achievements screens use it too.
#pragma once

#include <QtGui/QColor>

#include <chrono>

#include "theme/mavu_colors.h"

class CinemaColors {
 public:
  static QColor accent() { return pick(kAccent); }
  // Classic's muted and the border of classic and brisola are the designs' own.
  static QColor muted() { return pick(kMuted); }
  static QColor control() { return pick(kControl); }
  static QColor action() { return pick(kAction); }
  static QColor border() { return pick(kBorder); }

  static QColor accent(MavuDesign d) { return QColor::fromRgba(kAccent[int(d)]); }
  static QColor control(MavuDesign d) { return QColor::fromRgba(kControl[int(d)]); }
  static QColor action(MavuDesign d) { return QColor::fromRgba(kAction[int(d)]); }

  // The two social designs (social_light, social_dark), where the cinema
  // restyles the controls; brisola counts as not social here.
  static bool social() {
    const MavuDesign d = MavuAppearance::instance().designValue();
    return d == MavuDesign::SocialLight || d == MavuDesign::SocialDark;
  }

 private:
  using Row = QRgb[4];  // classic, social_light, social_dark, brisola
  static constexpr Row kAccent = {0xFFB890FF, 0xFF4F2A9E, 0xFFD7C5FF, 0xFF983E00};
  static constexpr Row kMuted = {0xFFA6A4B8, 0xFF4E586A, 0xFFBAC4D4, 0xFF685A50};
  static constexpr Row kControl = {0xFF35284F, 0xFFF0E8FF, 0xFF35284F, 0xFFFFEFE1};
  static constexpr Row kAction = {0xFF5B34BB, 0xFF5B34BB, 0xFF5B34BB, 0xFFA84600};
  static constexpr Row kBorder = {0xFF302D45, 0xFF817497, 0xFF85799C, 0xFFE9E0D7};

  static QColor pick(const Row& row) {
    return QColor::fromRgba(row[int(MavuAppearance::instance().designValue())]);
  }
};

// `milliseconds`, or zero when the desktop asks for no animations.
std::chrono::milliseconds cinemaDuration(int milliseconds);
