// The call answers read once: the signalling state of a poll and the ICE
// configuration.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "services/people/mavu_call_records.h"

namespace {

// Text that is not valid JSON gives an empty object rather than an error, so a typo in a literal
// below shows up as missing fields.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

}  // namespace

TEST(CallRecords, PollStateIsReadOnce) {
  // Three candidates go in and two come out, since the plain string is skipped without failing the
  // whole read. The padded text " 42 " still reads as the number 42.
  const MavuCallState full = MavuCallState::read(json(R"({
      "status": "ringing", "offer": "v=0 offer", "answer": "v=0 answer",
      "candidates": [{"candidate": "candidate:1", "sdpMid": "0", "sdpMLineIndex": 0},
                     "not a map",
                     {"candidate": "candidate:2", "sdpMid": null, "sdpMLineIndex": "1"}],
      "cursor": 17, "expires_in": " 42 "})"));
  EXPECT_EQ(full.status, QStringLiteral("ringing"));
  EXPECT_EQ(full.offer, QStringLiteral("v=0 offer"));
  EXPECT_EQ(full.answer, QStringLiteral("v=0 answer"));
  ASSERT_EQ(full.candidates.size(), 2);
  // The key joins line, mid and index with bars. A null mid prints as "null", and the index looks
  // the same whether it came as a number or as text.
  EXPECT_EQ(full.candidates.at(0).key(), QStringLiteral("candidate:1|0|0"));
  EXPECT_EQ(full.candidates.at(1).key(), QStringLiteral("candidate:2|null|1"));
  // The map stays whole: it is applied as the other side wrote it.
  EXPECT_EQ(full.candidates.at(1).map(),
            json(R"({"candidate":"candidate:2","sdpMid":null,"sdpMLineIndex":"1"})"));
  EXPECT_EQ(full.cursor, 17);
  EXPECT_EQ(full.expiresIn, 42);

  // An empty optional means the field gave no usable integer, which differs from zero: "0" reads
  // as 0, while "x" and 1.5 read as nothing.
  struct Case {
    const char* data;
    const char* status;
    int candidates;
    std::optional<qint64> cursor;
    std::optional<qint64> expiresIn;
  } cases[] = {
      {R"({})", "", 0, std::nullopt, std::nullopt},
      {R"({"status":3,"offer":5,"candidates":{"candidate":"x"}})", "", 0, std::nullopt,
       std::nullopt},
      {R"({"status":"active","cursor":"9","expires_in":1.5})", "active", 0, 9, std::nullopt},
      {R"({"status":"ended","cursor":"x","expires_in":"0"})", "ended", 0, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const MavuCallState state = MavuCallState::read(json(c.data));
    EXPECT_EQ(state.status, QString::fromLatin1(c.status)) << c.data;
    // No row holds a text offer, and the number 5 must not turn into "5".
    EXPECT_TRUE(state.offer.isEmpty()) << c.data;
    EXPECT_EQ(state.candidates.size(), c.candidates) << c.data;
    EXPECT_EQ(state.cursor, c.cursor) << c.data;
    EXPECT_EQ(state.expiresIn, c.expiresIn) << c.data;
  }
}

TEST(CallRecords, IceServersAreAListOrNothing) {
  const QJsonArray servers{
      QJsonObject{{"urls", "stun:stun.example:3478"}},
      QJsonObject{
          {"urls", QJsonArray{"turn:turn.example"}}, {"username", "u"}, {"credential", "c"}}};
  // The list is compared whole, so a server keeps its urls as written, whether one string or an
  // array.
  EXPECT_EQ(MavuIceConfiguration::read(QJsonObject{{"ice_servers", servers}}).iceServers, servers);
  // A missing key, a string and a single server object not wrapped in a list all give an empty
  // list.
  for (const QJsonObject& data : {QJsonObject{}, QJsonObject{{"ice_servers", "stun:x"}},
                                  QJsonObject{{"ice_servers", QJsonObject{{"urls", "stun:x"}}}}}) {
    EXPECT_TRUE(MavuIceConfiguration::read(data).iceServers.isEmpty());
  }
}
