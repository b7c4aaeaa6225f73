// Vidora links and master playlists, and the player's capped reads of
// outside addresses (the playlist, the software-decode probe) against the
// local gateway.
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "gateway/mavu_test_client.h"
#include "gateway/mavu_test_gateway.h"
#include "gateway/mavu_test_wait.h"
#include "media_player/mavu_test_clip.h"
#include "services/cinema/mavu_decode_probe.h"
#include "services/cinema/mavu_vidora.h"
#include "services/gateway/mavu_api.h"
#include "support/test_paths.h"

namespace {

// Two fixtures split the work. The first pins the configured Vidora host and checks, without any
// request, how a link becomes a master playlist address and how a master text becomes renditions.
// The second shares one local gateway between its tests and makes a new client for each. Its tests
// register routes, run a coroutine to its end with mavuWait and then read the gateway's recorded
// calls to see what was really asked.
QUrl url(const char* text) { return QUrl(QString::fromUtf8(text)); }

// The product's host: the domain itself and the standard port.
class VidoraHostTest : public ::testing::Test {
 protected:
  // The host is process-wide, so the old value is saved before configure replaces it. In the other
  // order TearDown would put the test host back and leave it set for later tests.
  void SetUp() override {
    _saved = MavuVidoraHost::current();
    MavuVidoraHost::configure({QStringLiteral("vidora.example"), 443});
  }
  void TearDown() override { MavuVidoraHost::configure(_saved); }

 private:
  MavuVidoraHost _saved;
};

TEST_F(VidoraHostTest, PlayerLinksGiveTheirMasterPlaylist) {
  // Made of accepted letters only, so that its length alone is what gets the link refused.
  const QString longId(129, QLatin1Char('a'));
  const struct {
    QString link;
    QString master;  // empty: none
  } cases[] = {
      {QStringLiteral("https://vidora.example/abc_1-X/master.m3u8?x=1"),
       QStringLiteral("https://vidora.example/abc_1-X/master.m3u8?x=1")},
      {QStringLiteral("https://www.vidora.example/embed/abc?seek=30"),
       QStringLiteral("https://vidora.example/abc/master.m3u8?seek=30")},
      {QStringLiteral("https://vidora.example/abc/?duration=600&seek=12345678"),
       QStringLiteral("https://vidora.example/abc/master.m3u8?duration=600")},
      {QStringLiteral("https://vidora.example/abc?seek=5&duration=9"),
       QStringLiteral("https://vidora.example/abc/master.m3u8?seek=5&duration=9")},
      {QStringLiteral("https://VIDORA.example/abc"),
       QStringLiteral("https://vidora.example/abc/master.m3u8")},
      {QStringLiteral("https://vidora.example/") + longId, {}},
      {QStringLiteral("http://vidora.example/abc"), {}},
      {QStringLiteral("https://vidora.example:8443/abc"), {}},
      {QStringLiteral("https://user@vidora.example/abc"), {}},
      {QStringLiteral("https://vidora.example/abc#start"), {}},
      {QStringLiteral("https://cdn.vidora.example/abc"), {}},
      {QStringLiteral("https://vidora.example/a/b/c"), {}},
      {QStringLiteral("https://vidora.example.evil/abc"), {}},
  };
  for (const auto& c : cases) {
    // No result is compared as an empty string, which is what {} gives in the table.
    const std::optional<QUrl> master = vidoraHlsSource(QUrl(c.link));
    EXPECT_EQ(master ? master->toString() : QString(), c.master) << c.link.toStdString();
  }
}

TEST_F(VidoraHostTest, TheMasterGivesItsFirstUsable480pVariantAndEachSubtitleOnce) {
  const QUrl master = url("https://vidora.example/abc/master.m3u8");
  // Line ends are mixed on purpose: \r\n, \n and one lone \r. The first 480p variant is on a
  // foreign host and the next has the wrong height. The third is taken although a blank line, a
  // comment and spaces surround its address. The fourth would also do but comes too late.
  const QString text = QString::fromUtf8(
      "#EXTM3U\r\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"Звук\",URI=\"audio.m3u8\"\r\n"
      "#EXT-X-MEDIA:TYPE=SUBTITLES,NAME=\"Русские, полные\",LANGUAGE=\"ru\",URI=\"subs/ru.m3u8\"\n"
      "#EXT-X-MEDIA:TYPE=SUBTITLES,NAME=\"Снова\",URI=\"https://vidora.example/abc/subs/ru.m3u8\"\n"
      "#EXT-X-MEDIA:TYPE=SUBTITLES,URI=\"https://cdn.vidora.example/en.vtt\",URI=\"en.vtt\"\r"
      "#EXT-X-MEDIA:TYPE=SUBTITLES,NAME=\"Чужие\",URI=\"https://elsewhere.example/x.vtt\"\n"
      "#EXT-X-MEDIA:TYPE=SUBTITLES,NAME=\"Не тот\",URI=\"notes.txt\"\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=854x480\n"
      "https://elsewhere.example/480.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=426x240\n"
      "v240.m3u8\n"
      "#EXT-X-STREAM-INF:RESOLUTION=640x480,BANDWIDTH=800000\n"
      "\n"
      "# a comment\n"
      "  https://cdn.vidora.example/v480/index.m3u8  \n"
      "#EXT-X-STREAM-INF:RESOLUTION=640x480\n"
      "later.m3u8\n");
  const VidoraRenditions found = parseVidoraRenditions(master, text);
  ASSERT_TRUE(found.video480);
  EXPECT_EQ(found.video480->toString(),
            QStringLiteral("https://cdn.vidora.example/v480/index.m3u8"));
  // Five subtitle lines leave two: the repeated address, the foreign host and the .txt file drop
  // out. The assertion also guards the indexing below.
  ASSERT_EQ(found.subtitles.size(), 2);
  EXPECT_EQ(found.subtitles[0].uri.toString(),
            QStringLiteral("https://vidora.example/abc/subs/ru.m3u8"));
  // The comma is inside the quotes, so splitting the attributes at every comma would cut this
  // title short.
  EXPECT_EQ(found.subtitles[0].title, QString::fromUtf8("Русские, полные"));
  EXPECT_EQ(found.subtitles[0].language, QStringLiteral("ru"));
  // A repeated attribute keeps its last value; absent ones stay none.
  EXPECT_EQ(found.subtitles[1].uri.toString(), QStringLiteral("https://vidora.example/abc/en.vtt"));
  EXPECT_FALSE(found.subtitles[1].title);
  EXPECT_FALSE(found.subtitles[1].language);
}

TEST_F(VidoraHostTest, OnlyTheFirst32MediaLinesCountAndNo480pMeansNone) {
  const QUrl master = url("https://vidora.example/abc/master.m3u8");
  QString text = QStringLiteral("#EXTM3U\n");
  // i runs from 0 to 32, which gives 33 different addresses. Equal ones would be merged as
  // duplicates and hide the limit.
  for (int i = 0; i < 33; ++i)
    text += QStringLiteral("#EXT-X-MEDIA:TYPE=SUBTITLES,URI=\"s%1.vtt\"\n").arg(i);
  // 4800 begins with 480, so matching only the start of the height would wrongly accept this
  // variant.
  text += QStringLiteral("#EXT-X-STREAM-INF:RESOLUTION=640x4800\nbig.m3u8\n");
  // The height is right here, but the address is not a playlist, so this variant does not count
  // either.
  text += QStringLiteral("#EXT-X-STREAM-INF:RESOLUTION=640x480\nplain.mp4\n");
  const VidoraRenditions found = parseVidoraRenditions(master, text);
  EXPECT_EQ(found.subtitles.size(), 32);
  EXPECT_FALSE(found.video480);
}

// The reads go to the local gateway, whose port stands in for 443.
class CinemaOutsideReadTest : public ::testing::Test {
 protected:
  // Made at first use and never deleted, so one gateway serves every test of the fixture and no
  // destructor runs at process exit.
  static MavuTestGateway& gateway() {
    static MavuTestGateway* made = new MavuTestGateway;
    return *made;
  }
  // The gateway outlives each test, so without clearing, lastCall could find a request made by an
  // earlier one.
  void SetUp() override {
    gateway().clearCalls();
    api = std::make_unique<MavuApi>(mavuTestClientOptions(gateway()));
  }
  QUrl at(const char* path) const { return QUrl(gateway().baseUrl() + QString::fromLatin1(path)); }
  // Later matches overwrite earlier ones, so the newest call wins. An empty result means the path
  // was not requested since the last clearCalls. The call is returned as a copy and stays valid
  // after the log is cleared.
  std::optional<MavuGatewayCall> lastCall(const char* path) const {
    std::optional<MavuGatewayCall> found;
    for (const MavuGatewayCall& call : gateway().calls())
      if (call.path == QLatin1String(path)) found = call;
    return found;
  }
  std::unique_ptr<MavuApi> api;
};

// The declared length is set apart from the body, so a reply can announce 262145 bytes and carry
// only eight.
MavuBytesReply bytesReply(QByteArray body, std::optional<qint64> declared = std::nullopt,
                          int status = 200) {
  MavuBytesReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.declaredLength = declared;
  return reply;
}

// The bytes are a whole HTTP answer written by hand, status line and headers included.
MavuRawAnswer closingAnswer(QByteArray bytes) {
  MavuRawAnswer answer;
  answer.bytes = std::move(bytes);
  answer.close = true;
  return answer;
}

// Turns success and failure into one comparable string: the exception's message, or "read" when
// the task ends normally. The text that was read is dropped.
std::string failureOf(QCoro::Task<QString> task) {
  try {
    mavuWait(std::move(task));
  } catch (const std::exception& error) {
    return error.what();
  }
  return "read";
}

TEST_F(CinemaOutsideReadTest, APlaylistIsReadWithinItsLimitsAndWithoutTheSessionToken) {
  // The byte 0xff occurs nowhere in valid UTF-8, so the decoder has to deal with it at the very
  // end of the text.
  const QByteArray playlist = "#EXTM3U\n#EXT-X-STREAM-INF:RESOLUTION=1x480\nv.m3u8\n\xff";
  gateway().routeBytes(QStringLiteral("/p/ok.m3u8"),
                       [playlist](const MavuGatewayCall&) { return bytesReply(playlist); });
  const QString text = mavuWait(readVidoraPlaylist(api->httpClient(), at("/p/ok.m3u8")));
  // Malformed bytes are replaced, not refused.
  EXPECT_TRUE(text.startsWith(QStringLiteral("#EXTM3U\n")));
  EXPECT_TRUE(text.endsWith(QChar::ReplacementCharacter));
  const std::optional<MavuGatewayCall> call = lastCall("/p/ok.m3u8");
  ASSERT_TRUE(call);
  EXPECT_FALSE(call->authToken);

  // One byte more than 256 KiB (262144). The streamed route sends all of it and fails, while the
  // limit route sends the first 262144 bytes and is read.
  const QByteArray big(262145, '#');
  // Only the announced length is too large here. The expected message is the general
  // "unavailable", not the one for a body that runs over the limit.
  gateway().routeBytes(QStringLiteral("/p/declared.m3u8"),
                       [](const MavuGatewayCall&) { return bytesReply("#EXTM3U\n", 262145); });
  gateway().routeBytes(QStringLiteral("/p/streamed.m3u8"),
                       [big](const MavuGatewayCall&) { return bytesReply(big, -1); });
  gateway().routeBytes(QStringLiteral("/p/limit.m3u8"),
                       [big](const MavuGatewayCall&) { return bytesReply(big.left(262144), -1); });
  gateway().routeBytes(QStringLiteral("/p/missing.m3u8"),
                       [](const MavuGatewayCall&) { return bytesReply("no", std::nullopt, 404); });
  // The target is a route that answers with a good playlist, so following the redirect would show
  // up both as "read" and as a recorded call.
  gateway().serveRaw(QStringLiteral("/p/moved.m3u8"), [this](const MavuGatewayCall&) {
    return closingAnswer("HTTP/1.1 302 Found\r\nLocation: " + at("/p/ok.m3u8").toString().toUtf8() +
                         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  });
  const struct {
    const char* path;
    std::string outcome;
  } cases[] = {
      {"/p/declared.m3u8", "Vidora playlist unavailable"},
      {"/p/streamed.m3u8", "Vidora playlist exceeds the limit"},
      {"/p/limit.m3u8", "read"},
      {"/p/missing.m3u8", "Vidora playlist unavailable"},
      {"/p/moved.m3u8", "Vidora playlist unavailable"},
  };
  // Forgets the successful read of /p/ok.m3u8 above, which the check after the loop would
  // otherwise take for a followed redirect.
  gateway().clearCalls();
  for (const auto& c : cases)
    EXPECT_EQ(failureOf(readVidoraPlaylist(api->httpClient(), at(c.path))), c.outcome) << c.path;
  // The redirect is not followed.
  EXPECT_FALSE(lastCall("/p/ok.m3u8"));
  // Any failure gives empty renditions.
  EXPECT_EQ(mavuWait(vidoraRenditions(api->httpClient(), at("/p/missing.m3u8"))),
            VidoraRenditions{});
}

TEST_F(CinemaOutsideReadTest, OnlyAnAv1FilmTailAskedByRangeNeedsSoftwareDecoding) {
  const QDir scratch(mavu::test::scratchDir());
  const QString av1Path = scratch.filePath(QStringLiteral("probe-av1.mp4"));
  const QString h264Path = scratch.filePath(QStringLiteral("probe-h264.mp4"));
  ASSERT_TRUE(mavu::test::makeTestAv1Film(av1Path, 1));
  ASSERT_TRUE(mavu::test::makeTestFilm(h264Path, 1));
  const auto bytes = [](const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  // A film larger than the tail that is read: its "av01" sits at the end.
  QByteArray padded(700000, '\0');
  padded += bytes(av1Path);
  gateway().serveMedia(QStringLiteral("/m/av1.mp4"), bytes(av1Path));
  // The upper-case extension checks that the name is matched regardless of case.
  gateway().serveMedia(QStringLiteral("/m/long-av1.MP4"), padded);
  gateway().serveMedia(QStringLiteral("/m/h264.mp4"), bytes(h264Path));
  // These are AV1 bytes under a playlist name, so only the name can make the answer false.
  gateway().serveMedia(QStringLiteral("/m/av1.m3u8"), bytes(av1Path));
  // Whole files to every request: the range is not honoured.
  gateway().routeBytes(QStringLiteral("/m/whole.mp4"),
                       [&](const MavuGatewayCall&) { return bytesReply(bytes(av1Path)); });
  // False is also the answer when the probe learns nothing, as with the absent file or the ignored
  // range. It does not prove that a film is not AV1.
  const struct {
    const char* path;
    bool software;
  } cases[] = {{"/m/av1.mp4", true},   {"/m/long-av1.MP4", true}, {"/m/h264.mp4", false},
               {"/m/av1.m3u8", false}, {"/m/whole.mp4", false},   {"/m/absent.mp4", false}};
  for (const auto& c : cases)
    EXPECT_EQ(mavuWait(mavuRequiresSoftwareDecode(api->httpClient(), at(c.path))), c.software)
        << c.path;
  // The long film's GET asks for its last 512 KiB only; no playlist is probed.
  const std::optional<MavuGatewayCall> tail = lastCall("/m/long-av1.MP4");
  ASSERT_TRUE(tail);
  const qint64 size = padded.size();
  // Both ends of a byte range are inclusive, so size - 524288 to size - 1 is exactly 524288 bytes.
  EXPECT_EQ(tail->headers.value("range"),
            "bytes=" + QByteArray::number(size - 524288) + '-' + QByteArray::number(size - 1));
  EXPECT_FALSE(lastCall("/m/av1.m3u8"));
  EXPECT_FALSE(tail->authToken);
}

}  // namespace
