// The demo run's feed showcase, seeded by the demo program only.
#pragma once

class MavuTestGateway;

// Thirty posts with their pictures and a fuller story strip.
void seedFeedShowcase(MavuTestGateway& gateway);
