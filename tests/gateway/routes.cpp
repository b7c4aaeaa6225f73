/*
 * Fans one gateway out to the register function of each area and, separately, to the demo seeds,
 * so routes can be had without demo data.
 */
#include "routes.h"
#include "routes_cinema.h"

#include "mavu_test_gateway.h"

// Order decides when two areas claim one path: the later plain handler replaces the earlier.
void registerAllRoutes(MavuTestGateway& gateway) {
  registerCoreRoutes(gateway);
  registerStorageRoutes(gateway);
  registerSessionRoutes(gateway);
  registerProfileRoutes(gateway);
  registerChatRoutes(gateway);
  registerChatDirectRoutes(gateway);
  registerPeopleRoutes(gateway);
  registerNotificationRoutes(gateway);
  registerCinemaRoutes(gateway);
  registerMusicRoutes(gateway);
  registerFeedRoutes(gateway);
  registerStoryRoutes(gateway);
  registerAssistantRoutes(gateway);
  registerVideoRoutes(gateway);
  registerCatalogueRoutes(gateway);
  registerSettingsRoutes(gateway);
  registerJamendoRoutes(gateway);
  registerShareRoutes(gateway);
  // One line per area: register<Area>Routes(gateway);
}

// The seeds share one gateway, so a later one sees, and can overwrite, state an earlier one
// stored.
void seedAllDemoData(MavuTestGateway& gateway) {
  seedOperationsDemoData(gateway);
  seedCatalogueDemoData(gateway);
  seedSettingsDemoData(gateway);
  seedCinemaDemoData(gateway);
  seedFeedDemoData(gateway);
  // One line per area: seed<Area>DemoData(gateway);
}
