// The build's addresses reach the program, and the demo's copy of them wins
// over the product's in a link that carries both.
#include <gtest/gtest.h>

#include "base/mavu_build_settings.h"
#include "services/gateway/mavu_api.h"

#ifdef MAVU_TEST_DEMO_SETTINGS

// The port is read once, at the first use: set before any test runs.
const bool kPortSet = qputenv("MAVU_DEMO_PORT", "9555");

TEST(DemoBuildSettings, EveryAddressIsTheLocalGateway) {
  const MavuBuildSettings& settings = mavuBuildSettings();
  EXPECT_EQ(settings.baseUrl, "https://localhost:9555");
  EXPECT_EQ(settings.vidoraDomain, "127.0.0.1");
  EXPECT_EQ(settings.vidoraPort, 9555);
  EXPECT_EQ(settings.jamendoClientId, "mavu-demo");
  EXPECT_EQ(settings.jamendoHost, "jamendo.localhost:9555");
  EXPECT_TRUE(settings.extraCaFile.endsWith("/demo/demo-ca.pem"))
      << settings.extraCaFile.toStdString();
  // The gateway client, whose archive also brings the product's copy.
  EXPECT_EQ(MavuApiOptions::defaultBaseUrl(), "https://localhost:9555");
}

#else

TEST(BuildSettings, EachSettingReachesItsField) {
  const MavuBuildSettings& settings = mavuBuildSettings();
  EXPECT_EQ(settings.baseUrl, MAVU_BASE_URL);
  EXPECT_EQ(settings.extraCaFile, MAVU_EXTRA_CA_FILE);
  EXPECT_EQ(settings.vidoraDomain, MAVU_VIDORA_DOMAIN);
  EXPECT_EQ(settings.vidoraPort, MAVU_VIDORA_PORT);
  EXPECT_EQ(settings.jamendoClientId, JAMENDO_CLIENT_ID);
  EXPECT_EQ(settings.jamendoHost, MAVU_JAMENDO_HOST);
  EXPECT_EQ(MavuApiOptions::defaultBaseUrl(), MAVU_BASE_URL);
}

#endif
