/*
 * Picks a profile's accent from its badges, building the two-role mix from the same colours the
 * single roles use.
 */
#include "screens/profile/mavu_professional_accent.h"

#include "services/appearance/mavu_appearance.h"

QColor mavuProfessionAccent(const QString& role, bool light) {
  // A role other than critic gets the singer's colours, whatever its name.
  if (role == QLatin1String("critic")) return QColor::fromRgba(light ? 0xFF924311 : 0xFFFFBD81);
  return QColor::fromRgba(light ? 0xFF6942B3 : 0xFFC9ADFF);
}

std::optional<QColor> professionalProfileAccent(const QStringList& badges) {
  const bool light = MavuAppearance::instance().isLight();
  const bool critic = badges.contains(QLatin1String("critic"));
  const bool singer = badges.contains(QLatin1String("singer"));
  if (critic && singer) {
    const QColor a = mavuProfessionAccent(QStringLiteral("critic"), light);
    const QColor b = mavuProfessionAccent(QStringLiteral("singer"), light);
    // Averages each channel; in the light design red is (146 + 105) / 2, about 125.
    return QColor::fromRgbF((a.redF() + b.redF()) / 2, (a.greenF() + b.greenF()) / 2,
                            (a.blueF() + b.blueF()) / 2, (a.alphaF() + b.alphaF()) / 2);
  }
  if (critic) return mavuProfessionAccent(QStringLiteral("critic"), light);
  if (singer) return mavuProfessionAccent(QStringLiteral("singer"), light);
  return std::nullopt;
}
