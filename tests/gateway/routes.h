#pragma once

class MavuTestGateway;

// Each area's routes of the test gateway live in routes_<area>.cpp and
// register themselves here; routes.cpp calls them all.
void registerCoreRoutes(MavuTestGateway& gateway);     // ping, gateway/health
void registerStorageRoutes(MavuTestGateway& gateway);  // mavu/storage/start|chunk|finish

// Every area's routes.
void registerAllRoutes(MavuTestGateway& gateway);
// Demo data for `mavu_test_gateway --demo`: each area seeds its state here.
void seedAllDemoData(MavuTestGateway& gateway);
