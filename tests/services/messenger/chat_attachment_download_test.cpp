// Chat attachments fetched into memory from the local gateway's attachment
// script: names from dispositions and types, and every refusal of the
// viewer's client (address, status, type, length, body, time).
#include <QJsonArray>

#include <QTest>

#include "mavu_test_failure.h"
#include "operations_fixture.h"
#include "services/messenger/mavu_chat_attachment_download.h"
#include "services/messenger/mavu_chat_media_addresses.h"
#include "services/messenger/mavu_chat_operations.h"
#include "services/share/mavu_share_local.h"

namespace {

// The first eight characters, 01234567, show up in the fallback names below.
const QString kId = QStringLiteral("0123456789abcdef0123456789abcdef");

// The value of a shared request once it has ended; rethrows its failure.
QString settledValue(QFuture<QString> future) {
  // Waiting this way keeps the event loop running, so the reply can arrive on this thread;
  // result() on an unfinished future would simply block.
  EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 10000));
  return future.result();
}

}  // namespace

// The name comes from the disposition and the extension has to agree with the content type. If no
// usable name is left, a photo or file prefix and the start of the id make one up.
TEST(ChatAttachmentNames, FollowTheDispositionAndTheContentType) {
  struct Case {
    QByteArray disposition;
    QString type;
    bool photo;
    QString name;
  };
  // photo.jpeg keeps its extension because it already fits image/jpeg, while photo.png becomes
  // photo.jpg. An unknown type turns even .PDF into .bin. The encoded filename* is preferred, but
  // bytes that are not UTF-8 give way to the plain filename. A name that is just mavu- and the id
  // counts as no name, whatever the case of its letters. Long stems are cut to 100 characters
  // before the extension is added.
  const QList<Case> cases = {
      {"attachment; filename*=UTF-8''%D0%BE%D1%82%D1%87%D1%91%D1%82.PDF", "application/pdf", false,
       "отчёт.pdf"},
      {"attachment; filename=\"Отчёт.PDF\"", "application/x-unknown", false, "Отчёт.bin"},
      {"inline; filename=photo.jpeg", "image/jpeg; charset=binary", true, "photo.jpeg"},
      {"inline; filename=photo.png", "image/jpeg", true, "photo.jpg"},
      {"attachment; filename=mavu-0123456789ABCDEF0123456789abcdef.bin", "application/pdf", false,
       "Файл-01234567.pdf"},
      {"", "image/webp", true, "Фото-01234567.webp"},
      {"", "", false, "Файл-01234567.bin"},
      {"attachment; filename*=UTF-8''%FF%FE.txt; filename=plain.txt", "text/plain", false,
       "plain.txt"},
      {"attachment; filename=\"../../etc/pass:wd.txt\"", "text/plain", false, "pass_wd.txt"},
      {"attachment; filename=README", "text/csv", false, "README.csv"},
      {"attachment; filename=\"" + QByteArray(120, 'a') + ".zip\"", "application/zip", false,
       QString(100, 'a') + ".zip"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MavuChatAttachmentDownload::_attachmentName(c.disposition, c.type, kId, c.photo),
              c.name)
        << c.disposition.toStdString();
  }
}

// Without a usable name the id names the file; a hostile id stays one name.
TEST(ChatAttachmentNames, AFallbackNameFromAHostileIdIsOneSafeName) {
  // The id is cut to eight characters first and cleaned afterwards: "../../etc/passwd" becomes
  // "../../et", whose last path part is "et". The cleaning comes before the prefix is added, or
  // the slashes would take the prefix away with them.
  const QList<QPair<QString, QString>> cases = {
      {"../../etc/passwd", "Файл-et.bin"}, {"..", "Файл-mavu-file.bin"},
      {"/", "Файл-mavu-file.bin"},         {"a\\b", "Файл-b.bin"},
      {"a:b|c*d?", "Файл-a_b_c_d_.bin"},   {QString("x\ny\tz"), "Файл-x_y_z.bin"},
  };
  for (const auto& [id, wanted] : cases) {
    EXPECT_EQ(MavuChatAttachmentDownload::_attachmentName("", "", id, false), wanted)
        << id.toStdString();
  }
}

// Only the part after the last slash or backslash is kept, with reserved and control characters
// turned into underscores. When nothing usable remains, as with "dir/" or "..", the name is
// mavu-file.
TEST(ChatAttachmentNames, ShareFilenamesAreSafe) {
  const QList<QPair<QString, QString>> cases = {
      {"a/b\\c.txt", "c.txt"}, {"x<y>z?.pdf", "x_y_z_.pdf"}, {"..", "mavu-file"},
      {"  ", "mavu-file"},     {QString("a\tb"), "a_b"},     {"dir/", "mavu-file"},
  };
  for (const auto& [given, wanted] : cases)
    EXPECT_EQ(mavuShareFilename(given), wanted) << given.toStdString();
}

class ChatAttachmentDownloadTest : public OperationsFixture {
 protected:
  void SetUp() override {
    signInDemo();
    MavuServiceModel::Conversation chat;
    chat.members = {1001, 1005};
    const qint64 conversation = model().addConversation(chat).id;
    // The photo has to belong to this conversation, since the gateway refuses media from a
    // conversation the user is not in.
    seed(kId, "image/jpeg", QByteArray(5000, 'j'), conversation);
    _conversation = conversation;
  }
  // An attachment is stored in two places tied together by the upload id: its description under
  // "items" and its bytes in the blob "upload:u-" plus the id. Both need the same id or the script
  // has nothing to serve.
  void seed(const QString& id, const QString& mime, QByteArray bytes, qint64 conversation) {
    QJsonObject& media = gateway.state("chat_media");
    // toObject() returns a copy, so the changed items have to be put back into the media state
    // below.
    QJsonObject items = media.value("items").toObject();
    items.insert(id, QJsonObject{{"kind", "image"},
                                 {"upload_id", "u-" + id},
                                 {"mime", mime},
                                 {"conversation_id", conversation}});
    media.insert("items", items);
    gateway.blob("upload:u-" + id) = std::move(bytes);
  }
  // The mode stays in force for later requests until it is set again, so a test that goes on to a
  // normal load must clear it with an empty string.
  void setMode(const QString& mode) { gateway.state("chat_media").insert("mode", mode); }

  // The downloader is made on the first call and kept for the whole test, so timings passed later
  // have no effect. Sharing one object is also what lets a second load supersede the first.
  MavuChatAttachmentDownload& download(MavuChatAttachmentTimings timings = {}) {
    if (!_download) {
      _download =
          std::make_unique<MavuChatAttachmentDownload>(operations<MavuChatOperations>(), timings);
    }
    return *_download;
  }

  qint64 _conversation = 0;
  std::unique_ptr<MavuChatAttachmentDownload> _download;
};

TEST_F(ChatAttachmentDownloadTest, LoadsTheBytesWithoutCompressionOrRedirects) {
  gateway.state("chat_media").insert("disposition", "inline; filename=\"Море.JPEG\"");
  const MavuChatAttachment photo = mavuWait(download().load(kId, true));
  EXPECT_EQ(photo.bytes, QByteArray(5000, 'j'));
  // The extension already fits the type and is only lowered in case.
  EXPECT_EQ(photo.name, "Море.jpeg");
  const QList<MavuGatewayCall> calls = gateway.callsTo("/mavu_gateway/chat_media.php");
  ASSERT_EQ(calls.size(), 1);
  EXPECT_EQ(calls[0].headers.value("accept-encoding"), "identity");

  // A gzip-labelled body is handed over as it came: nothing decompresses it.
  setMode("gzip");
  EXPECT_EQ(mavuWait(download().load(kId, false)).bytes, QByteArray(5000, 'j'));
  // Without a declared length the body is taken to the connection's end.
  setMode("no_length");
  EXPECT_EQ(mavuWait(download().load(kId, true)).bytes.size(), 5000);
  // A file served as text opens in file mode.
  setMode("text");
  // The disposition set at the top still applies, so .JPEG gives way to the extension of the type
  // now served.
  EXPECT_EQ(mavuWait(download().load(kId, false)).name, "Море.txt");
}

TEST_F(ChatAttachmentDownloadTest, RefusesWhatTheViewerMustNotTake) {
  struct Case {
    const char* mode;
    bool photo;
    std::string failure;
  };
  // The text reply is refused only because a photo was asked for; the test above accepts it as a
  // file. A size over the limit fails with one message when the header declares it and with
  // another when it shows only in the body.
  const QList<Case> cases = {
      {"redirect", false, "Invalid chat attachment response"},
      {"text", true, "Invalid chat attachment response"},
      {"oversize_declared", false, "Invalid chat attachment response"},
      {"oversize_body", false, "Chat attachment exceeds its size limit"},
      {"short", false, "Incomplete chat attachment"},
  };
  for (const Case& c : cases) {
    setMode(c.mode);
    EXPECT_EQ(mavuFailureWhat(download().load(kId, c.photo)), c.failure) << c.mode;
  }
  // A redirect is never followed.
  EXPECT_EQ(gateway.callsTo("/mavu_gateway/chat_media.php").size(), cases.size());

  setMode("");
  // This replaces the address for one request. The path is the script's own but the port is not,
  // and it must fail as a bad address, not as a failed connection.
  answerDataOnce("mavu/chat/media",
                 QJsonObject{{"url", "https://127.0.0.1:1/mavu_gateway/chat_media.php?id=x"}});
  EXPECT_EQ(mavuFailureWhat(download().load(kId, true)), "Invalid chat attachment URL");
  // Not a member of the attachment's conversation: the gateway's own refusal.
  seed("ffffffffffffffffffffffffffffffff", "image/png", "png", 999999);
  EXPECT_EQ(mavuFailureWhat(download().load("ffffffffffffffffffffffffffffffff", true)),
            "Вложение не найдено");
}

TEST_F(ChatAttachmentDownloadTest, SlowHeadersTimeOutAndANewLoadSupersedesTheOld) {
  setMode("slow_headers");
  // The reply is held for 3 s against a header limit of 300 ms, so the limit must end the wait.
  gateway.state("chat_media").insert("hold_ms", 3000);
  MavuChatAttachmentTimings timings;
  timings.headers = std::chrono::milliseconds(300);
  EXPECT_EQ(mavuFailureWhat(download(timings).load(kId, true)), "Chat attachment timed out");

  // The first load is aborted by the second; only the second completes.
  auto first = download().load(kId, true);
  setMode("");
  auto second = download().load(kId, true);
  // An aborted load must still finish, with a failure, and not leave its caller waiting. The
  // wording of that failure is left open.
  EXPECT_FALSE(mavuFailureWhat(std::move(first)).empty());
  EXPECT_EQ(mavuWait(std::move(second)).bytes.size(), 5000);
}

TEST_F(ChatAttachmentDownloadTest, AddressesAreReusedFor240SecondsAndFailuresAreForgotten) {
  qint64 now = 1'000'000;
  // The clock is passed in and reads `now` by reference, so the test moves time forward without
  // sleeping. It counts microseconds: 240 s is 240'000'000.
  MavuChatMediaAddresses addresses(operations<MavuChatOperations>(), [&] { return now; });
  const auto asked = [&] { return gateway.callsTo("mavu/chat/media").size(); };
  const QString first = settledValue(addresses.address(kId));
  EXPECT_TRUE(first.contains(kId));
  now += 239'999'999;
  EXPECT_EQ(settledValue(addresses.address(kId)), first);
  EXPECT_EQ(asked(), 1) << "239 s later the same request is reused";
  now += 1;
  settledValue(addresses.address(kId));
  EXPECT_EQ(asked(), 2) << "at 240 s a new one is asked";

  // A failed request is not kept: the next use asks again.
  gateway.setFault("mavu/chat/media", MavuGatewayFault::httpStatus(503));
  // 300 s takes the kept address past its age limit, so the next call has to go to the gateway and
  // meet the 503.
  now += 300'000'000;
  EXPECT_ANY_THROW(settledValue(addresses.address(kId)));
  gateway.clearFaults();
  EXPECT_EQ(settledValue(addresses.address(kId)), first);
  // The four requests are the first one, the one at 240 s, the failed one and its retry. A
  // remembered failure would have left the count at 3.
  EXPECT_EQ(asked(), 4);
  addresses.forget(kId);
  EXPECT_FALSE(addresses.knownAddress(kId));
}

// The store holds 46 posters. "0" from b.example is a key of its own: it does not replace "0" from
// a.example but pushes it out as the oldest entry. Empty bytes count as no poster, so a lookup
// finds nothing.
TEST(ChatPosters, TheFortySeventhPosterEvictsTheOldestAndHostsAreApart) {
  MavuChatPosters posters;
  for (int i = 0; i < 46; ++i) {
    posters.store(MavuChatPosters::key("a.example", QString::number(i)), "jpeg");
  }
  EXPECT_EQ(posters.size(), 46);
  posters.store(MavuChatPosters::key("b.example", "0"), "other host");
  EXPECT_EQ(posters.size(), 46);
  EXPECT_FALSE(posters.find(MavuChatPosters::key("a.example", "0")));
  EXPECT_TRUE(posters.find(MavuChatPosters::key("a.example", "1")));
  EXPECT_EQ(*posters.find(MavuChatPosters::key("b.example", "0")), "other host");
  posters.store(MavuChatPosters::key("a.example", "empty"), {});
  EXPECT_FALSE(posters.find(MavuChatPosters::key("a.example", "empty")));
}
