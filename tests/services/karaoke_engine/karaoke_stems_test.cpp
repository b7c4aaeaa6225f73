// The stems download against the local gateway: the checks of the reply in
// their order, the size limits, the time limit between pieces, and nothing
// left on disk after any failure.
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "mavu_test_client.h"
#include "mavu_test_gateway.h"
#include "mavu_test_wait.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_http_client.h"
#include "services/gateway/mavu_json.h"
#include "services/karaoke_engine/mavu_karaoke_stems.h"
#include "services/media_cache/mavu_cache_errors.h"

using namespace std::chrono_literals;

namespace {

// A snapshot of the download folders present now. The tests take one before and one after and
// compare them as sets, so the order of the listing doesn't matter.
QSet<QString> karaokeFolders() {
  const QStringList names = QDir(QDir::tempPath())
                                .entryList({QStringLiteral("mavu-karaoke-*")},
                                           QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
  return QSet<QString>(names.begin(), names.end());
}

// Builds the reply's head byte by byte, so a case can send headers that contradict the body. An
// empty type leaves the Content-Type header out altogether.
QByteArray head(int status, QByteArray type, QList<QByteArray> headers) {
  QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " Reason\r\n";
  if (!type.isEmpty()) out += "Content-Type: " + type + "\r\n";
  for (const QByteArray& header : headers) out += header + "\r\n";
  return out + "\r\n";
}

// Cuts the body into pieces of at most 7 bytes, each after its size in hexadecimal; 100 bytes
// become 14 full pieces and one of 2. The zero-sized piece ends the body, so an empty body is that
// piece alone.
QByteArray chunked(const QByteArray& body) {
  QByteArray out;
  for (qsizetype i = 0; i < body.size(); i += 7) {
    const QByteArray piece = body.mid(i, 7);
    out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
  }
  return out + "0\r\n\r\n";
}

const QByteArray kBody = QByteArray(100, 'f');

// In the answers, the first flag after the bytes is set where the server drops the connection, and
// the second where it goes quiet with the connection open.
struct Case {
  const char* name;
  MavuRawAnswer answer;
  // Compared as a beginning only, since the text after "Karaoke audio failed: " comes from the
  // transport and may vary.
  const char* failure;  // empty: the file holds kBody
};

// The cases fix the order of the checks. The type comes before the status: a 404 with HTML is an
// invalid response, while a 302 that claims to be FLAC is reported by its number. A 206 must then
// name the whole file from byte 0 and agree with Content-Length.
const QList<Case>& cases() {
  // Sizes are checked twice: from Content-Length before the body, where 1001 is one byte over the
  // test's limit of 1000, and while the body arrives when no length was sent. There a range's
  // total is the tighter limit: 150 bytes are refused against a range of 100, though well under
  // 1000.
  static const QList<Case> all = {
      {"FlacWithCharset",
       {head(200, "audio/flac; charset=binary", {"Content-Length: 100"}) + kBody},
       ""},
      {"FlacInCapitals", {head(200, "Audio/FLAC", {"Content-Length: 100"}) + kBody}, ""},
      {"WholeRange",
       {head(206, "audio/flac", {"Content-Length: 100", "Content-Range: bytes 0-99/100"}) + kBody},
       ""},
      {"ChunkedWithoutLength",
       {head(200, "audio/flac", {"Transfer-Encoding: chunked"}) + chunked(kBody)},
       ""},
      {"HtmlNotFound",
       {head(404, "text/html", {"Content-Length: 9"}) + "<h1>x</h1>"},
       "Invalid karaoke audio response"},
      {"NoType",
       {head(200, "", {"Content-Length: 100"}) + kBody},
       "Invalid karaoke audio response"},
      {"RedirectNotFollowed",
       {head(302, "text/html", {"Location: https://127.0.0.1:1/x", "Content-Length: 0"})},
       "Invalid karaoke audio response"},
      {"RedirectClaimingFlac",
       {head(302, "audio/flac", {"Location: https://127.0.0.1:1/x", "Content-Length: 0"})},
       "Karaoke audio returned HTTP 302"},
      {"FlacServerError",
       {head(500, "audio/flac", {"Content-Length: 0"})},
       "Karaoke audio returned HTTP 500"},
      {"PartOfTheRange",
       {head(206, "audio/flac", {"Content-Length: 50", "Content-Range: bytes 0-49/100"}) +
        kBody.left(50)},
       "Invalid karaoke audio range"},
      {"RangeNotFromZero",
       {head(206, "audio/flac", {"Content-Length: 50", "Content-Range: bytes 50-99/100"}) +
        kBody.left(50)},
       "Invalid karaoke audio range"},
      {"RangeLengthDiffers",
       {head(206, "audio/flac", {"Content-Length: 99", "Content-Range: bytes 0-99/100"}) +
        kBody.left(99)},
       "Invalid karaoke audio range"},
      {"RangeMissing",
       {head(206, "audio/flac", {"Content-Length: 100"}) + kBody},
       "Invalid karaoke audio range"},
      {"RangeOverflowing",
       {head(206, "audio/flac",
             {"Content-Range: bytes 0-99999999999999999999/100000000000000000000"}) +
        kBody},
       "Invalid karaoke audio range"},
      {"EmptyRange",
       {head(206, "audio/flac", {"Content-Range: bytes 0--1/0"}) + kBody},
       "Invalid karaoke audio range"},
      {"ZeroLength",
       {head(200, "audio/flac", {"Content-Length: 0"})},
       "Invalid karaoke audio size"},
      {"TooLarge",
       {head(200, "audio/flac", {"Content-Length: 1001"})},
       "Invalid karaoke audio size"},
      {"EmptyChunked",
       {head(200, "audio/flac", {"Transfer-Encoding: chunked"}) + chunked({})},
       "Incomplete karaoke audio"},
      {"ChunkedPastTheLimit",
       {head(200, "audio/flac", {"Transfer-Encoding: chunked"}) + chunked(QByteArray(1200, 'x'))},
       "Karaoke audio exceeded its allowed size"},
      {"LongerThanItsRange",
       {head(206, "audio/flac", {"Transfer-Encoding: chunked", "Content-Range: bytes 0-99/100"}) +
        chunked(QByteArray(150, 'x'))},
       "Karaoke audio exceeded its allowed size"},
      {"ShortThenClosed",
       {head(200, "audio/flac", {"Content-Length: 100"}) + kBody.left(60), true},
       "Karaoke audio failed: "},
      {"ShortChunkedThenClosed",
       {head(200, "audio/flac", {"Transfer-Encoding: chunked"}) + "a\r\n0123456789\r\n", true},
       "Karaoke audio failed: "},
      {"Stalled",
       {head(200, "audio/flac", {"Content-Length: 100"}) + kBody.left(60), false, true},
       "Karaoke audio timed out"},
      {"StalledBeforeTheHeaders", {QByteArray(), false, true}, "Karaoke audio timed out"},
      {"DroppedBeforeTheHeaders", {QByteArray(), true}, "Karaoke audio failed: "},
  };
  return all;
}

}  // namespace

class StemsDownload : public ::testing::TestWithParam<Case> {
 protected:
  // A temporary folder of this suite's own: other suites running beside it
  // make and remove karaoke folders in the shared one.
  static void SetUpTestSuite() {
    // Static, so that the folder lasts until the program ends; a plain local would be removed on
    // return and TMPDIR would name a folder that is gone. The variable stays set for the suites
    // that run later in the same process.
    static QTemporaryDir own;
    qputenv("TMPDIR", QFile::encodeName(own.path()));
  }

  MavuTestGateway gateway;
  // Has to stay below gateway: members are initialised in the order they are declared, and this
  // one asks the gateway for its certificate.
  MavuHttpClient::Options transport{.extraCaPem = gateway.caPem()};
};

TEST_P(StemsDownload, ChecksTheReplyAndLeavesNothingAfterAFailure) {
  const Case c = GetParam();
  QList<MavuGatewayCall> seen;
  gateway.serveRaw(QStringLiteral("/stems.flac"), [&](const MavuGatewayCall& call) {
    seen.append(call);
    return c.answer;
  });
  const QSet<QString> before = karaokeFolders();
  MavuKaraokeDownloadLimits limits;
  // Short limits let the stalled cases end in well under a second each, and 1000 bytes leave room
  // for kBody but not for the oversized replies.
  limits.idle = 300ms;
  limits.headers = 600ms;
  limits.maxBytes = 1000;
  QString file;
  std::string failure;
  try {
    file = mavuWait(fetchKaraokeAudio(transport, QUrl(gateway.baseUrl() + "/stems.flac"), limits));
  } catch (const MavuApiException& error) {
    failure = error.message().toStdString();
  } catch (const std::exception& error) {
    failure = error.what();
  }
  // Exactly one request in every case: a redirect is not followed and a failed download is not
  // tried again.
  ASSERT_EQ(seen.size(), 1);
  // Asking for no compression keeps the bytes received equal to those that Content-Length and the
  // range count. The open range asks for everything from byte 0, so a server may answer 200 or
  // 206.
  EXPECT_EQ(seen[0].headers.value("accept-encoding"), "identity");
  EXPECT_EQ(seen[0].headers.value("range"), "bytes=0-");
  if (std::string(c.failure).empty()) {
    ASSERT_EQ(failure, "");
    EXPECT_TRUE(file.startsWith(QDir::tempPath() + "/mavu-karaoke-")) << file.toStdString();
    EXPECT_TRUE(file.endsWith("/stems.flac"));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), kBody);
    // In Qt's permission flags these bits are the group's and everyone else's, so the folder must
    // be open to its owner alone.
    EXPECT_EQ(QFileInfo(QFileInfo(file).absolutePath()).permissions() & 0x0077, 0);
    // After a success the file belongs to the caller, who has to delete it; without this the
    // comparison of folders at the end would fail.
    deleteKaraokeAudio(file);
  } else {
    EXPECT_EQ(failure.substr(0, std::strlen(c.failure)), c.failure);
  }
  EXPECT_EQ(karaokeFolders(), before);
}

// The case names become part of the test names, so they have to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Replies, StemsDownload, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The owner's cancel hook ends a download whose server has gone quiet at once
// (before the idle limit), whether the head came yet or not, and leaves no
// folder; a hook cancelled before the start sends nothing.
TEST_F(StemsDownload, TheCancelHookEndsItAtOnceAndRemovesTheFolder) {
  for (const bool withHead : {false, true}) {
    SCOPED_TRACE(withHead ? "mid-body" : "before the head");
    int calls = 0;
    gateway.serveRaw(QStringLiteral("/stalled.flac"), [&](const MavuGatewayCall&) {
      ++calls;
      MavuRawAnswer answer;
      if (withHead)
        answer.bytes = head(200, "audio/flac", {"Content-Length: 100"}) + kBody.left(40);
      // In the first round the bytes stay empty, so the server is silent before the head; in the
      // second it stops after 40 of the 100 bytes.
      answer.stall = true;
      return answer;
    });
    const QSet<QString> before = karaokeFolders();
    MavuKaraokeDownloadLimits limits;
    // Far beyond the 20 s waits below, so within them only the hook can end the download.
    limits.idle = 10min;
    limits.headers = 10min;
    auto cancel = std::make_shared<MavuKaraokeDownloadCancel>();
    bool ended = false;
    std::exception_ptr failure;
    // The coroutine reaches its captures through this lambda object, so the object is kept in a
    // named variable that outlives the task. The error is stored and ended is set on both paths,
    // which lets the test wait for the end before it looks at the failure.
    const auto watch = [&]() -> QCoro::Task<void> {
      try {
        auto fetching =
            fetchKaraokeAudio(transport, QUrl(gateway.baseUrl() + "/stalled.flac"), limits, cancel);
        co_await std::move(fetching);
      } catch (...) {
        failure = std::current_exception();
      }
      ended = true;
    };
    auto watching = watch();
    // Cancelling waits until the server has the request; earlier, the round would test a download
    // that had not reached it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 20000));
    // The folder exists in both rounds, so it is made before the head arrives and a cancel at that
    // point has something to remove.
    EXPECT_EQ(karaokeFolders().size(), before.size() + 1);
    cancel->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 20000));
    ASSERT_TRUE(failure);
    // A cancel has its own exception type, so callers can tell it from a failed download.
    EXPECT_THROW(std::rethrow_exception(failure), MavuDownloadCancelled);
    EXPECT_EQ(karaokeFolders(), before);
  }

  auto cancelled = std::make_shared<MavuKaraokeDownloadCancel>();
  cancelled->cancel();
  const QSet<QString> before = karaokeFolders();
  EXPECT_THROW(mavuWait(fetchKaraokeAudio(transport, QUrl(gateway.baseUrl() + "/stalled.flac"), {},
                                          cancelled)),
               MavuDownloadCancelled);
  EXPECT_EQ(karaokeFolders(), before);
}

// More than the transfer's blocks and more than one piece of the network's:
// every byte lands in the file, in order, as a 206 of the whole range.
TEST(StemsFiles, ALongBodyReachesTheFileWholeAndInOrder) {
  MavuTestGateway gateway;
  // The odd 12345 bytes keep the length from being a multiple of a usual block size, so the last
  // block is a partial one.
  QByteArray bytes((3 << 20) + 12345, Qt::Uninitialized);
  quint32 state = 1;
  for (char& byte : bytes) {
    // A fixed seed gives the same bytes on every run, with the unsigned arithmetic wrapping at 32
    // bits. The top byte is taken because the low bits of such a generator repeat soon. Unlike a
    // body of equal bytes, this one shows a block that was lost, doubled or swapped.
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  gateway.serveMedia(QStringLiteral("/long.flac"), bytes, "audio/flac");
  const QString file =
      mavuWait(fetchKaraokeAudio(MavuHttpClient::Options{.extraCaPem = gateway.caPem()},
                                 QUrl(gateway.baseUrl() + "/long.flac")));
  QFile written(file);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print megabytes of data.
  EXPECT_TRUE(written.readAll() == bytes);
  written.close();
  deleteKaraokeAudio(file);
  EXPECT_FALSE(QDir(QFileInfo(file).absolutePath()).exists());
}

TEST(StemsFiles, DeletingIgnoresWhatIsAlreadyGoneAndKeepsAFolderInUse) {
  QTemporaryDir folder;
  const QString file = folder.filePath("stems.flac");
  QFile other(folder.filePath("other"));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.close();
  deleteKaraokeAudio(file);  // missing, and the folder is not empty: nothing to do
  EXPECT_TRUE(QDir(folder.path()).exists());
  QFile made(file);
  ASSERT_TRUE(made.open(QIODevice::WriteOnly));
  made.close();
  // The file goes, but the folder still holds the other file and must stay.
  deleteKaraokeAudio(file);
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_TRUE(QDir(folder.path()).exists());
  QFile::remove(folder.filePath("other"));
  // The file is already gone, yet the call still removes the folder, now that it is empty.
  deleteKaraokeAudio(file);
  EXPECT_FALSE(QDir(folder.path()).exists());
}
