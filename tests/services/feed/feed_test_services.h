// The operations the feed's states take, over one test client; the tiles'
// translation is their own unless one is given.
#pragma once

#include <memory>

#include "services/feed/feed_news_composer_state.h"
#include "services/feed/mavu_feed_page_services.h"
#include "services/feed/mavu_post_services.h"
#include "services/translation/mavu_translation.h"

inline MavuPostServices mavuTestPostServices(MavuApi& api,
                                             std::shared_ptr<MavuTranslation> translation = {}) {
  return {MavuFeedOperations(api),
          translation ? std::move(translation) : std::make_shared<MavuTranslation>(api)};
}

inline FeedNewsComposerState::Operations mavuTestComposerOperations(MavuApi& api) {
  return {MavuFeedOperations(api), MavuProfileOperations(api), MavuMusicOperations(api)};
}

inline MavuFeedPageServices mavuTestFeedPageServices(
    MavuApi& api, std::shared_ptr<MavuTranslation> translation = {}) {
  return {mavuTestPostServices(api, std::move(translation)), MavuStoryOperations(api),
          MavuProfileOperations(api), MavuMusicOperations(api), MavuFeedBookmarks(api)};
}
