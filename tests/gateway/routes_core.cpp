#include "mavu_test_gateway.h"
#include "routes.h"

void registerCoreRoutes(MavuTestGateway&) {}
void registerStorageRoutes(MavuTestGateway&) {}
