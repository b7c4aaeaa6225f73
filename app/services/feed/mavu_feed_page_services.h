// What the feed page reaches the server and the device through: the posts'
// services its tiles share, the story operations of its strip, the profile
// and music operations its post composer takes, and the account's bookmarks.
#pragma once

#include "services/feed/mavu_feed_bookmarks.h"
#include "services/feed/mavu_post_services.h"
#include "services/music/mavu_music_operations.h"
#include "services/profile/mavu_profile_operations.h"
#include "services/stories/mavu_story_operations.h"

struct MavuFeedPageServices {
  MavuPostServices posts;
  MavuStoryOperations stories;
  MavuProfileOperations profile;
  MavuMusicOperations music;
  MavuFeedBookmarks bookmarks;
};
