#include "screens/profile/mavu_profile_services.h"

#include <stdexcept>

MavuProfileServices MavuProfileServices::over(MavuApi& api,
                                              std::shared_ptr<MavuTranslation> translation) {
  if (!translation) throw std::invalid_argument("The profile pages need a translation");
  return {MavuProfileOperations(api), MavuFeedOperations(api),  MavuPeopleOperations(api),
          MavuSessionOperations(api), MavuMusicOperations(api), std::move(translation)};
}
