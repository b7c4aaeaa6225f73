#include "routes.h"
#include "routes_cinema.h"

#include "mavu_test_gateway.h"

QString mavuSiteOf(MavuTestGateway& gateway, const MavuGatewayCall& call) {
  const QString host = QString::fromLatin1(call.headers.value("host"));
  const QString port = QStringLiteral(":%1").arg(gateway.port());
  if (host == QStringLiteral("localhost") + port) return QStringLiteral("https://") + host;
  return gateway.baseUrl();
}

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
  registerCatalogueRoutes(gateway);
  registerSettingsRoutes(gateway);
  // One line per area: register<Area>Routes(gateway);
}

void seedAllDemoData(MavuTestGateway& gateway) {
  seedOperationsDemoData(gateway);
  seedCatalogueDemoData(gateway);
  seedSettingsDemoData(gateway);
  seedCinemaDemoData(gateway);
  seedFeedDemoData(gateway);
  // One line per area: seed<Area>DemoData(gateway);
}
