/*
 * Fills the settings on the first call from macros; all but the port must expand to string
 * literals.
 */
#include "base/mavu_build_settings.h"

const MavuBuildSettings& mavuBuildSettings() {
  static const MavuBuildSettings settings{
      QStringLiteral(MAVU_BASE_URL),      QStringLiteral(MAVU_EXTRA_CA_FILE),
      QStringLiteral(MAVU_VIDORA_DOMAIN), MAVU_VIDORA_PORT,
      QStringLiteral(JAMENDO_CLIENT_ID),  QStringLiteral(MAVU_JAMENDO_HOST)};
  return settings;
}
