// What the profile's page states reach the server through: their own area's
// operations and those of the areas whose states they make (the feed's
// publication cards and composer, the people area's status editor) or ask
// (who is signed in), all views over one client, made by the root.
#pragma once

#include <memory>

#include "services/feed/feed_news_composer_state.h"
#include "services/feed/mavu_feed_operations.h"
#include "services/feed/mavu_post_services.h"
#include "services/music/mavu_music_operations.h"
#include "services/people/mavu_people_operations.h"
#include "services/profile/mavu_profile_operations.h"
#include "services/session/mavu_session_operations.h"

class MavuTranslation;

struct MavuProfileServices {
  // `translation` translates the publications' texts; a null one throws
  // std::invalid_argument.
  MavuProfileServices(MavuProfileOperations profile, MavuFeedOperations feed,
                      MavuPeopleOperations people, MavuSessionOperations session,
                      MavuMusicOperations music, std::shared_ptr<MavuTranslation> translation);

  MavuPostServices posts() const { return {feed, translation}; }
  FeedNewsComposerState::Operations composer() const { return {feed, profile, music}; }

  MavuProfileOperations profile;
  MavuFeedOperations feed;
  MavuPeopleOperations people;
  MavuSessionOperations session;
  MavuMusicOperations music;
  std::shared_ptr<MavuTranslation> translation;
};
