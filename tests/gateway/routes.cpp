#include "routes.h"

#include "mavu_test_gateway.h"

void registerAllRoutes(MavuTestGateway& gateway) {
  registerCoreRoutes(gateway);
  registerStorageRoutes(gateway);
  // One line per area: register<Area>Routes(gateway);
}

void seedAllDemoData(MavuTestGateway& gateway) {
  (void)gateway;
  // One line per area: seed<Area>DemoData(gateway);
}
