// The service's ICE entries as webrtcbin takes them.
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

#include "services/realtime/mavu_ice_servers.h"

namespace {

QJsonObject entry(const QJsonValue& urls, const QString& user = {}, const QString& password = {}) {
  QJsonObject made{{QStringLiteral("urls"), urls}};
  if (!user.isEmpty()) made.insert(QStringLiteral("username"), user);
  if (!password.isEmpty()) made.insert(QStringLiteral("credential"), password);
  return made;
}

struct Case {
  const char* name;
  QJsonArray servers;
  QString stun;
  QStringList turns;
  bool turnConfigured;
};

TEST(IceServers, MapsEveryEntryAsWebrtcbinTakesIt) {
  const Case cases[] = {
      {"empty", QJsonArray(), QString(), {}, false},
      {"stun text",
       {entry(QStringLiteral("stun:127.0.0.1:3478"))},
       QStringLiteral("stun://127.0.0.1:3478"),
       {},
       false},
      {"first stun wins",
       {entry(QJsonArray{QStringLiteral("stun:a.example:1"), QStringLiteral("stun:b.example:2")})},
       QStringLiteral("stun://a.example:1"),
       {},
       false},
      {"turn with time-limited name and base64 password",
       {entry(QStringLiteral("turn:127.0.0.1:3478?transport=udp"),
              QStringLiteral("1700000000:anna"), QStringLiteral("q/8+Zw=="))},
       QString(),
       {QStringLiteral("turn://1700000000%3Aanna:q%2F8%2BZw%3D%3D@127.0.0.1:3478?transport=udp")},
       true},
      {"turns in a list",
       {entry(QJsonArray{QStringLiteral("turns:relay.example:5349")}, QStringLiteral("u"),
              QStringLiteral("p"))},
       QString(),
       {QStringLiteral("turns://u:p@relay.example:5349")},
       true},
      {"entries that are not maps and unknown schemes are left out",
       {QStringLiteral("turn:x:1"), entry(QStringLiteral("http://x")), entry(42)},
       QString(),
       {},
       false},
  };
  for (const Case& c : cases) {
    const MavuWebRtcIceServers mapped = mavuWebRtcIceServers(c.servers);
    EXPECT_EQ(mapped.stunServer, c.stun) << c.name;
    EXPECT_EQ(mapped.turnServers, c.turns) << c.name;
    EXPECT_EQ(mavuTurnConfigured(c.servers), c.turnConfigured) << c.name;
  }
}

}  // namespace
