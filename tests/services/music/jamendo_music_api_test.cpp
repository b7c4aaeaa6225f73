// The Jamendo client against the stand-in's catalogue on jamendo.localhost:
// the search's query and reply rules, the download's redirects and limits,
// and the cover cache's files.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <vector>

#include "operations_fixture.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_http_client.h"
#include "services/music/jamendo_music_api.h"

namespace {

// The tests run a real JamendoMusicApi against the fixture's gateway. Search replies come from the
// gateway's "jamendo" state or from a byte route laid over this path. Downloads and covers use
// /jamendo/ links whose query sets the size, status, announced length or redirects left. A test
// awaits the call, compares its value or failure message, and often counts the gateway's recorded
// calls to prove what was or was not requested.
const QString kSearch = QStringLiteral("/v3.0/tracks/");

// Id and stream link are the parameters because they decide whether a search result is kept: an
// empty id or a link without https drops it.
QJsonObject item(const QString& id, const QString& audio) {
  return {{"id", id}, {"name", "Трек " + id}, {"artist_name", "Артист"}, {"audio", audio}};
}

JamendoTrack withCover(const QString& id, const QString& cover) {
  JamendoTrack track;
  track.id = id;
  track.cover = cover;
  return track;
}

// The declared length stays unset unless a case passes one, so a test can give a length that
// differs from the body's.
MavuBytesReply rawReply(int status, QByteArray body, std::optional<qint64> declared = {}) {
  MavuBytesReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.declaredLength = declared;
  return reply;
}

}  // namespace

// Builds clients that share one gateway and one artwork folder, and tracks that point at them.
// googletest makes a new fixture object for each test, so covers cached in one test are not seen
// by another.
class JamendoClient : public OperationsFixture {
 protected:
  // Each call returns a new client by value. Two calls share the cover files on disk but no
  // members, so reuse seen across calls comes from the folder.
  JamendoMusicApi client(const QString& clientId = QStringLiteral("mavu-test")) {
    return JamendoMusicApi(
        api().httpClient(),
        {.clientId = clientId, .host = mavuJamendoHost(gateway), .artworkFolder = artwork()});
  }
  // A subfolder the fixture only names and does not create. The cover test writes its own files
  // here only after the client has stored one.
  QString artwork() const { return QDir(folder.path()).filePath("artwork"); }
  QString link(const QString& pathAndQuery) const {
    return "https://" + mavuJamendoHost(gateway) + pathAndQuery;
  }
  // The provider keeps its default, which the download accepts. A test that wants a refusal
  // changes one field of this otherwise valid track.
  static JamendoTrack importable(const QString& link) {
    JamendoTrack track;
    track.id = "77";
    track.downloadAllowed = true;
    track.downloadUrl = link;
    return track;
  }
  // The message a call fails with, or "" when it does not fail.
  template <typename T>
  static QString failureOf(QCoro::Task<T>&& task) {
    // Only MavuApiException becomes a message. Any other exception passes through and fails the
    // test instead of looking like an expected refusal.
    try {
      mavuWait(std::move(task));
    } catch (const MavuApiException& error) {
      return error.message();
    }
    return {};
  }
  void serveSearch(MavuBytesReply reply) {
    // The handler holds its own copy of the reply, so it can answer after this method has returned
    // and give the same reply to repeated requests.
    gateway.routeBytes(kSearch, [reply](const MavuGatewayCall&) { return reply; });
  }

  QTemporaryDir folder;
};

TEST_F(JamendoClient, WithoutAClientIdNothingIsAsked) {
  // An id of spaces and a tab counts as missing, just like a null string.
  for (const QString& id : {QString(), QStringLiteral("  \t ")}) {
    EXPECT_FALSE(client(id).isConfigured());
    EXPECT_TRUE(mavuWait(client(id).search("лес")).isEmpty());
  }
  // Shows that the empty lists above came without a request, not from a catalogue that found
  // nothing.
  EXPECT_EQ(callCount(kSearch), 0);
}

TEST_F(JamendoClient, TheSearchAsksInTheCatalogueOrderOnItsOwnHost) {
  // Left raw in a query, "&" would start another parameter and "+" could be read as a space. The
  // outer spaces of the search text below must be gone from the request.
  QJsonObject named = item("1", "https://x.example/1.mp3");
  named.insert("name", "Лес & ветер+1");
  gateway.state("jamendo").insert("tracks", QJsonArray{named});
  const QList<JamendoTrack> found = mavuWait(client().search("  Лес & ветер+1 "));
  ASSERT_EQ(found.size(), 1);
  const MavuGatewayCall call = lastCall(kSearch);
  // Every value encoded whole: the search text adds no parameter.
  EXPECT_EQ(call.httpTarget,
            "/v3.0/tracks/?client_id=mavu-test&format=json&limit=40"
            "&search=%D0%9B%D0%B5%D1%81%20%26%20%D0%B2%D0%B5%D1%82%D0%B5%D1%80%2B1"
            "&type=single%20albumtrack&audioformat=mp32&imagesize=300");
  EXPECT_EQ(call.headers.value("host"), mavuJamendoHost(gateway).toUtf8());
  EXPECT_EQ(call.headers.value("accept"), "application/json");
  EXPECT_FALSE(call.headers.contains("accept-encoding"));
  // The client works through the HTTP client taken from api(), yet no token header may go out with
  // a catalogue request.
  EXPECT_FALSE(call.headers.contains("x-auth-token"));
}

TEST_F(JamendoClient, ReplyItemsBecomeCatalogueTracksInTheirOrder) {
  gateway.state("jamendo").insert(
      "tracks", QJsonArray{
                    QJsonObject{{"id", 30},
                                {"artist_name", "Lumen"},
                                {"album_name", "Polar"},
                                {"album_image", "https://img.example/a.jpg"},
                                {"audio", "https://s.example/30.mp3"},
                                {"audiodownload", "https://d.example/30"},
                                {"audiodownload_allowed", true},
                                {"license_ccurl", "https://cc.example/by"},
                                {"shareurl", "https://j.example/30"},
                                {"duration", 184}},
                    item("31", "http://s.example/31.mp3"),   // no https stream: dropped
                    item("", "https://s.example/none.mp3"),  // no id: dropped
                    QJsonObject{{"id", "32"},
                                {"name", "Второй"},
                                {"image", "https://img.example/32.jpg"},
                                {"album_image", "https://img.example/album.jpg"},
                                {"audio", "https://s.example/32.mp3"},
                                {"audiodownload_allowed", "true"}},  // only true itself allows
                });
  const QList<JamendoTrack> found = mavuWait(client().search(""));
  ASSERT_EQ(found.size(), 2);
  // The numeric id 30 comes out as a string, a missing name becomes the placeholder title, and
  // without "image" the cover falls back to "album_image".
  EXPECT_EQ(found[0].map(), (QJsonObject{{"id", "30"},
                                         {"provider", "jamendo"},
                                         {"title", "Без названия"},
                                         {"artist", "Lumen"},
                                         {"album", "Polar"},
                                         {"cover", "https://img.example/a.jpg"},
                                         {"audio", "https://s.example/30.mp3"},
                                         {"download_url", "https://d.example/30"},
                                         {"download_allowed", true},
                                         {"license", "https://cc.example/by"},
                                         {"share_url", "https://j.example/30"},
                                         {"duration", 184}}));
  EXPECT_EQ(found[1].title, "Второй");
  // With both pictures present, "image" wins over "album_image".
  EXPECT_EQ(found[1].cover, "https://img.example/32.jpg");
  EXPECT_FALSE(found[1].downloadAllowed);
  // A missing artist is an empty string, while a missing duration stays unset and is left out of
  // the map, so it cannot be taken for zero seconds.
  EXPECT_EQ(found[1].artist, "");
  EXPECT_EQ(found[1].duration, std::nullopt);
  EXPECT_FALSE(found[1].map().contains("duration"));
}

TEST_F(JamendoClient, AReplyOfTheWrongShapeOrStatusFailsWithItsMessage) {
  // Spliced into the cases whose fault lies elsewhere, so they are not refused for missing
  // headers. In the broken UTF-8 case, byte D0 opens a two-byte sequence but a quote follows it.
  const QByteArray success = R"("headers":{"status":"success"})";
  const struct {
    const char* what;
    MavuBytesReply reply;
    const char* message;
  } cases[] = {
      {"status", rawReply(503, "{}"), "Jamendo вернул HTTP 503"},
      {"not JSON", rawReply(200, "<html>"), "Jamendo вернул некорректный ответ"},
      {"a list", rawReply(200, "[]"), "Jamendo вернул некорректный ответ"},
      {"no headers", rawReply(200, R"({"results":[]})"), "Jamendo вернул некорректный ответ"},
      {"results not a list", rawReply(200, "{" + success + R"(,"results":{}})"),
       "Jamendo вернул некорректный ответ"},
      {"broken UTF-8", rawReply(200, "{" + success + R"(,"results":[],"x":")" + "\xD0" + R"("})"),
       "Jamendo вернул некорректный ответ"},
      {"failed with a message",
       rawReply(200,
                R"({"headers":{"status":"failed","error_message":"Rate limit"},"results":[]})"),
       "Rate limit"},
      {"failed without one", rawReply(200, R"({"headers":{"status":"failed"},"results":[]})"),
       "Ошибка Jamendo API"},
      // Beyond 4 MiB a reply is not read on.
      {"too long", rawReply(200, QByteArray((4 << 20) + 1, ' '), -1),
       "Jamendo вернул некорректный ответ"},
  };
  for (const auto& one : cases) {
    serveSearch(one.reply);
    // Several cases share one message, so the label tells which of them failed.
    EXPECT_EQ(failureOf(client().search("x")), QString::fromUtf8(one.message)) << one.what;
  }
  // Even the reply cut off past 4 MiB must leave no request running.
  EXPECT_EQ(api().httpClient().runningCount(), 0);
}

TEST_F(JamendoClient, ACatalogueThatRefusesTheClientIdSaysWhy) {
  EXPECT_EQ(failureOf(client("revoked").search("x")), "Your credential is not authorized.");
}

TEST_F(JamendoClient, DownloadsFollowFiveRedirectsWithinTheLimits) {
  // 25 MiB is 25 × 1,048,576 = 26,214,400 bytes, and that size still passes. One byte more fails
  // in two ways: by the announced length, though only 2,048 bytes are sent, and by the bytes
  // received when no length is announced.
  const struct {
    const char* what;
    QString path;
    qint64 size;  // bytes returned, or -1 for a failure
    const char* message;
  } cases[] = {
      {"five redirects", "/jamendo/hop?left=5&size=4096", 4096, ""},
      {"a sixth", "/jamendo/hop?left=6", -1, "Некорректное перенаправление Jamendo"},
      {"to http", "/jamendo/insecure", -1, "Ожидалась HTTPS-ссылка"},
      {"announced over 25 MiB", "/jamendo/bytes?size=2048&announce=26214401", -1,
       "Трек превышает лимит импорта MAVU (25 МБ)"},
      {"exactly 25 MiB announced", "/jamendo/bytes?size=26214400", 26214400, ""},
      {"over 25 MiB unannounced", "/jamendo/bytes?size=26214401&announce=none", -1,
       "Трек превышает лимит импорта MAVU (25 МБ)"},
      {"1,023 bytes", "/jamendo/bytes?size=1023", -1, "Jamendo вернул пустой файл"},
      {"1,024 bytes", "/jamendo/bytes?size=1024", 1024, ""},
      {"refused", "/jamendo/bytes?size=5000&status=404", -1, "Не удалось скачать трек (HTTP 404)"},
  };
  for (const auto& one : cases) {
    // The temporary client is destroyed at the end of this statement and the task is awaited
    // below, so a download must not rely on its client object staying alive.
    auto downloading = client().downloadForImport(importable(link(one.path)));
    if (one.size < 0) {
      EXPECT_EQ(failureOf(std::move(downloading)), QString::fromUtf8(one.message)) << one.what;
    } else {
      EXPECT_EQ(mavuWait(std::move(downloading)).size(), one.size) << one.what;
    }
  }
  // Six redirects are five followed and the sixth refused.
  gateway.clearCalls();
  // The cases above also used this path, hence the cleared calls. The first request and five
  // followed redirects make six; the redirect in the sixth answer is not followed.
  failureOf(client().downloadForImport(importable(link("/jamendo/hop?left=6"))));
  EXPECT_EQ(callCount("/jamendo/hop"), 6);
  EXPECT_EQ(api().httpClient().runningCount(), 0);
}

TEST_F(JamendoClient, DownloadsOnlyWhatTheLicenceAndTheLinkAllow) {
  // A link that would download, so the first two cases can fail only by the licence flag or the
  // provider.
  const QString good = link("/jamendo/hop?left=0");
  JamendoTrack streamOnly = importable(good);
  streamOnly.downloadAllowed = false;
  JamendoTrack elsewhere = importable(good);
  elsewhere.provider = "mavu";
  const struct {
    JamendoTrack track;
    const char* message;
  } cases[] = {
      {streamOnly, "Jamendo не разрешил загрузку этого трека"},
      {elsewhere, "Jamendo не разрешил загрузку этого трека"},
      {importable("http://" + mavuJamendoHost(gateway) + "/jamendo/hop?left=0"),
       "Нет ссылки для импорта этого трека"},
      {importable("https:///no-host"), "Нет ссылки для импорта этого трека"},
      {importable(""), "Нет ссылки для импорта этого трека"},
  };
  gateway.clearCalls();
  for (const auto& one : cases) {
    EXPECT_EQ(failureOf(client().downloadForImport(one.track)), QString::fromUtf8(one.message));
  }
  // Every refusal is decided from the track itself, before anything is requested.
  EXPECT_TRUE(gateway.calls().isEmpty());
}

TEST_F(JamendoClient, ARedirectWithTwoLocationsIsRefused) {
  gateway.routeBytes("/jamendo/twice", [](const MavuGatewayCall&) {
    MavuBytesReply reply;
    reply.status = 307;
    // Either target alone would be a link to follow, so only the repeated header can cause the
    // refusal.
    reply.headers = {{"Location", "/jamendo/hop?left=0"}, {"Location", "/jamendo/hop?left=1"}};
    return reply;
  });
  EXPECT_EQ(failureOf(client().downloadForImport(importable(link("/jamendo/twice")))),
            "Некорректное перенаправление Jamendo");
}

TEST_F(JamendoClient, CoversAreKeptWholeAndReusedOnlyWhenLargerThan1024Bytes) {
  const auto track = [this](const QString& id, qint64 size) {
    return withCover(id, link(QStringLiteral("/jamendo/bytes?size=%1").arg(size)));
  };
  const auto cached = [this](const JamendoTrack& one) {
    return mavuWait(client().cacheArtwork(one));
  };
  // The count grows through the whole test, so the checks below compare it with a value taken just
  // before.
  const auto covers = [this] { return callCount("/jamendo/bytes"); };

  // Too small to be a picture: nothing kept.
  EXPECT_EQ(cached(track("10", 200)), std::nullopt);
  EXPECT_FALSE(QFile::exists(client().artworkPath("10")));

  const QString path = client().artworkPath("11");
  EXPECT_EQ(path, QDir(artwork()).filePath("jamendo_11.jpg"));
  EXPECT_EQ(cached(track("11", 3000)), path);
  EXPECT_EQ(QFileInfo(path).size(), 3000);
  // No partial file may stay beside the finished cover.
  EXPECT_FALSE(QFile::exists(path + ".tmp"));

  // 1,025 bytes are reused without a request; 1,024 are fetched again.
  for (const auto& [size, asks] : {std::pair<int, int>{1025, 0}, {1024, 1}}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'c'));
    file.close();
    const qsizetype before = covers();
    EXPECT_EQ(cached(track("11", 3000)), path);
    EXPECT_EQ(covers() - before, asks) << size;
  }
  EXPECT_EQ(QFileInfo(path).size(), 3000);

  // None for an id that is not a number, a cover that is not https, a
  // refused or oversized one; and none of these fails.
  const qsizetype before = covers();
  // The link would give a good cover, so the id alone is refused. The id becomes part of the file
  // name.
  EXPECT_EQ(cached(withCover("12a", link("/jamendo/bytes?size=3000"))), std::nullopt);
  EXPECT_EQ(cached(withCover("13", "http://img.example/13.jpg")), std::nullopt);
  EXPECT_EQ(covers(), before);
  EXPECT_EQ(cached(withCover("14", link("/jamendo/bytes?size=3000&status=404"))), std::nullopt);
  // The cover limit is 2 MiB, 2,097,152 bytes. One byte more is refused both when merely announced
  // with a 100-byte body and when received unannounced; exactly the limit is kept below.
  EXPECT_EQ(cached(withCover("15", link("/jamendo/bytes?size=100&announce=2097153"))),
            std::nullopt);
  EXPECT_EQ(cached(withCover("16", link("/jamendo/bytes?size=2097153&announce=none"))),
            std::nullopt);
  EXPECT_EQ(cached(track("17", 2097152)), client().artworkPath("17"));
  for (const char* id : {"14", "15", "16"}) EXPECT_FALSE(QFile::exists(client().artworkPath(id)));
}

// The page caches the first results' covers while an import caches its own:
// one track's cover written by several calls at once lands whole for each.
TEST_F(JamendoClient, OneCoverCachedByCallsAtOnceLandsForEach) {
  const JamendoTrack track = withCover("21", link("/jamendo/bytes?size=900000"));
  std::vector<QCoro::Task<std::optional<QString>>> running;
  // QCoro tasks start when called, so all six are under way before the first is awaited. Each has
  // its own client, so they meet only at the file on disk.
  for (int i = 0; i < 6; ++i) running.push_back(client().cacheArtwork(track));
  for (QCoro::Task<std::optional<QString>>& one : running) {
    EXPECT_EQ(mavuWait(one), client().artworkPath("21"));
  }
  EXPECT_EQ(QFileInfo(client().artworkPath("21")).size(), 900000);
  // One file in the folder means that none of the six calls left a temporary file behind.
  EXPECT_EQ(QDir(artwork()).entryList(QDir::Files), QStringList{"jamendo_21.jpg"});
}
