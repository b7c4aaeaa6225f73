// The room state as the party keeps it: what views read of it, and the merge
// of a later answer over it.
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include "services/cinema/mavu_watch_room.h"

namespace {

// Hand-written JSON is turned into room objects, and their readers are compared with expected
// values, with no gateway, party or event loop involved. The parser helper yields an empty object
// for malformed text, so a typo in a literal shows up as default values, not as a parse error. The
// parameterised test covers ids and the host question; the others cover member lists, merging and
// the listening fields. Merging returns a new room, so the test can go on to compare the kept one
// with the result.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

struct HostCase {
  const char* state;
  const char* roomId;
  const char* selfId;
  const char* hostId;
  bool selfIsHost;
};

class WatchRoomHost : public testing::TestWithParam<HostCase> {};

TEST_P(WatchRoomHost, IdsCompareByTheirTextForm) {
  const HostCase& c = GetParam();
  const MavuWatchRoom room(json(c.state));
  EXPECT_EQ(room.roomId(), QString::fromUtf8(c.roomId));
  EXPECT_EQ(room.selfId(), QString::fromUtf8(c.selfId));
  EXPECT_EQ(room.hostId(), QString::fromUtf8(c.hostId));
  EXPECT_EQ(room.selfIsHost(), c.selfIsHost);
}

// What decides is whether a host is present, not whether its id has text: a missing host gives
// false, while an explicit empty host equal to an empty own id gives true. Numbers and booleans
// compare as text, so 7, 7.0 and "7" are equal, and null or an object reads as an empty id.
INSTANTIATE_TEST_SUITE_P(
    Cases, WatchRoomHost,
    testing::Values(
        HostCase{R"({"room_id":"r1","self_id":"7","host_id":7})", "r1", "7", "7", true},
        HostCase{R"({"room_id":42,"self_id":12,"host_id":"7"})", "42", "12", "7", false},
        // Without a host nobody is one, even with an empty own id.
        HostCase{R"({"room_id":"r1"})", "r1", "", "", false},
        HostCase{R"({"room_id":"r1","self_id":"","host_id":""})", "r1", "", "", true},
        HostCase{R"({"room_id":null,"self_id":true,"host_id":"true"})", "", "true", "true", true},
        HostCase{R"({"room_id":{"a":1},"self_id":7.0,"host_id":7})", "", "7", "7", true}));

TEST(WatchRoom, MembersAndInvitesAreReadOnceWithTheirCallMedia) {
  // Entries that are not objects are skipped without disturbing their neighbours, and missing
  // names, pictures or media become empty text. The numeric id 7 is expected as "7".
  const MavuWatchRoom room(json(R"({
    "room_id": "r1", "self_id": "7", "host_id": "12",
    "members": [
      {"user_id": 7, "name": "Я", "picture": "https://x/7.png", "media": "audio"},
      "not a member",
      {"user_id": "12", "name": "", "media": "video"},
      {"user_id": "13"}
    ],
    "invites": [{"user_id": 14, "name": "Мария"}, 3]
  })"));
  const QList<MavuWatchMember> expected{
      {"7", QString::fromUtf8("Я"), "https://x/7.png", "audio"},
      {"12", "", "", "video"},
      {"13", "", "", ""},
  };
  EXPECT_EQ(room.members(), expected);
  EXPECT_EQ(room.invites(), (QList<MavuWatchMember>{{"14", QString::fromUtf8("Мария"), "", ""}}));
  // An object where the list should be counts as no members.
  EXPECT_TRUE(MavuWatchRoom(json(R"({"members":{"user_id":1}})")).members().isEmpty());
}

TEST(WatchRoom, AnAnswerIsLaidOverTheKeptStateKeyByKey) {
  const MavuWatchRoom kept(json(R"({
    "room_id": "r1", "self_id": "7", "host_id": "12", "extra": {"kept": true},
    "members": [{"user_id": "7"}, {"user_id": "12"}], "track_revision": 3
  })"));
  const MavuWatchRoom merged = kept.merged(json(R"({
    "room_id": "r1", "host_id": "7", "members": [{"user_id": "7", "media": "video"}]
  })"));
  // What the answer has replaces, what it lacks stays, and both are read again.
  EXPECT_TRUE(merged.selfIsHost());
  // The member list is replaced whole, not joined by id: member 12 is gone because the answer did
  // not list it.
  EXPECT_EQ(merged.members(), (QList<MavuWatchMember>{{"7", "", "", "video"}}));
  EXPECT_EQ(merged.trackRevision(), 3);
  EXPECT_EQ(merged.state().value("extra").toObject().value("kept"), QJsonValue(true));
  EXPECT_EQ(merged.state().value("members").toArray().size(), 1);
  // The kept state itself is not changed.
  EXPECT_FALSE(kept.selfIsHost());
  EXPECT_EQ(kept.members().size(), 2);
  EXPECT_NE(kept, merged);
  // Laying the full merged state over the kept one gives an equal room, so a repeated answer
  // changes nothing further.
  EXPECT_EQ(merged, kept.merged(merged.state()));
}

TEST(WatchRoom, ListeningFieldsReadLenientlyWithTheirDefaults) {
  const MavuWatchRoom empty(QJsonObject{});
  EXPECT_EQ(empty.trackRevision(), 0);
  EXPECT_EQ(empty.queueRevision(), 0);
  EXPECT_EQ(empty.queueLimit(), 20);
  EXPECT_FALSE(empty.hasQueue());
  EXPECT_FALSE(empty.queueStartRevision().has_value());
  EXPECT_EQ(empty.track(), MavuListeningTrack{});

  // Revisions accept numeric text and drop fractions, so "4" gives 4 and 2.9 gives 2, while a
  // limit that is not a number falls back to 20. Track ids turn numbers into text, but the artist
  // 5 is left unset. The bare 1 in the queue is skipped.
  const MavuWatchRoom room(json(R"({
    "track_id": "aa", "title": "Белые ночи", "artist": 5, "poster": "https://x/p.jpg",
    "track_revision": "4", "queue_revision": 2.9, "queue_limit": "много",
    "queue": [{"track_id": "bb", "title": "Вторая"}, 1, {"track_id": 3}],
    "queue_start_revision": "4"
  })"));
  EXPECT_EQ(room.trackRevision(), 4);
  EXPECT_EQ(room.queueRevision(), 2);
  EXPECT_EQ(room.queueLimit(), 20);
  EXPECT_TRUE(room.hasQueue());
  EXPECT_EQ(room.track(), (MavuListeningTrack{"aa", QString::fromUtf8("Белые ночи"), std::nullopt,
                                              "https://x/p.jpg"}));
  EXPECT_EQ(room.queue(), (QList<MavuListeningTrack>{
                              {"bb", QString::fromUtf8("Вторая"), std::nullopt, std::nullopt},
                              {"3", std::nullopt, std::nullopt, std::nullopt}}));
  EXPECT_EQ(room.queueStartRevision(), std::optional<qint64>(4));
  // An empty queue still counts as having one; what matters is that the key is there.
  EXPECT_TRUE(MavuWatchRoom(json(R"({"queue": []})")).hasQueue());
  // Unlike the other revisions, this one has no default number: a negative or unreadable value
  // leaves it unset.
  EXPECT_FALSE(
      MavuWatchRoom(json(R"({"queue_start_revision": -1})")).queueStartRevision().has_value());
  EXPECT_FALSE(
      MavuWatchRoom(json(R"({"queue_start_revision": "x"})")).queueStartRevision().has_value());
}

}  // namespace
