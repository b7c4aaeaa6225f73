// What a post's tile and the sheets it opens reach the server through: the
// feed operations and the translation of post and comment texts, which a
// page's tiles share (its cache and queue).
#pragma once

#include <memory>

#include "services/feed/mavu_feed_operations.h"

class MavuTranslation;

struct MavuPostServices {
  MavuFeedOperations feed;
  // Never null.
  std::shared_ptr<MavuTranslation> translation;
};
