// The shared people rules: ids, badges, names, online marks, the friend
// list's filter and order, profile links and what a QR text or typed text
// gives.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "services/people/mavu_activity_person.h"
#include "services/people/mavu_comment_fields.h"
#include "services/people/mavu_friend_request.h"

namespace {

// Gives hand-made JSON records and texts to the people helpers and compares what comes back,
// mostly row by row from tables in which std::nullopt or nullptr means that nothing may be read.
// Friend lists are built with friendNamed, passed through the filter and the search keys, and
// recognised afterwards by their handles, which differ within a list even where names are equal.
// The tests keep no state between them; this host is the one that links have to belong to.
const QString kHost = QStringLiteral("mavu.example");

// The online mark is a plain JSON value because lists mix its forms, such as true, 0 and the text
// "1". Names are Cyrillic literals, hence the decoding from UTF-8.
QJsonObject friendNamed(const char* first, const char* handle, const QJsonValue& online) {
  return QJsonObject{{"user_firstname", QString::fromUtf8(first)},
                     {"user_name", QString::fromUtf8(handle)},
                     {"user_is_online", online}};
}

// The list as the transport gives it: every record parsed anew, none
// shared with the list it came from.
QList<QJsonObject> reparsed(const QList<QJsonObject>& friends) {
  // The way through text keeps the values equal but gives each record its own storage, so keys can
  // be matched only by content.
  QJsonArray array;
  for (const QJsonObject& user : friends) array.append(user);
  QList<QJsonObject> out;
  for (const QJsonValue& user :
       QJsonDocument::fromJson(QJsonDocument(array).toJson(QJsonDocument::Compact)).array())
    out.append(user.toObject());
  return out;
}

// One fingerprint per record at the same index, the arrangement in which mavuFriendSearchKeys is
// given them beside the list.
QList<size_t> fingerprints(const QList<QJsonObject>& friends) {
  QList<size_t> out;
  for (const QJsonObject& user : friends) out.append(mavuFriendFingerprint(user));
  return out;
}

QStringList handles(const QList<QJsonObject>& friends) {
  QStringList out;
  for (const QJsonObject& user : friends) out.append(user.value("user_name").toString());
  return out;
}

}  // namespace

TEST(ActivityPerson, UserIdsAreOneToTwelveDigitsWithoutLeadingZero) {
  // Numbers and texts follow the same rule, and the accepted id is always text: 42 becomes "42".
  // QString's number conversion would read "+12" and "0012" as 12, so those rows require the
  // digits themselves to be matched. The limit lies between 999999999999, with twelve digits, and
  // 1000000000000, with thirteen.
  const struct {
    QJsonValue value;
    std::optional<QString> id;
  } cases[] = {
      {QJsonValue(QStringLiteral("12")), QStringLiteral("12")},
      {QJsonValue(42), QStringLiteral("42")},
      {QJsonValue(QStringLiteral("999999999999")), QStringLiteral("999999999999")},
      {QJsonValue(QStringLiteral("1")), QStringLiteral("1")},
      {QJsonValue(QStringLiteral("0")), std::nullopt},
      {QJsonValue(QStringLiteral("0012")), std::nullopt},
      {QJsonValue(QStringLiteral("+12")), std::nullopt},
      {QJsonValue(QStringLiteral(" 12")), std::nullopt},
      {QJsonValue(QStringLiteral("12\n")), std::nullopt},
      {QJsonValue(-5), std::nullopt},
      {QJsonValue(12.5), std::nullopt},
      {QJsonValue(QStringLiteral("1000000000000")), std::nullopt},
      {QJsonValue(), std::nullopt},
      {QJsonValue(true), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mavuActivityId(c.value), c.id)
        << mavuActivityId(c.value).value_or("none").toStdString();
  }
  // Call ids follow another rule: exactly 32 characters, with the lower-case letter accepted and
  // its capital refused. 31 and 33 test both sides of the length.
  EXPECT_TRUE(mavuCallId(QString(32, QLatin1Char('a'))));
  EXPECT_FALSE(mavuCallId(QString(32, QLatin1Char('A'))));
  EXPECT_FALSE(mavuCallId(QString(31, QLatin1Char('a'))));
  EXPECT_FALSE(mavuCallId(QString(33, QLatin1Char('a'))));
}

TEST(ActivityPerson, BadgesNamesAndOnlineMarks) {
  // The result has an order of its own: verified comes first, then critic before singer although
  // singer was given first. The repeated singer appears once, and chef is dropped.
  EXPECT_EQ(mavuBadgeCategories(true, QJsonArray{"singer", "critic", "singer", "chef"}),
            QStringList({"verified", "critic", "singer"}));
  // The text "true" is not a verified mark, and a badge given outside an array is ignored.
  EXPECT_EQ(mavuBadgeCategories(QStringLiteral("true"), QStringLiteral("critic")), QStringList());
  // The number 1 and the text "1" do count as verified, and a missing badge list is no obstacle.
  EXPECT_EQ(mavuBadgeCategories(1, QJsonValue()), QStringList({"verified"}));
  EXPECT_EQ(mavuBadgeCategories(QStringLiteral("1"), QJsonArray{}), QStringList({"verified"}));

  // A full name of blanks counts as absent, so the first name is used, with its own blanks
  // trimmed.
  EXPECT_EQ(friendDisplayName({{"user_fullname", "   "}, {"user_firstname", "  Анна  "}}),
            QStringLiteral("Анна"));
  EXPECT_EQ(friendDisplayName({{"user_firstname", "Анна"}, {"user_lastname", "Петрова"}}),
            QStringLiteral("Анна Петрова"));
  // With no name at all the handle is shown, and a record without even that gets the general word
  // for a user.
  EXPECT_EQ(friendDisplayName({{"user_name", " anna "}}), QStringLiteral("anna"));
  EXPECT_EQ(friendDisplayName({}), QStringLiteral("Пользователь"));

  // Three forms mean online: true, 1 and the text "1". The row with 2 shows that being non-zero is
  // not enough.
  const struct {
    QJsonValue value;
    bool online;
  } marks[] = {
      {true, true}, {1, true},      {QStringLiteral("1"), true}, {QStringLiteral("true"), false},
      {0, false},   {false, false}, {QJsonValue(), false},       {2, false}};
  for (const auto& mark : marks) {
    EXPECT_EQ(friendOnline({{"user_is_online", mark.value}}), mark.online);
  }
  EXPECT_FALSE(friendOnline({}));
}

TEST(ActivityPerson, PersonFromRecord) {
  const auto person =
      MavuActivityPerson::from(QJsonObject{{"user_id", 1007},
                                           {"user_fullname", "Дмитрий"},
                                           {"user_picture", "HTTPS://CDN.Example/a.png"},
                                           {"user_verified", true},
                                           {"professional_badges", QJsonArray{"critic"}}},
                               kHost);
  ASSERT_TRUE(person);
  EXPECT_EQ(person->id, QStringLiteral("1007"));
  EXPECT_EQ(person->name, QStringLiteral("Дмитрий"));
  // A missing handle gives an empty text and does not stop the person from being read.
  EXPECT_EQ(person->handle, QString());
  // Scheme and host come back in lower case, so differently written forms of one address compare
  // equal.
  EXPECT_EQ(person->picture, QStringLiteral("https://cdn.example/a.png"));
  EXPECT_EQ(person->badges, QStringList({"verified", "critic"}));
  EXPECT_FALSE(person->status);

  // An address is kept only if it is https, names a host and carries no user info. An unusable one
  // costs the person the picture, not the whole record.
  for (const char* picture : {"http://cdn.example/a.png", "cdn.example/a.png",
                              "https://user@cdn.example/a.png", "https:///a.png", ""}) {
    const auto other = MavuActivityPerson::from(
        QJsonObject{{"user_id", "5"}, {"user_picture", QString::fromLatin1(picture)}}, kHost);
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->picture) << picture;
  }
  // Without a usable id there is no person at all. A bare "12" is refused too, although it would
  // be a valid id, because the value must be an object.
  EXPECT_FALSE(MavuActivityPerson::from(QJsonObject{{"user_id", "0"}}, kHost));
  EXPECT_FALSE(MavuActivityPerson::from(QJsonObject{{"user_id", "0012"}}, kHost));
  EXPECT_FALSE(MavuActivityPerson::from(QJsonValue(QStringLiteral("12")), kHost));
}

TEST(ActivityPerson, TheOtherPersonOfAOneToOneConversation) {
  const QJsonObject ivan{{"user_id", "42"}, {"user_fullname", "Иван"}, {"user_verified", true}};
  const QJsonObject anna{{"user_id", "43"}, {"user_fullname", "Анна"}};
  struct Case {
    const char* name;
    QJsonObject record;
    std::optional<QString> person;
  };
  // A user_id beside the peer must agree with it: peer 42 with user_id 43 gives nobody. A single
  // recipient serves when there is no peer, while two recipients, a multiple_recipients mark or a
  // real node_id rule out a person even if a peer is present. A node_id of "0" counts as none.
  const QList<Case> cases = {
      {"peer", {{"peer", ivan}, {"user_id", "42"}}, "42"},
      {"peer without user id", {{"peer", ivan}}, "42"},
      {"peer of another user id", {{"peer", ivan}, {"user_id", "43"}}, std::nullopt},
      {"one recipient", {{"recipients", QJsonArray{anna}}, {"user_id", "43"}}, "43"},
      {"peer wins", {{"peer", ivan}, {"recipients", QJsonArray{anna}}}, "42"},
      {"two recipients", {{"peer", ivan}, {"recipients", QJsonArray{ivan, anna}}}, std::nullopt},
      {"group flag", {{"peer", ivan}, {"multiple_recipients", 1}}, std::nullopt},
      {"group text", {{"peer", ivan}, {"multiple_recipients", "1"}}, std::nullopt},
      {"node", {{"peer", ivan}, {"node_id", "7"}}, std::nullopt},
      {"node zero", {{"peer", ivan}, {"node_id", "0"}}, "42"},
      {"nothing", {{"user_id", "42"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto person = MavuActivityPerson::conversation(c.record, kHost);
    // Ends the test on a mismatch, so that c.person is dereferenced below only when both sides
    // hold a value.
    ASSERT_EQ(person.has_value(), c.person.has_value()) << c.name;
    if (person) {
      EXPECT_EQ(person->id, *c.person) << c.name;
    }
  }
  // The verified flag inside the nested peer record has to survive the way through conversation().
  const auto badged = MavuActivityPerson::conversation({{"peer", ivan}}, kHost);
  EXPECT_EQ(badged->badges, QStringList({"verified"}));
}

TEST(ActivityPerson, FriendRequestsPageKeepsOnlyReadableRequests) {
  struct Case {
    QJsonValue requestId;
    QJsonValue userId;
    std::optional<QString> id;  // none: the item is left out
  };
  // The request id and the user id must both be usable. Twelve digits pass and thirteen do not;
  // the last two rows have a good request id and fail on the user alone.
  const std::vector<Case> cases = {
      {7, 1005, "7"},
      {"12", "1006", "12"},
      {"999999999999", 1007, "999999999999"},
      {0, 1005, std::nullopt},
      {"0123", 1005, std::nullopt},
      {"1234567890123", 1005, std::nullopt},
      {QJsonValue(), 1005, std::nullopt},
      {"8", "0", std::nullopt},
      {"9", QJsonValue(), std::nullopt},
  };
  for (const Case& c : cases) {
    const QJsonObject item{
        {"request_id", c.requestId}, {"user_id", c.userId}, {"user_name", "asker"}};
    const auto request = MavuFriendRequest::read(item, kHost);
    ASSERT_EQ(request.has_value(), c.id.has_value()) << QJsonDocument(item).toJson().constData();
    if (!request) continue;
    EXPECT_EQ(request->id, *c.id);
    EXPECT_EQ(request->person.handle, QStringLiteral("asker"));
  }

  // Two of the four items are unreadable, a bare text and a request with id 0. They are left out
  // without failing the page, and the others keep their order: 1005, then 1007.
  const QJsonObject data{
      {"items", QJsonArray{QJsonObject{{"request_id", 3}, {"user_id", 1005}}, "junk",
                           QJsonObject{{"request_id", 0}, {"user_id", 1006}},
                           QJsonObject{{"request_id", 4}, {"user_id", 1007}}}},
      {"cursor", "41"}};
  const MavuFriendRequestsPage page = MavuFriendRequestsPage::read(data, kHost);
  ASSERT_EQ(page.items.size(), 2);
  EXPECT_EQ(page.items.at(0).person.id, QStringLiteral("1005"));
  EXPECT_EQ(page.items.at(1).person.id, QStringLiteral("1007"));
  EXPECT_EQ(page.cursor, QStringLiteral("41"));
  // The cursor follows the id rule as well: "41" above is kept, while "0", null and "c1" give
  // none. Undefined stands for a record without the key.
  for (const QJsonValue& cursor : {QJsonValue("0"), QJsonValue(QJsonValue::Null), QJsonValue("c1"),
                                   QJsonValue(QJsonValue::Undefined)}) {
    QJsonObject paged = data;
    if (cursor.isUndefined()) {
      paged.remove("cursor");
    } else {
      paged.insert("cursor", cursor);
    }
    EXPECT_FALSE(MavuFriendRequestsPage::read(paged, kHost).cursor);
  }
  // A value that is no array in place of the items gives an empty page, not a failure.
  EXPECT_TRUE(MavuFriendRequestsPage::read(QJsonObject{{"items", "none"}}, kHost).items.isEmpty());
}

TEST(ActivityPerson, VisibleFriendsFilterAndOrder) {
  // Online friends come first, then the others, each group by name regardless of case. Comparing
  // character codes would put the capital Д of dasha before the lower-case names of anna and vera;
  // here she comes last.
  const QList<QJsonObject> friends{
      friendNamed("вера", "vera", false), friendNamed("Борис", "boris", true),
      friendNamed("анна", "anna", false), friendNamed("Глеб", "gleb", QStringLiteral("1")),
      friendNamed("Дарья", "dasha", 0),
  };
  EXPECT_EQ(handles(visibleMavuFriends(friends, false, QString())),
            QStringList({"boris", "gleb", "anna", "vera", "dasha"}));
  EXPECT_EQ(handles(visibleMavuFriends(friends, true, QString())), QStringList({"boris", "gleb"}));
  // Trimmed and lower-cased; a query may span the name's end and the handle.
  EXPECT_EQ(handles(visibleMavuFriends(friends, false, QStringLiteral("  АННА "))),
            QStringList({"anna"}));
  // The text searched is the name, a space and the handle in lower case, so "леб gl" is found
  // inside "глеб gleb".
  EXPECT_EQ(handles(visibleMavuFriends(friends, false, QStringLiteral("леб gl"))),
            QStringList({"gleb"}));
  // The query matches anna, but she is offline, so the online filter leaves nothing.
  EXPECT_TRUE(visibleMavuFriends(friends, true, QStringLiteral("anna")).isEmpty());
  // The list passed in keeps its order; sorting works on a copy.
  EXPECT_EQ(friends.first().value("user_name").toString(), QStringLiteral("vera"));
}

// Keys made over the keys of the list before give exactly what fresh keys
// give, whatever the new answer did: nothing, a rename, a status, a friend
// more or less, names in another place, equal names; also when the answer
// was parsed anew and the keys compare fingerprints, where a changed record
// (a status, an online mark) must still reach its key.
TEST(ActivityPerson, KeysKeptAcrossAnswersEqualFreshKeys) {
  // Two friends share the name Анна and differ in handle, so the order among equal names is tested
  // from the start.
  const QList<QJsonObject> before = {
      friendNamed("Глеб", "gleb", true), friendNamed("Анна", "anna", false),
      friendNamed("Борис", "boris", true), friendNamed("Анна", "anna2", true),
      friendNamed("Вера", "vera", false)};
  // The copy is changed, never before itself, so each variant differs from the starting list in
  // one way.
  const auto renamed = [&](int index, const char* first) {
    QList<QJsonObject> list = before;
    list[index].insert("user_firstname", QString::fromUtf8(first));
    return list;
  };
  QList<QJsonObject> marks = before;
  marks[1].insert("user_is_online", true);
  marks[2].insert("activity_status", QJsonObject{{"kind", "work"}});
  QList<QJsonObject> more = before;
  // Put in the middle, so the friends behind it move by one place and an old key taken by index
  // would belong to somebody else.
  more.insert(2, friendNamed("Алла", "alla", false));
  more.append(friendNamed("Яна", "yana", true));
  QList<QJsonObject> fewer = before;
  fewer.removeAt(0);
  QList<QJsonObject> swapped = before;
  swapped.swapItemsAt(0, 4);
  QList<QJsonObject> full = before;
  // The full name replaces the first name in what is shown, so Вера now sorts among the friends
  // called Анна though her first name is unchanged.
  full[4].insert("user_fullname", "Анна Белова");
  const struct {
    const char* what;
    QList<QJsonObject> after;
  } cases[] = {{"same", before},
               {"marks and status", marks},
               {"rename", renamed(0, "Аркадий")},
               {"rename to a tie", renamed(2, "Анна")},
               {"more", more},
               {"fewer", fewer},
               {"swapped", swapped},
               {"full name", full},
               {"empty", {}}};
  const QList<MavuFriendSearchKey> previous = mavuFriendSearchKeys(before);
  // Keys to be matched by fingerprint need previous keys that were made with fingerprints, hence a
  // second set over the same list. The empty argument means there are no earlier keys to start
  // from.
  const QList<MavuFriendSearchKey> printedBefore =
      mavuFriendSearchKeys(before, {}, fingerprints(before));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QList<QJsonObject> anew = reparsed(c.after);
    // The yardstick: built without previous keys, so nothing in it can be left over from the list
    // before.
    const QList<MavuFriendSearchKey> fresh = mavuFriendSearchKeys(c.after);
    const struct {
      const char* how;
      QList<MavuFriendSearchKey> keys;
    } ways[] = {{"records", mavuFriendSearchKeys(c.after, previous)},
                {"fingerprints", mavuFriendSearchKeys(anew, printedBefore, fingerprints(anew))}};
    for (const auto& way : ways) {
      SCOPED_TRACE(way.how);
      const QList<MavuFriendSearchKey>& kept = way.keys;
      // Has to stop on a different size, since the loop reads both lists at the same index.
      ASSERT_EQ(kept.size(), fresh.size());
      for (qsizetype i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].name, fresh[i].name) << i;
        EXPECT_EQ(kept[i].haystack, fresh[i].haystack) << i;
        EXPECT_EQ(kept[i].online, fresh[i].online) << i;
        EXPECT_EQ(kept[i].nthByName, fresh[i].nthByName) << i;
        // The key must hold the new record. If an old one were kept because the name had not
        // changed, a new status or online mark would be lost.
        EXPECT_EQ(kept[i].record, c.after[i]) << i;
      }
      for (const bool onlineOnly : {false, true}) {
        // The list drawn from the kept keys has to equal the one worked out without them, with the
        // online filter off and on.
        EXPECT_EQ(visibleMavuFriends(c.after, kept, onlineOnly, QString()),
                  visibleMavuFriends(c.after, onlineOnly, QString()));
      }
    }
  }
}

TEST(ActivityPerson, ProfileLinks) {
  EXPECT_EQ(mavuProfileUrl(QStringLiteral("ab"), kHost), QStringLiteral("https://mavu.example/ab"));
  EXPECT_EQ(mavuProfileUrl(QStringLiteral("a.b-c_9"), QStringLiteral("localhost")),
            QStringLiteral("https://localhost/a.b-c_9"));
  // Names have 2 to 64 characters from a limited ASCII set: one letter, 65 letters, Cyrillic and a
  // space are refused. "." and ".." are refused although dots are allowed within a name, because
  // in a link they would be path steps.
  for (const QString& name :
       {QStringLiteral("a"), QStringLiteral(".."), QStringLiteral("."), QStringLiteral("иван"),
        QString(65, QLatin1Char('a')), QStringLiteral("a b"), QString()}) {
    EXPECT_FALSE(mavuProfileUrl(name, kHost)) << name.toStdString();
  }
  EXPECT_TRUE(mavuProfileUrl(QString(64, QLatin1Char('a')), kHost));
}

TEST(ActivityPerson, FriendQrTexts) {
  // A bare name may have one @ directly before it and blanks around the whole. A link must be
  // https on the host itself or its www form, on the default port, with a single path segment.
  // Even an empty query, an empty fragment or a closing slash makes it unreadable.
  const struct {
    const char* text;
    const char* name;  // nullptr: none
  } cases[] = {
      {"anna", "anna"},
      {"  @anna  ", "anna"},
      {"@anna", "anna"},
      {"@ anna", nullptr},
      {"@a", nullptr},
      {"https://mavu.example/anna", "anna"},
      {"https://www.mavu.example/anna", "anna"},
      {"https://MAVU.example/anna", "anna"},
      {"https://mavu.example:443/anna", "anna"},
      {"https://mavu.example:8443/anna", nullptr},
      {"https://mavu.example/anna?", nullptr},
      {"https://mavu.example/anna?x=1", nullptr},
      {"https://mavu.example/anna#", nullptr},
      {"https://mavu.example/anna#top", nullptr},
      {"https://mavu.example/anna/", nullptr},
      {"https://mavu.example/anna/posts", nullptr},
      {"https://mavu.example/", nullptr},
      {"https://mavu.example", nullptr},
      {"http://mavu.example/anna", nullptr},
      {"https://evil.example/anna", nullptr},
      {"https://mavu.example.evil/anna", nullptr},
      {"https://m.mavu.example/anna", nullptr},
      {"https://user@mavu.example/anna", nullptr},
      {"https://user:pw@mavu.example/anna", nullptr},
      {"https://mavu.example/%2E%2E", nullptr},
      {"https://mavu.example/%2e", nullptr},
      {"https://mavu.example/an%6Ea", "anna"},
      {"https://mavu.example/a%2Fb", nullptr},
      {"https://mavu.example/%D0%B8%D0%B2", nullptr},
      {"https://mavu.example//anna", nullptr},
      {"mavu.example/anna", nullptr},
      {"https://mavu.example/an na", nullptr},
      {"javascript://mavu.example/anna", nullptr},
      {"", nullptr},
      {"   ", nullptr},
      {"..", nullptr},
  };
  for (const auto& c : cases) {
    // The name is judged after percent-decoding: an%6Ea reads as anna, %2E%2E becomes ".." and is
    // refused, and a%2Fb is refused for the slash it hides.
    const auto name = parseMavuFriendQr(QString::fromUtf8(c.text), kHost);
    if (c.name) {
      EXPECT_EQ(name, QString::fromLatin1(c.name)) << c.text;
    } else {
      EXPECT_FALSE(name) << c.text << " gave " << name.value_or(QString()).toStdString();
    }
  }
  // 300 UTF-16 units are the most a text may have, blanks around not counted.
  const QString longLink = QStringLiteral("https://mavu.example/") + QString(279, QLatin1Char('a'));
  // The link has 21 characters before the name, and 21 + 279 = 300. The text is therefore just
  // within the limit, and it is the 64 characters allowed for a name that refuse it.
  EXPECT_EQ(longLink.size(), 300);
  EXPECT_FALSE(parseMavuFriendQr(longLink, kHost));  // the name itself is too long
  // One unit over the limit: the @ and 300 letters make 301.
  EXPECT_FALSE(parseMavuFriendQr(QLatin1Char('@') + QString(300, QLatin1Char('a')), kHost));
  EXPECT_EQ(parseMavuFriendQr(QStringLiteral("  @ab  ") + QString(0, QLatin1Char(' ')), kHost),
            QStringLiteral("ab"));
  // A link made for a name reads back to that name.
  const QString made = *mavuProfileUrl(QStringLiteral("ivan.petrov-1"), kHost);
  EXPECT_EQ(parseMavuFriendQr(made, kHost), QStringLiteral("ivan.petrov-1"));
}

// The fields a post's and a film's comment share, read by one set of rules.
TEST(CommentFields, ReadsAuthorPictureBadgesTextTimeAndDeletion) {
  struct Case {
    const char* what;
    QJsonObject record;
    MavuCommentFields read;
  };
  // Numbers are taken as text, so 42 becomes "42", but can_delete must be the boolean true and its
  // text form does not count. Missing fields and refused picture addresses come back as empty
  // texts, not as an absent value as in MavuActivityPerson.
  const Case cases[] = {
      {"full",
       QJsonObject{{"author_name", "Анна"},
                   {"author_picture", "https://img.example.org/a.jpg"},
                   {"author_verified", true},
                   {"text", "Привет"},
                   {"time", "2026-05-01T10:00:00Z"},
                   {"can_delete", true}},
       {QString::fromUtf8("Анна"),
        "https://img.example.org/a.jpg",
        {"verified"},
        QString::fromUtf8("Привет"),
        "2026-05-01T10:00:00Z",
        true}},
      {"nothing given: no name of its own, no deletion",
       QJsonObject{},
       {"", "", {}, "", "", false}},
      {"numbers as text, deletion only as the boolean true",
       QJsonObject{{"author_name", 42}, {"text", 7}, {"can_delete", "true"}},
       {"42", "", {}, "7", "", false}},
      {"picture in the clear",
       QJsonObject{{"author_picture", "http://img.example.org/a.jpg"}},
       {"", "", {}, "", "", false}},
      {"picture with user info",
       QJsonObject{{"author_picture", "https://u:p@img.example.org/a.jpg"}},
       {"", "", {}, "", "", false}},
      {"picture without host",
       QJsonObject{{"author_picture", "https:///a.jpg"}},
       {"", "", {}, "", "", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Compares the whole struct at once, so a row also fails on a field it was not written for.
    EXPECT_EQ(MavuCommentFields::read(c.record), c.read);
  }
}
