/*
 * Fetches the translation from the services' area objects, with a factory that builds it over
 * their API.
 */
#include "services/feed/mavu_shared_translation.h"

#include "services/session/mavu_services.h"
#include "services/translation/mavu_translation.h"

namespace {

// The slot the services keep the translation in.
struct SharedTranslation {
  std::shared_ptr<MavuTranslation> translation;
};

}  // namespace

// The caller gets its own shared pointer, which keeps the translation alive while held.
std::shared_ptr<MavuTranslation> mavuSharedTranslation(MavuServices& services) {
  return services
      .areaObject<SharedTranslation>([&services] {
        return std::make_shared<SharedTranslation>(
            SharedTranslation{std::make_shared<MavuTranslation>(services.api())});
      })
      .translation;
}
