/*
 * Reads the video preferences afresh on each call and fills in the defaults, so a changed setting
 * holds from the next call on.
 */
#include "services/video_studio/mavu_video_preferences.h"

#include "services/preferences/mavu_preferences.h"
#include "services/video_studio/mavu_video_job.h"

bool mavuVideoIntakeEnabled() { return MavuPreferences::value(kMavuVideoIntakeKey, true).toBool(); }

QString mavuVideoEngineFolder() {
  const QString stored = MavuPreferences::value(kMavuVideoEngineFolderKey).toString();
  return stored.isEmpty() ? mavuVideoDefaultFolder() : stored;
}

QString mavuVideoOutputFolder(const QString& engineFolder) {
  // An empty stored text counts as unset, as for the engine folder.
  const QString stored = MavuPreferences::value(kMavuVideoOutputFolderKey).toString();
  return stored.isEmpty() ? engineFolder + QStringLiteral("/output") : stored;
}
