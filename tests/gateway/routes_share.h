// The sharing routes' hooks for suites and the demo run.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>

class MavuTestGateway;

// Called when a nearby request is accepted with a pairing code (the demo run
// starts the phone stand-in with it).
using MavuSharePairingHandler = std::function<void(QString pairing, QJsonObject entry)>;
void mavuOnSharePairing(MavuTestGateway& gateway, MavuSharePairingHandler handler);

// Adds an entry as stored (`owner` is whose inbox lists it); returns it.
QJsonObject mavuAddShareEntry(MavuTestGateway& gateway, QJsonObject entry);

// The demo run: own files (one expiring soon, one expired), a file from
// ivan and a nearby request of ivan's phone.
void seedShareDemoData(MavuTestGateway& gateway);
// The bytes the demo's phone sends for that request.
QByteArray mavuShareDemoNearbyBytes();
