/*
 * Maps job status strings to studio states, and states to a colour and an icon name. The functions
 * keep nothing between calls, so the colour follows whichever scheme is passed in.
 */
#include "widgets/studio/mavu_studio_state.h"

#include "theme/mavu_theme.h"

// Matching is exact and case-sensitive: "running" gives working, while "Running" gives
// unavailable. No status leads to connecting; callers set that state themselves.
MavuStudioState mavuStudioStateFromJob(const std::optional<QString>& status) {
  if (!status) return MavuStudioState::unavailable;
  if (*status == QLatin1String("ready")) return MavuStudioState::ready;
  if (*status == QLatin1String("queued")) return MavuStudioState::queued;
  if (*status == QLatin1String("running") || *status == QLatin1String("working"))
    return MavuStudioState::working;
  if (*status == QLatin1String("failed")) return MavuStudioState::failed;
  if (*status == QLatin1String("cancelled")) return MavuStudioState::cancelled;
  return MavuStudioState::unavailable;
}

QColor mavuStudioStateForeground(MavuStudioState state, const MavuColorScheme& scheme) {
  const bool light = !scheme.dark;
  // Schemes may leave the variant colour unset, in which case the main text colour stands in.
  const QColor variant =
      scheme.onSurfaceVariant.isValid() ? scheme.onSurfaceVariant : scheme.onSurface;
  switch (state) {
    case MavuStudioState::ready:
      return light ? QColor(0x08, 0x62, 0x4A) : QColor(0x80, 0xE1, 0xBB);
    case MavuStudioState::queued:
      return light ? QColor(0x7A, 0x50, 0x05) : QColor(0xF3, 0xCF, 0x82);
    case MavuStudioState::working:
    case MavuStudioState::connecting:
      return scheme.primary;
    case MavuStudioState::failed:
      return scheme.error;
    case MavuStudioState::cancelled:
    case MavuStudioState::unavailable:
      return variant;
  }
  // The switch has no default and lists all the states, so a compiler can warn when one is added;
  // this line serves values outside the enum.
  return variant;
}

QString mavuStudioStateIcon(MavuStudioState state) {
  switch (state) {
    case MavuStudioState::ready:
      return QStringLiteral("check_circle");
    case MavuStudioState::queued:
      return QStringLiteral("schedule");
    case MavuStudioState::working:
      return QStringLiteral("autorenew");
    case MavuStudioState::failed:
      return QStringLiteral("error_outline");
    case MavuStudioState::cancelled:
      return QStringLiteral("block");
    case MavuStudioState::unavailable:
      return QStringLiteral("cloud_off");
    case MavuStudioState::connecting:
      return QStringLiteral("sync");
  }
  return QStringLiteral("help_outline");
}
