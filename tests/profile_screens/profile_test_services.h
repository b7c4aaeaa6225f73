// The profile pages' services over a suite's client, with a translation of
// their own.
#pragma once

#include <memory>

#include "screens/profile/mavu_profile_services.h"
#include "services/translation/mavu_translation.h"

inline MavuProfileServices profileTestServices(MavuApi& api) {
  return {MavuProfileOperations(api), MavuFeedOperations(api),
          MavuPeopleOperations(api),  MavuSessionOperations(api),
          MavuMusicOperations(api),   std::make_shared<MavuTranslation>(api)};
}
