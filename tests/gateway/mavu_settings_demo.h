// The demo release of the settings routes, for suites that serve it for a
// host of their own.
#pragma once

#include <QString>

class MavuTestGateway;

// Publishes release 2.4.1, build 240, with four notes (a tagged one, a blank
// one, a bare tag, an untagged one) downloadable from `webHost`.
void mavuPublishDemoRelease(MavuTestGateway& gateway, const QString& webHost);
