// The demo's copy of mavuBuildSettings(): everything on the local gateway.
// Linked as an object ahead of the areas' archives, so the product's copy in
// mavu_build_settings is never pulled into the demo.
#include <QtGlobal>

#include "base/mavu_build_settings.h"

namespace {

// The gateway's port: scripts/run takes another one when 8443 is in use and
// says so here, so a changed port needs no rebuild; likewise the CA file
// (MAVU_DEMO_CA_FILE) of a second demo beside the first.
int demoPort() {
  bool ok = false;
  const int port = qEnvironmentVariableIntValue("MAVU_DEMO_PORT", &ok);
  return ok && port > 0 && port <= 65535 ? port : 8443;
}

}  // namespace

const MavuBuildSettings& mavuBuildSettings() {
  static const MavuBuildSettings settings = [] {
    const QString port = QString::number(demoPort());
    return MavuBuildSettings{
        QStringLiteral("https://localhost:") + port,
        qEnvironmentVariable("MAVU_DEMO_CA_FILE", QStringLiteral(MAVU_DEMO_CA_FILE)),
        QStringLiteral("127.0.0.1"),
        demoPort(),
        QStringLiteral("mavu-demo"),
        QStringLiteral("jamendo.localhost:") + port};
  }();
  return settings;
}
