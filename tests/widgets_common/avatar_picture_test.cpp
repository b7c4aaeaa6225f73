// Avatar pictures through the image loader from a local HTTPS server.
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QSemaphore>
#include <QtCore/QThreadPool>
#include <QtGui/QImage>
#include <QtNetwork/QSslServer>
#include <QtNetwork/QSslSocket>
#include <QtTest/QTest>

#include <optional>

#include "mavu_test_certificates.h"
#include "services/appearance/mavu_image_loader.h"
#include "widgets/common/mavu_avatar.h"

namespace {

// Serves /avatar.png (a red square), redirects from /moved to it, from /loop
// to itself and from /http to plain http, and 404 for everything else.
class ImageServer : public QObject {
 public:
  // The PNG is encoded and the certificates are set before listening starts, so the first
  // connection already finds both. VerifyNone means the server asks the client for no certificate;
  // the loader still has to accept the server's own through ca().
  ImageServer() : _certificates(MavuTestCertificates::generate(QStringLiteral("Avatar CA"))) {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setLocalCertificate(_certificates.leaf);
    ssl.setPrivateKey(_certificates.leafKey);
    ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
    _server.setSslConfiguration(ssl);
    QImage red(300, 200, QImage::Format_RGB32);
    red.fill(Qt::red);
    QBuffer buffer(&_png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "png");
    // For a QSslServer this signal comes once the encrypted socket is queued, whereas
    // newConnection can come before the handshake is over. The loop empties the queue until
    // nextPendingConnection() gives null.
    connect(&_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
      while (QTcpSocket* socket = _server.nextPendingConnection()) serve(socket);
    });
    // No port is passed, so the system picks a free one. link() reads it back, which is why links
    // can be built only after the constructor has run.
    _server.listen(QHostAddress::LocalHost);
  }

  QString link(const QString& path) const {
    return QStringLiteral("https://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path);
  }
  QSslCertificate ca() const { return _certificates.ca; }
  int requests() const { return _requests; }

 private:
  void serve(QTcpSocket* socket) {
    // A request may come in several pieces, so bytes gather per socket until the blank line that
    // ends the headers. The socket is also the context object, so the handler goes away with it.
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
      _pending[socket] += socket->readAll();
      if (!_pending[socket].contains("\r\n\r\n")) return;
      // Counted before any reply is written, so a client holding an answer finds its request
      // already in the count. Redirects and 404s count too.
      ++_requests;
      const QByteArray line = _pending.take(socket).split('\r').first();
      // "GET /loop HTTP/1.1" splits into three parts and part 1 is "/loop". value() gives an empty
      // path for a malformed line, which ends in the 404 branch.
      const QByteArray path = line.split(' ').value(1);
      // The first two targets are relative, so the client resolves them against the https address
      // it asked for. Only /http names a scheme of its own. An empty result means no redirect.
      const QByteArray moved =
          path == "/moved"  ? QByteArray("/avatar.png")
          : path == "/loop" ? QByteArray("/loop")
          : path == "/http"
              ? "http://127.0.0.1:" + QByteArray::number(_server.serverPort()) + "/avatar.png"
              : QByteArray();
      if (!moved.isEmpty()) {
        socket->write("HTTP/1.1 302 Found\r\nLocation: " + moved +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        // Closing waits until the written bytes are sent. As the reply announces the close, the
        // next hop arrives on a new connection with its own entry in _pending.
        socket->disconnectFromHost();
        return;
      }
      const bool found = path == "/avatar.png";
      const QByteArray body = found ? _png : QByteArray("missing");
      socket->write((found ? "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n"
                           : "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n") +
                    QByteArray("Content-Length: ") + QByteArray::number(body.size()) +
                    "\r\nConnection: close\r\n\r\n" + body);
      socket->disconnectFromHost();
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }

  MavuTestCertificates _certificates;
  QSslServer _server;
  QByteArray _png;
  QHash<QTcpSocket*, QByteArray> _pending;
  int _requests = 0;
};

// The loader is one object for the whole process, so its cache and extra certificates are reset
// around each test. The server is a member and so is new for each test, with its count at zero.
class AvatarPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MavuImageLoader::instance().clearCache();
    MavuImageLoader::instance().setExtraCaCertificates({server.ca()});
  }
  void TearDown() override { MavuImageLoader::instance().setExtraCaCertificates({}); }
  ImageServer server;
};

TEST_F(AvatarPictureTest, PictureFillsTheCircleAndIsLoadedOnce) {
  MavuAvatar first("Анна", server.link("/avatar.png"), 24);
  first.resize(48, 48);
  // Server and test share this thread, so the wait has to run the event loop; a blocking wait
  // would keep the server from answering.
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.hasPicture(); }, 5000));
  const QImage shown = first.grab().toImage();
  EXPECT_EQ(QColor(shown.pixel(24, 24)).rgb(), QColor(Qt::red).rgb());
  // The centre is (24, 24) and the radius 24. Pixel (1, 1) is 23 away on both axes, about 32.5 in
  // all, so it must not be red.
  EXPECT_NE(QColor(shown.pixel(1, 1)).rgb(), QColor(Qt::red).rgb());  // outside the circle

  // No event loop runs between this constructor and the check, so the picture can only come from
  // what the first avatar left in the cache.
  MavuAvatar second("Борис", server.link("/avatar.png"), 24);
  EXPECT_TRUE(second.hasPicture());  // from the cache at once
  EXPECT_EQ(server.requests(), 1);
}

TEST_F(AvatarPictureTest, FailedPictureLeavesThePlainBackgroundWithoutLetter) {
  MavuAvatar avatar("Анна", server.link("/gone.png"), 24);
  // A second asker joins the same load and hears of its end after the avatar.
  QObject asker;
  // The optional tells "no answer yet" from "answered with a null image", which is how a failure
  // is reported.
  std::optional<QImage> answer;
  MavuImageLoader::instance().request(QUrl(server.link("/gone.png")),
                                      MavuImageLoader::previewSide(48, avatar.devicePixelRatioF()),
                                      &asker, [&](const QImage& image) { answer = image; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
  EXPECT_TRUE(answer->isNull());
  EXPECT_EQ(server.requests(), 1);
  EXPECT_FALSE(avatar.hasPicture());
  EXPECT_FALSE(avatar.pictureUrl().isEmpty());
}

TEST_F(AvatarPictureTest, AvatarGoneBeforeTheAnswerIsLeftAlone) {
  auto avatar = std::make_unique<MavuAvatar>("Анна", server.link("/avatar.png"), 24);
  // The side is worked out while the widget still exists, because it depends on the avatar's pixel
  // ratio. The cache is then asked for that same side.
  const int side = MavuImageLoader::previewSide(48, avatar->devicePixelRatioF());
  // Destroyed before the event loop has run, so the answer is still to come.
  avatar.reset();
  // The answer still arrives and is cached; nobody is called back.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return MavuImageLoader::instance()
            .cached(QUrl(server.link("/avatar.png")), side)
            .has_value();
      },
      5000));
}

// Qt's raster painter splits its larger fills over the global thread pool and
// waits for them: pictures decode elsewhere, so neither waits on the other.
TEST_F(AvatarPictureTest, PicturesDecodeWhileTheGlobalPoolIsBusy) {
  QThreadPool* global = QThreadPool::globalInstance();
  QSemaphore release;
  const int held = global->maxThreadCount();
  // One blocked task per allowed thread: with a maximum of 8, eight tasks wait on the semaphore
  // and no global thread is left for decoding.
  for (int i = 0; i < held; ++i) global->start([&release] { release.acquire(); });
  QObject asker;
  std::optional<QImage> answer;
  MavuImageLoader::instance().request(QUrl(server.link("/avatar.png")), 64, &asker,
                                      [&](const QImage& image) { answer = image; });
  // The result is kept and asserted only after the release. Returning here would destroy the
  // semaphore while the tasks still wait on it.
  const bool decoded = QTest::qWaitFor([&] { return answer.has_value(); }, 10000);
  release.release(held);
  global->waitForDone();
  ASSERT_TRUE(decoded);
  EXPECT_EQ(answer->width(), 64);
}

// Redirects are followed by hand: a few, each to https again.
TEST_F(AvatarPictureTest, RedirectsAreFollowedOnlyShortAndSafe) {
  const struct {
    const char* path;
    bool picture;
    int requests;
  } cases[] = {{"/moved", true, 2},
               {"/loop", false, MavuImageLoader::kMaxRedirects + 1},
               {"/http", false, 1}};
  // The cases share one server, so each is measured as a difference. /moved brings the count to 2,
  // and /loop is then counted from 2: its first request plus kMaxRedirects more.
  int before = 0;
  for (const auto& c : cases) {
    std::optional<QImage> answer;
    QObject asker;
    MavuImageLoader::instance().request(QUrl(server.link(c.path)), 64, &asker,
                                        [&](const QImage& image) { answer = image; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000)) << c.path;
    EXPECT_EQ(!answer->isNull(), c.picture) << c.path;
    EXPECT_EQ(server.requests() - before, c.requests) << c.path;
    before = server.requests();
  }
}

TEST_F(AvatarPictureTest, PlainHttpIsNeverRequested) {
  MavuAvatar avatar("Анна", server.link("/avatar.png").replace("https", "http"), 24);
  // Refused at once, without a load a later answer could finish.
  bool refused = false;
  // The callback has to run inside request() itself, since the check follows with no event loop
  // between. If it never ran, refused would stay false and the test would fail.
  MavuImageLoader::instance().request(QUrl(server.link("/avatar.png").replace("https", "http")), 64,
                                      &avatar,
                                      [&](const QImage& image) { refused = image.isNull(); });
  EXPECT_TRUE(refused);
  QCoreApplication::processEvents();
  EXPECT_EQ(server.requests(), 0);
  EXPECT_EQ(avatar.letter(), "А");
}

}  // namespace
