// The service's sharing actions against the local gateway: request shapes,
// typed entries, the upload, and the verified download's checks in order.
#include <gtest/gtest.h>

#include <QJsonArray>

#include "gateway/routes_share.h"
#include "operations_fixture.h"
#include "services/gateway/mavu_secure_random.h"
#include "services/media_cache/mavu_cache_errors.h"
#include "services/share/mavu_share_operations.h"

namespace {

// Repeats after 241 bytes, a prime length that does not line up with power-of-two blocks, so a
// swapped or shifted block shows up in a comparison.
QByteArray sample(qsizetype size) {
  QByteArray bytes(size, '\0');
  for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 241);
  return bytes;
}

class ShareOperationsTest : public OperationsFixture {
 protected:
  void SetUp() override { signInDemo(); }
  MavuShareOperations& share() { return operations<MavuShareOperations>(); }

  // Copies the sharing calls out of the gateway's record, leaving out the upload's own requests,
  // which go to other paths. The list is a snapshot: take it right after the action of interest,
  // since a later inbox read adds a call.
  QList<MavuGatewayCall> shareCalls() const {
    QList<MavuGatewayCall> calls;
    for (const MavuGatewayCall& call : gateway.calls()) {
      if (call.path == QLatin1String("mavu/share")) calls << call;
    }
    return calls;
  }

  // Uploads `bytes` and sends them to `recipient`; the transfer id.
  QString sendFile(const QByteArray& bytes, const QString& name,
                   const QString& recipient = QStringLiteral("0")) {
    // The upload has to finish first, because the send refers to the file by the id it returns.
    const QString upload = mavuWait(share().upload(bytes, name));
    // The transfer id is made on this side and not by the gateway, which is how a test can look
    // for its entry afterwards.
    const QString id = secureRandomHexId();
    mavuWait(share().send(id, recipient, upload));
    return id;
  }
  // Reads the inbox anew, which adds one more sharing call to the gateway's record. A missing id
  // marks the test as failed but still returns an empty entry, so the checks after it run on
  // default values.
  MavuShareEntry entryOf(const QString& id) {
    for (const MavuShareEntry& entry : mavuWait(share().inbox())) {
      if (entry.id == id) return entry;
    }
    ADD_FAILURE() << "no entry " << id.toStdString();
    return {};
  }
};

TEST_F(ShareOperationsTest, SendsToOneselfAndReadsItBackVerified) {
  const QByteArray bytes = sample(200000);
  const QString id = sendFile(bytes, QStringLiteral("отчёт.pdf"));
  // Taken before entryOf reads the inbox; after that, the last sharing call would no longer be the
  // send.
  const QList<MavuGatewayCall> calls = shareCalls();
  // Stops the test here, since last() on an empty list is not allowed.
  ASSERT_FALSE(calls.isEmpty());
  // The action first, then its own members in their order.
  EXPECT_TRUE(calls.last().rawBody.contains("\"body\":{\"action\":\"send\",\"id\":\"" +
                                            id.toLatin1() +
                                            "\",\"recipient\":\"0\","
                                            "\"upload_id\":"))
      << calls.last().rawBody.toStdString();

  const MavuShareEntry entry = entryOf(id);
  EXPECT_EQ(entry.mode, QStringLiteral("remote"));
  // Recipient "0", the default in sendFile, stands for the signed-in user, so the entry comes back
  // as one's own with sender 1001.
  EXPECT_TRUE(entry.isSelf);
  EXPECT_EQ(entry.filename, QStringLiteral("отчёт.pdf"));
  EXPECT_EQ(entry.bytes, bytes.size());
  EXPECT_TRUE(entry.expiresAt.has_value());
  EXPECT_EQ(entry.sender, QStringLiteral("1001"));
  EXPECT_EQ(entry.firstName, QStringLiteral("Анна"));

  QList<double> progress;
  const QByteArray got =
      mavuWait(share().download(entry, [&progress](double fraction) { progress << fraction; }));
  EXPECT_EQ(got, bytes);
  ASSERT_FALSE(progress.isEmpty());
  // Just the final report is pinned to 1.0; how many reports come before it depends on how the
  // bytes arrive.
  EXPECT_DOUBLE_EQ(progress.last(), 1.0);

  // Declining takes the entry out of the inbox. A second decline of the same id therefore meets
  // nothing and comes back as the gateway's 404.
  mavuWait(share().decline(id));
  EXPECT_TRUE(mavuWait(share().inbox()).isEmpty());
  try {
    mavuWait(share().decline(id));
    ADD_FAILURE() << "a second decline passed";
  } catch (const MavuApiException& error) {
    EXPECT_EQ(error.statusCode(), 404);
  }
}

TEST_F(ShareOperationsTest, RefusesLinksOutsideTheServiceAndBadDigests) {
  const QByteArray bytes = sample(1000);
  // One entry serves the whole table, because the link is not part of it: download asks the
  // gateway for the link each time, and so picks up the row's value.
  const MavuShareEntry entry = entryOf(sendFile(bytes, QStringLiteral("a.bin")));
  const QString site = gateway.baseUrl();
  const QString host = api().siteName();
  struct Case {
    const char* name;
    QString link;
  };
  // Each row breaks one part of a good link: the path, the scheme, user info before the host, the
  // host itself, or the whole text. A check that merely searched for the host name would let
  // several of them through.
  const Case cases[] = {
      {"GatewayPath", site + QStringLiteral("/mavu_gateway/index.php?id=1")},
      {"PlainHttp", QStringLiteral("http://") + host + QStringLiteral("/mavu_gateway/media.php")},
      {"UserInfo",
       QStringLiteral("https://u:p@") + host + QStringLiteral("/mavu_gateway/media.php")},
      {"OtherHost", QStringLiteral("https://example.invalid/mavu_gateway/media.php")},
      {"Empty", QString()},
  };
  for (const Case& c : cases) {
    gateway.state(QStringLiteral("share")).insert(QStringLiteral("link"), c.link);
    // Counted after the link is set and before the download, so that the difference is what this
    // one attempt sent.
    const qsizetype before = gateway.calls().size();
    try {
      mavuWait(share().download(entry));
      ADD_FAILURE() << c.name;
    } catch (const MavuStateError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("Сервер не выдал ссылку на файл")) << c.name;
    }
    // Only the accept went out: no byte was fetched.
    EXPECT_EQ(gateway.calls().size(), before + 1) << c.name;
  }
  // The last row's link must go, or the link check would fail first and the digest would not be
  // reached.
  gateway.state(QStringLiteral("share")).remove(QStringLiteral("link"));
  // The link is now good and the digest is malformed, so the error is the one about a damaged
  // file, not the one about a missing link.
  gateway.state(QStringLiteral("share")).insert(QStringLiteral("bad_sha256"), true);
  try {
    mavuWait(share().download(entry));
    ADD_FAILURE() << "an upper-case digest passed";
  } catch (const MavuStateError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Файл повреждён при загрузке"));
  }
  // A port after the host and a query after the path are both allowed, so the host is compared
  // without its port.
  EXPECT_TRUE(MavuShareOperations::isServiceMediaLink(
      QStringLiteral("https://") + host + QStringLiteral(":1/mavu_gateway/media.php?id=x"), host));
}

TEST_F(ShareOperationsTest, ADataThatIsNoObjectIsAnEmptyAnswer) {
  sendFile(sample(10), QStringLiteral("a.bin"));
  // Read while the gateway still answers normally, as the loop below makes the inbox look empty.
  // value(0) gives a default entry if the list is empty, where an index would be out of range.
  const MavuShareEntry entry = mavuWait(share().inbox()).value(0);
  // An array and a string both count as an answer without members. For the inbox that means no
  // entries; for a download it means no link, which is an error.
  for (const QJsonValue& data : {QJsonValue(QJsonArray{1, 2}), QJsonValue(QStringLiteral("x"))}) {
    gateway.state(QStringLiteral("share")).insert(QStringLiteral("data"), data);
    EXPECT_TRUE(mavuWait(share().inbox()).isEmpty());
    EXPECT_THROW(mavuWait(share().download(entry)), MavuStateError);
  }
}

TEST_F(ShareOperationsTest, ReadsEntriesOfEveryKind) {
  // Loose types are read where the meaning is plain: the number 77 becomes the id "77", and the
  // text "1234" becomes 1234 bytes. This expiry is too large to be kept and ends up as no value,
  // just like the 0 in the next entry.
  mavuAddShareEntry(gateway, QJsonObject{{QStringLiteral("id"), 77},
                                         {QStringLiteral("mode"), QStringLiteral("nearby")},
                                         {QStringLiteral("status"), QStringLiteral("pending")},
                                         {QStringLiteral("filename"), QStringLiteral("v.mp4")},
                                         {QStringLiteral("bytes"), QStringLiteral("1234")},
                                         {QStringLiteral("expires_at"), qint64(253402300800)},
                                         {QStringLiteral("sender"), QStringLiteral("1003")},
                                         {QStringLiteral("owner"), 1001}});
  // Here the loose forms are not followed: is_self as the text "true" is not true, and "1e3" gives
  // 0 bytes and not 1000. The numeric sender still becomes text.
  mavuAddShareEntry(gateway, QJsonObject{{QStringLiteral("id"), QStringLiteral("r1")},
                                         {QStringLiteral("mode"), QStringLiteral("remote")},
                                         {QStringLiteral("is_self"), QStringLiteral("true")},
                                         {QStringLiteral("bytes"), QStringLiteral("1e3")},
                                         {QStringLiteral("expires_at"), 0},
                                         {QStringLiteral("sender"), 1003},
                                         {QStringLiteral("owner"), 1001}});
  // Belongs to user 1003, so it must not show up in the inbox of 1001; that leaves two of the
  // three entries.
  mavuAddShareEntry(gateway, QJsonObject{{QStringLiteral("id"), QStringLiteral("other")},
                                         {QStringLiteral("owner"), 1003}});
  const QList<MavuShareEntry> inbox = mavuWait(share().inbox());
  // Must hold before the entries are indexed. They come back in the order they were added.
  ASSERT_EQ(inbox.size(), 2);
  EXPECT_EQ(inbox[0].id, QStringLiteral("77"));
  EXPECT_TRUE(inbox[0].isNearbyRequest());
  EXPECT_EQ(inbox[0].bytes, 1234);
  EXPECT_FALSE(inbox[0].expiresAt);
  // The added entry has no login. It is filled in from sender 1003, the same person the recipients
  // list below gives as ivan.
  EXPECT_EQ(inbox[0].login, QStringLiteral("ivan"));
  EXPECT_FALSE(inbox[1].isSelf);  // only the value true is one's own
  EXPECT_EQ(inbox[1].bytes, 0);
  EXPECT_FALSE(inbox[1].expiresAt);
  EXPECT_EQ(inbox[1].sender, QStringLiteral("1003"));

  QString pairing;
  // The callback writes to the local variable by reference, so no accept may reach the gateway
  // after this test's scope ends.
  mavuOnSharePairing(gateway, [&pairing](QString code, QJsonObject) { pairing = code; });
  mavuWait(share().acceptNearby(QStringLiteral("77"), QStringLiteral("mavushare:abc")));
  EXPECT_EQ(pairing, QStringLiteral("mavushare:abc"));
  // Accepting a nearby request sends the pairing code as a third member after the action and the
  // id. The numeric id of the entry travels as text.
  EXPECT_TRUE(shareCalls().last().rawBody.contains(
      "{\"action\":\"accept\",\"id\":\"77\",\"pairing\":\"mavushare:abc\"}"));

  const QList<MavuShareRecipient> people = mavuWait(share().recipients());
  ASSERT_FALSE(people.isEmpty());
  EXPECT_TRUE(std::any_of(people.begin(), people.end(), [](const MavuShareRecipient& person) {
    return person.login == QLatin1String("ivan") && person.userId == QLatin1String("1003");
  }));
}

TEST_F(ShareOperationsTest, AnUploadWithoutAnIdSendsNothing) {
  // A number and an empty text are both no usable upload id. Unlike an entry's id, the number 5 is
  // not turned into text here.
  for (const QJsonValue& id : {QJsonValue(5), QJsonValue(QString())}) {
    // Replaces a single answer, so it has to be set again in each round, before the upload that
    // will use it up.
    answerOnce(QStringLiteral("mavu/storage/finish"),
               QJsonObject{{QStringLiteral("status"), QStringLiteral("success")},
                           {QStringLiteral("data"), QJsonObject{{QStringLiteral("id"), id}}}});
    try {
      mavuWait(share().upload(sample(10), QStringLiteral("a.bin")));
      ADD_FAILURE() << "an upload without an id passed";
    } catch (const MavuStateError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("Сервер не подтвердил загрузку файла"));
    }
  }
  // Neither failed upload may lead to a sharing request.
  EXPECT_TRUE(shareCalls().isEmpty());
  try {
    // An empty file is refused with the same message as a file over the limit, and as an API error
    // where a missing id gives a state error.
    mavuWait(share().upload(QByteArray(), QStringLiteral("a.bin")));
    ADD_FAILURE() << "an empty upload passed";
  } catch (const MavuApiException& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Допустимы файлы размером до 25 МБ"));
  }
}

}  // namespace
