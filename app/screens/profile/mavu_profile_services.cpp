/*
 * Stores the operation sets the profile pages share and refuses to be built without a translation.
 */
#include "screens/profile/mavu_profile_services.h"

#include <stdexcept>

MavuProfileServices::MavuProfileServices(MavuProfileOperations profile, MavuFeedOperations feed,
                                         MavuPeopleOperations people, MavuSessionOperations session,
                                         MavuMusicOperations music,
                                         std::shared_ptr<MavuTranslation> translation)
    : profile(profile),
      feed(feed),
      people(people),
      session(session),
      music(music),
      translation(std::move(translation)) {
  // Needs `this->`: the bare name is the parameter, already moved from and so null even when a
  // valid pointer was passed.
  if (!this->translation) throw std::invalid_argument("The profile pages need a translation");
}
