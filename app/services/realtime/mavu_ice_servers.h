// The ICE servers of `mavu/calls/ice_config` as webrtcbin takes them. The
// entries stay as the service sent them; only this mapping reads them.
#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

// One STUN server (webrtcbin keeps one) and every TURN server, each a URI of
// the form turn(s)://user:password@host:port with user and password
// percent-encoded. Credentials appear only in these URIs.
struct MavuWebRtcIceServers {
  QString stunServer;
  QStringList turnServers;
};

MavuWebRtcIceServers mavuWebRtcIceServers(const QJsonArray& iceServers);

// True when an entry names a TURN server ("turn:" or "turns:" in its "urls",
// a text or a list).
bool mavuTurnConfigured(const QJsonArray& iceServers);
