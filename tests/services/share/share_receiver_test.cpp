// The nearby receiver on a network of its own (10.77.0.1 here; the peers
// 10.77.0.2, 10.77.0.3 and the public 203.0.113.7): a python3-cryptography
// phone end to end, and hand-made requests for every refusal, each checked
// for its status and for reaching no callback.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <signal.h>

#include "base/mavu_signal_wait.h"
#include "gateway/mavu_test_wait.h"
#include "services/share/mavu_share_local.h"
#include "services/share/mavu_share_receiver.h"
#include "services/share/mavu_share_timings.h"

namespace {

using namespace std::chrono_literals;

// Each peer address serves as the local end of a test socket, so binding works only where the
// test's network has all four addresses configured.
const QString kOwn = QStringLiteral("10.77.0.1");
const QString kPeer = QStringLiteral("10.77.0.2");
const QString kOtherPeer = QStringLiteral("10.77.0.3");
const QString kPublic = QStringLiteral("203.0.113.7");

// A pattern that depends on the index alone, so two calls with one size give equal bytes. It runs
// 0, 17, 34 and so on; at index 15 the product 255 wraps to 6. Lost or swapped blocks therefore
// show up in a comparison, which a constant filling would hide.
QByteArray sample(qsizetype size) {
  QByteArray bytes(size, '\0');
  for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 17 % 249);
  return bytes;
}

// Status 0 stands for a connection that ended without a complete response head. A test can thus
// tell being dropped from being refused with a 4xx.
struct Answer {
  int status = 0;
  QByteArray body;
  bool continued = false;
};

// One request on a connection of its own from `source`; the answer once
// the receiver closed the connection.
class RawPeer {
 public:
  // Binding comes before connecting because the receiver judges a peer by its source address;
  // without it the system would choose one. The local port is left to the system, so many peers
  // can share an address.
  RawPeer(const QString& source, quint16 port, const QString& target = kOwn) {
    _socket.bind(QHostAddress(source));
    _socket.connectToHost(QHostAddress(target), port);
  }

  // The state is looked at first: a spy made after the signal has fired would wait its full 20
  // seconds and report failure for a live connection.
  bool connected() {
    if (_socket.state() == QAbstractSocket::ConnectedState) return true;
    QSignalSpy up(&_socket, &QAbstractSocket::connected);
    return up.wait(20000);
  }
  void send(const QByteArray& bytes) {
    _socket.write(bytes);
    _socket.flush();
  }
  // Waiting on the disconnect runs the event loop, in which the request is sent and answered. The
  // result of the wait is ignored, so after 60 seconds whatever has arrived is parsed. If the
  // socket is already down, its buffered bytes can still be read.
  Answer answer() {
    if (_socket.state() != QAbstractSocket::UnconnectedState) {
      QSignalSpy down(&_socket, &QAbstractSocket::disconnected);
      down.wait(60000);
    }
    QByteArray all = _received + _socket.readAll();
    Answer answer;
    // An interim answer before the final one.
    if (all.startsWith("HTTP/1.1 100 Continue\r\n\r\n")) {
      answer.continued = true;
      // The interim line has 21 characters and its two line ends 4 more, 25 in all. What remains
      // starts with the final status line.
      all.remove(0, 25);
    }
    const qsizetype headEnd = all.indexOf("\r\n\r\n");
    if (!all.startsWith("HTTP/1.1 ") || headEnd < 0) return answer;
    // "HTTP/1.1 " takes 9 characters, so the three after it are the code: "HTTP/1.1 403 ..." gives
    // 403.
    answer.status = all.mid(9, 3).toInt();
    answer.body = all.mid(headEnd + 4);
    return answer;
  }
  QTcpSocket& socket() { return _socket; }

 private:
  QTcpSocket _socket;
  QByteArray _received;
};

// The length is taken from the real body, so requests with a missing, doubled or false length are
// written out by hand in the tests. Each extra field must bring its own line end, as in "Expect:
// 100-continue\r\n"; the line end added after them forms the blank line that closes the head.
QByteArray post(const QByteArray& path, const QByteArray& body,
                const QByteArray& extraFields = {}) {
  return "POST " + path +
         " HTTP/1.1\r\nHost: 10.77.0.1\r\nContent-Length: " + QByteArray::number(body.size()) +
         "\r\n" + extraFields + "\r\n" + body;
}

// Runs one receiver per test and stands in for its owner. The callbacks note what they were given
// and answer from _approve and _save, read at the moment of the answer, so a test can change its
// mind between two requests without a new receiver.
class ShareReceiverTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The timings are shared state that outlasts a test, so they are copied here and put back in
    // TearDown; a shortened limit would otherwise leak into the next test.
    _saved = mavuShareTimings();
    ASSERT_TRUE(_dir.isValid());
  }
  void TearDown() override {
    // The receiver goes first, while everything its callbacks touch is still alive. Left to the
    // destructor it would go after the lists and the timer, since members die in reverse order of
    // declaration and it is declared before them.
    _receiver.reset();
    mavuShareTimings() = _saved;
  }

  void start(std::optional<MavuSharePair::Wifi> wifi = std::nullopt) {
    MavuShareReceiver::Callbacks callbacks;
    // The name is taken by value because this is a coroutine: it may be suspended for a long time,
    // and a reference could outlive its target.
    callbacks.onOffer = [this](QString name, qint64 size) -> QCoro::Task<bool> {
      // Noted before any waiting, so a test that holds offers can tell from _offers that the
      // question has been put.
      _offers << qMakePair(name, size);
      if (_holdOffers) {
        // Suspends the answer until a test starts _release. The verdict is read after this point,
        // so it is the value of _approve at the release that counts.
        co_await mavuSignalWithin(&_release, &QTimer::timeout, -1ms);
      }
      co_return _approve;
    };
    callbacks.onFile = [this](QString name, QByteArray bytes) -> QCoro::Task<bool> {
      _files << qMakePair(name, bytes);
      co_return _save;
    };
    callbacks.onDone = [this] { ++_done; };
    callbacks.onExpired = [this] { ++_expired; };
    _receiver = mavuWait(MavuShareReceiver::start(std::move(callbacks), std::move(wifi)));
  }

  quint16 port() const { return quint16(_receiver->pairing().port()); }
  // The path is part of the seal: a body sealed for one path does not open under another. Tests
  // use this to make well-formed bodies that must still be refused.
  QByteArray seal(const QByteArray& bytes, const QString& path) const {
    return MavuSharePair::sealNow(_receiver->pairing().key(), bytes, path);
  }
  // The size goes in as an integer, so the text reads {"name":"a.txt","size":10}. Bodies that
  // break this form are spelled out by hand where they are needed.
  QByteArray offerBody(const QString& name, qint64 size) const {
    return seal(
        QJsonDocument(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("size"), size}})
            .toJson(QJsonDocument::Compact),
        QStringLiteral("/offer"));
  }
  // A connection failure is noted but does not stop the helper, since a fatal assertion cannot be
  // used in a function that returns a value. The answer then most likely has status 0.
  Answer request(const QString& source, const QByteArray& bytes) {
    RawPeer peer(source, port());
    EXPECT_TRUE(peer.connected()) << source.toStdString();
    peer.send(bytes);
    return peer.answer();
  }
  // A body that fails to open throws; turning that into false makes a wrong key, path or content
  // an ordinary failed expectation instead of an exception that ends the test.
  bool opensTo(const Answer& answer, const QString& path, const QByteArray& plain) const {
    try {
      return MavuSharePair::openNow(_receiver->pairing().key(), answer.body, path) == plain;
    } catch (const MavuShareSealError&) {
      return false;
    }
  }
  // An approved offer from `source`.
  void approve(const QString& source, const QString& name, qint64 size) {
    // The assertions here leave this helper and not the calling test, which goes on after a
    // failure. The acknowledgement is a single byte 1 sealed for /offer/ack, so a bare 200 is not
    // enough.
    const Answer answer = request(source, post("/offer", offerBody(name, size)));
    ASSERT_EQ(answer.status, 200);
    ASSERT_TRUE(opensTo(answer, QStringLiteral("/offer/ack"), "\x01"));
  }

  MavuShareTimings _saved;
  QTemporaryDir _dir;
  std::unique_ptr<MavuShareReceiver> _receiver;
  QList<QPair<QString, qint64>> _offers;
  QList<QPair<QString, QByteArray>> _files;
  bool _approve = true;
  bool _save = true;
  bool _holdOffers = false;
  // Nothing in the fixture starts this timer. While _holdOffers is set, an offer stays unanswered
  // until the test starts it.
  QTimer _release;
  int _done = 0;
  int _expired = 0;
};

TEST_F(ShareReceiverTest, APhoneSendsAFileEndToEnd) {
  start(MavuSharePair::Wifi{{QStringLiteral("ssid"), QStringLiteral("DIRECT-mavu")},
                            {QStringLiteral("password"), QStringLiteral("12345678")}});
  const MavuSharePair& pairing = _receiver->pairing();
  EXPECT_TRUE(pairing.hosts().contains(kOwn));
  EXPECT_FALSE(pairing.hosts().contains(kPublic));
  EXPECT_TRUE(pairing.probe());
  ASSERT_TRUE(pairing.wifi());
  // The code shown to the phone must survive encoding and parsing unchanged, including the Wi-Fi
  // part given to start() above.
  EXPECT_EQ(MavuSharePair::parse(pairing.encode()), pairing);
  EXPECT_GT(_receiver->timeLeft(), 0ms);

  const QString file = _dir.filePath(QStringLiteral("фото.jpg"));
  const QByteArray bytes = sample(3 << 20);
  {
    // The inner block closes the file, and so writes out its buffer, before the phone opens it.
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
  }
  // The phone reaches the first address of the code; here that is ours.
  MavuSharePair::Wifi none;
  // Same port and key as the real code, but with kOwn as the only host and no Wi-Fi part, so the
  // phone has one address to try.
  const MavuSharePair toOwn({kOwn}, pairing.port(), pairing.key(), std::nullopt, true);
  QProcess phone;
  phone.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The spy exists before the process starts, so a quick exit is not missed. Waiting through it
  // keeps the event loop running, which the receiver needs to serve the phone; a blocking wait on
  // the process would leave both stuck.
  QSignalSpy finished(&phone, &QProcess::finished);
  phone.start(QStringLiteral("/usr/bin/python3"),
              {QStringLiteral(MAVU_SHARE_PHONE), toOwn.encode(), file, QStringLiteral("--source"),
               kPeer, QStringLiteral("--name"), QStringLiteral("C:\\Фото\\фото?.jpg")});
  ASSERT_TRUE(finished.wait(120000));
  EXPECT_EQ(phone.exitCode(), 0);
  // One line for each request, in the order the exchange requires: probe, offer, file.
  EXPECT_EQ(phone.readAllStandardOutput(),
            "/probe 200 ack ok\n/offer 200 ack ok\n/file 200 ack ok\n");
  ASSERT_EQ(_offers.size(), 1);
  // The name was given as C:\Фото\фото?.jpg. The folders are gone and the question mark has become
  // an underscore by the time a callback sees it, and the offer and the file carry the same
  // result.
  EXPECT_EQ(_offers[0], qMakePair(QStringLiteral("фото_.jpg"), qint64(bytes.size())));
  ASSERT_EQ(_files.size(), 1);
  EXPECT_EQ(_files[0].first, QStringLiteral("фото_.jpg"));
  // Compared inside EXPECT_TRUE so that a mismatch does not print two 3 MiB arrays.
  EXPECT_TRUE(_files[0].second == bytes);
  EXPECT_EQ(_done, 1);
  EXPECT_EQ(_expired, 0);
  EXPECT_TRUE(_receiver->closed());
  EXPECT_FALSE(_receiver->busy());
}

TEST_F(ShareReceiverTest, ProbesAnswerOnlyASealedChallengeFromAPrivatePeer) {
  start();
  const QByteArray challenge = sample(16);
  const QByteArray sealed = seal(challenge, QStringLiteral("/probe"));
  // Sealing adds 28 bytes, so a 16-byte challenge makes 44. The cases below with 43 and 45 bytes
  // miss this length by one on either side.
  ASSERT_EQ(sealed.size(), 44);
  const Answer good = request(kPeer, post("/probe", sealed));
  EXPECT_EQ(good.status, 200);
  EXPECT_EQ(good.body.size(), 44);
  // The challenge returns sealed for a path of its own. Echoing the request body would not pass,
  // as that one was sealed for /probe; the answer proves that the receiver holds the key.
  EXPECT_TRUE(opensTo(good, QStringLiteral("/probe/ack"), challenge));

  struct Case {
    const char* name;
    QString source;
    QByteArray bytes;
  };
  // The chunk size 2c is hexadecimal for 44, so the chunked framing itself is correct and the
  // request is refused although its body is whole.
  const QByteArray chunked =
      "POST /probe HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n2c\r\n" + sealed +
      "\r\n0\r\n\r\n";
  const Case cases[] = {
      {"Length43", kPeer, post("/probe", sealed.left(43))},
      {"Length45", kPeer, post("/probe", sealed + 'x')},
      {"Chunked", kPeer, chunked},
      {"Get", kPeer, "GET /probe HTTP/1.1\r\nHost: a\r\n\r\n"},
      {"Public", kPublic, post("/probe", sealed)},
      {"Loopback", QStringLiteral("127.0.0.1"), post("/probe", sealed)},
      {"OtherPath", kPeer, post("/probe", seal(challenge, QStringLiteral("/offer")))},
      {"OtherKey", kPeer,
       post("/probe", MavuSharePair::sealNow(MavuSharePair::freshKey(), challenge,
                                             QStringLiteral("/probe")))},
      {"Unknown", kPeer, post("/admin", sealed)},
  };
  for (const Case& c : cases) {
    // The loopback case connects to the loopback address as well. The receiver must accept that
    // connection and answer 403, so a failure to connect would not count as a refusal.
    RawPeer peer(c.source, port(), c.source == QStringLiteral("127.0.0.1") ? c.source : kOwn);
    ASSERT_TRUE(peer.connected()) << c.name;
    peer.send(c.bytes);
    const Answer answer = peer.answer();
    // One status and an empty body for every case, so the answer does not tell the peer which
    // check it failed.
    EXPECT_EQ(answer.status, 403) << c.name;
    EXPECT_TRUE(answer.body.isEmpty()) << c.name;
  }
  EXPECT_TRUE(_offers.isEmpty());
}

TEST_F(ShareReceiverTest, BadOffersAreRefusedBeforeAnyQuestion) {
  start();
  struct Case {
    const char* name;
    QByteArray bytes;
    int status;
  };
  const QByteArray fine = offerBody(QStringLiteral("a.txt"), 10);
  // A malformed offer gets 400, a request that is out of turn or has the wrong method 403. The
  // sizes 0 and 26214401, one byte more than 25 MiB, are refused, and so is 10.0: equal to 10 in
  // value, but not written as an integer.
  const Case cases[] = {
      {"SizeZero", post("/offer", offerBody(QStringLiteral("a.txt"), 0)), 400},
      {"SizeOverTheLimit", post("/offer", offerBody(QStringLiteral("a.txt"), 26214401)), 400},
      {"SizeAsText",
       post("/offer", seal("{\"name\":\"a\",\"size\":\"10\"}", QStringLiteral("/offer"))), 400},
      {"SizeAsReal",
       post("/offer", seal("{\"name\":\"a\",\"size\":10.0}", QStringLiteral("/offer"))), 400},
      {"NoName", post("/offer", seal("{\"size\":10}", QStringLiteral("/offer"))), 400},
      {"NotJson", post("/offer", seal("{\"name\":", QStringLiteral("/offer"))), 400},
      {"NotUtf8", post("/offer", seal("{\"name\":\"\xff\",\"size\":10}", QStringLiteral("/offer"))),
       400},
      {"SealedForFile",
       post("/offer", seal("{\"name\":\"a\",\"size\":10}", QStringLiteral("/file"))), 400},
      {"Plain", post("/offer", "{\"name\":\"a\",\"size\":10}"), 400},
      {"OverTheCap", post("/offer", seal(QByteArray(1000, ' '), QStringLiteral("/offer"))), 400},
      {"NoLength", "POST /offer HTTP/1.1\r\nHost: a\r\n\r\n" + fine, 400},
      {"TwoLengths",
       "POST /offer HTTP/1.1\r\nContent-Length: " + QByteArray::number(fine.size()) +
           "\r\nContent-Length: " + QByteArray::number(fine.size()) + "\r\n\r\n" + fine,
       400},
      {"BothFramings",
       "POST /offer HTTP/1.1\r\nContent-Length: " + QByteArray::number(fine.size()) +
           "\r\nTransfer-Encoding: chunked\r\n\r\n" + fine,
       400},
      {"HugeLength", "POST /offer HTTP/1.1\r\nContent-Length: 999999999999\r\n\r\n" + fine, 400},
      {"NineKibHead",
       "POST /offer HTTP/1.1\r\nX-Pad: " + QByteArray(9 * 1024, 'p') + "\r\n\r\n" + fine, 400},
      {"FileFirst", post("/file", seal(sample(10), QStringLiteral("/file"))), 403},
      {"GetOffer", "GET /offer HTTP/1.1\r\nHost: a\r\n\r\n", 403},
  };
  for (const Case& c : cases) {
    const Answer answer = request(kPeer, c.bytes);
    EXPECT_EQ(answer.status, c.status) << c.name;
    EXPECT_TRUE(answer.body.isEmpty()) << c.name;
  }
  EXPECT_TRUE(_offers.isEmpty());
  EXPECT_FALSE(_receiver->acceptedOffer());
  EXPECT_FALSE(_receiver->busy());
  // A public peer is refused whatever it sends.
  EXPECT_EQ(request(kPublic, post("/offer", fine)).status, 403);
  EXPECT_TRUE(_offers.isEmpty());
  // Expect: 100-continue is honoured, and a good offer still passes.
  const Answer continued = request(kPeer, post("/offer", fine, "Expect: 100-continue\r\n"));
  EXPECT_TRUE(continued.continued);
  EXPECT_EQ(continued.status, 200);
  EXPECT_EQ(_offers.size(), 1);
}

TEST_F(ShareReceiverTest, OneOfferAtATimeAndNoneAfterApproval) {
  start();
  _holdOffers = true;
  _release.setSingleShot(true);
  RawPeer first(kPeer, port());
  ASSERT_TRUE(first.connected());
  first.send(post("/offer", offerBody(QStringLiteral("first.txt"), 10)));
  // Sending only hands over the bytes; the receiver acts once the event loop runs inside wait(),
  // so a spy made now misses nothing. The loop below checks the list again because the signal can
  // also come for other changes.
  QSignalSpy changed(_receiver.get(), &MavuShareReceiver::changed);
  while (_offers.isEmpty()) ASSERT_TRUE(changed.wait(20000) || !_offers.isEmpty());
  EXPECT_TRUE(_receiver->busy());
  // Busy: another offer, even a good one, is refused untold.
  EXPECT_EQ(request(kOtherPeer, post("/offer", offerBody(QStringLiteral("second.txt"), 5))).status,
            403);
  // A zero timer fires on the next turn of the event loop, which is inside answer() below. The
  // held callback then resumes and approves.
  _release.start(0);
  const Answer approved = first.answer();
  EXPECT_EQ(approved.status, 200);
  ASSERT_TRUE(_receiver->acceptedOffer());
  EXPECT_EQ(_receiver->acceptedOffer()->peer, kPeer);
  EXPECT_EQ(_receiver->acceptedOffer()->name, QStringLiteral("first.txt"));
  // With holding off, a third offer that wrongly reached the callback would be approved at once
  // and show up both in the status and in the count.
  _holdOffers = false;
  EXPECT_EQ(request(kPeer, post("/offer", offerBody(QStringLiteral("third.txt"), 5))).status, 403);
  EXPECT_EQ(_offers.size(), 1);
}

TEST_F(ShareReceiverTest, ADeclinedOrLateAnswerLeavesTheReceiverOpen) {
  mavuShareTimings().offerAnswer = 300ms;
  start();
  _approve = false;
  EXPECT_EQ(request(kPeer, post("/offer", offerBody(QStringLiteral("a.txt"), 10))).status, 403);
  EXPECT_FALSE(_receiver->acceptedOffer());
  // No answer within the limit: 400, even when the user approves later.
  _approve = true;
  _holdOffers = true;
  _release.setSingleShot(true);
  EXPECT_EQ(request(kPeer, post("/offer", offerBody(QStringLiteral("b.txt"), 10))).status, 400);
  // The callback for b.txt is still suspended although its peer already has the 400. Releasing it
  // now makes it return true too late, and the extra round of events lets that answer arrive
  // before the checks that it changed nothing.
  QSignalSpy released(&_release, &QTimer::timeout);
  _release.start(0);
  ASSERT_TRUE(released.wait(20000));
  QCoreApplication::processEvents();
  EXPECT_FALSE(_receiver->acceptedOffer());
  EXPECT_FALSE(_receiver->closed());
  _holdOffers = false;
  approve(kPeer, QStringLiteral("c.txt"), 10);
  EXPECT_EQ(_offers.size(), 3);
}

TEST_F(ShareReceiverTest, TheFileMustComeWholeFromTheApprovedPeer) {
  start();
  const QByteArray bytes = sample(5000);
  // Approval ties the upload to this peer and to 5000 bytes. Below, 4999 and 5001 bytes get 400,
  // another peer gets 403, and none of them uses up the offer.
  approve(kPeer, QStringLiteral("doc.pdf"), bytes.size());
  // Another private address, though it holds the key.
  EXPECT_EQ(request(kOtherPeer, post("/file", seal(bytes, QStringLiteral("/file")))).status, 403);
  // One byte short: refused, the offer stays.
  EXPECT_EQ(request(kPeer, post("/file", seal(bytes.chopped(1), QStringLiteral("/file")))).status,
            400);
  // Over the cap, and sealed under another path.
  EXPECT_EQ(request(kPeer, post("/file", seal(bytes + 'x', QStringLiteral("/file")))).status, 400);
  EXPECT_EQ(request(kPeer, post("/file", seal(bytes, QStringLiteral("/offer")))).status, 400);
  EXPECT_TRUE(_files.isEmpty());
  ASSERT_TRUE(_receiver->acceptedOffer());
  EXPECT_FALSE(_receiver->closed());
  const Answer saved = request(kPeer, post("/file", seal(bytes, QStringLiteral("/file"))));
  EXPECT_EQ(saved.status, 200);
  EXPECT_TRUE(opensTo(saved, QStringLiteral("/file/ack"), "\x01"));
  ASSERT_EQ(_files.size(), 1);
  EXPECT_EQ(_files[0], qMakePair(QStringLiteral("doc.pdf"), bytes));
  EXPECT_EQ(_done, 1);
  EXPECT_TRUE(_receiver->closed());
  // Closed: whatever comes now is refused.
  EXPECT_EQ(_receiver->timeLeft(), 0ms);
}

TEST_F(ShareReceiverTest, AFileNotSavedIsAConflictAndEndsTheExchange) {
  start();
  _save = false;
  approve(kPeer, QStringLiteral("a.bin"), 100);
  const Answer answer = request(kPeer, post("/file", seal(sample(100), QStringLiteral("/file"))));
  // Unlike a damaged upload, which leaves the offer open, a file that arrived whole but could not
  // be saved ends the exchange: onDone still runs once and no retry is possible.
  EXPECT_EQ(answer.status, 409);
  EXPECT_TRUE(answer.body.isEmpty());
  EXPECT_EQ(_done, 1);
  EXPECT_TRUE(_receiver->closed());
}

TEST_F(ShareReceiverTest, ReplayedBodiesAreRefusedBeforeAnyCallback) {
  start();
  // A sealed offer seen on the network, replayed from another host after
  // the sender's own was declined.
  _approve = false;
  // Sealed once and sent three times, where the other tests seal anew for each request. The first
  // sending is declined by the owner with 403; the repeats get 400 without a question, even though
  // _approve is true by then.
  const QByteArray offer = post("/offer", offerBody(QStringLiteral("a.txt"), 10));
  EXPECT_EQ(request(kPeer, offer).status, 403);
  _approve = true;
  EXPECT_EQ(request(kOtherPeer, offer).status, 400);
  EXPECT_EQ(request(kPeer, offer).status, 400);
  EXPECT_EQ(_offers.size(), 1);
  EXPECT_FALSE(_receiver->acceptedOffer());
  // The offer goes through once sent afresh.
  approve(kPeer, QStringLiteral("b.txt"), 10);
  EXPECT_EQ(_offers.size(), 2);
}

TEST_F(ShareReceiverTest, ATricklingOfferCannotHoldTheReceiverBusy) {
  mavuShareTimings().bodyIdle = 2000ms;
  mavuShareTimings().offerBody = 600ms;
  start();
  const QByteArray body = offerBody(QStringLiteral("a.txt"), 10);
  RawPeer slow(kPeer, port());
  ASSERT_TRUE(slow.connected());
  slow.send("POST /offer HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) +
            "\r\n\r\n" + body.left(1));
  // A byte well within the idle limit each time, the whole only long after
  // the body's own limit.
  QTimer drip;
  // Index of the next byte to send; byte 0 went out with the head. The text inside the seal is 26
  // bytes long, so at one byte every 100 ms the body needs more than 2 seconds against a limit of
  // 600 ms.
  qsizetype sent = 1;
  QObject::connect(&drip, &QTimer::timeout, [&] {
    // The receiver closes the connection in the middle of the dripping, so the state is checked
    // before each write.
    if (sent < body.size() && slow.socket().state() == QAbstractSocket::ConnectedState) {
      slow.send(body.mid(sent++, 1));
    }
  });
  drip.start(100);
  const Answer answer = slow.answer();
  drip.stop();
  EXPECT_EQ(answer.status, 400);
  EXPECT_TRUE(_offers.isEmpty());
  EXPECT_FALSE(_receiver->busy());
  approve(kOtherPeer, QStringLiteral("b.txt"), 10);
}

TEST_F(ShareReceiverTest, SixteenConnectionsAtMost) {
  start();
  std::vector<std::unique_ptr<RawPeer>> idle;
  QSignalSpy answered(_receiver.get(), &MavuShareReceiver::answered);
  for (int i = 0; i < MavuShareReceiver::kMaxConnections; ++i) {
    idle.push_back(std::make_unique<RawPeer>(kPeer, port()));
    ASSERT_TRUE(idle.back()->connected());
    // The blank line that ends a head is left out, so each connection stays unfinished and keeps
    // its place.
    idle.back()->send("POST /probe HTTP/1.1\r\n");
  }
  // The receiver has taken the sixteen once a seventeenth is turned away.
  RawPeer extra(kPeer, port());
  ASSERT_TRUE(extra.connected());
  extra.send(post("/probe", seal(sample(16), QStringLiteral("/probe"))));
  // Turned away means closed without any response, not even a 403.
  EXPECT_EQ(extra.answer().status, 0);
  // Freed places are taken again.
  idle.front()->socket().abort();
  idle.erase(idle.begin());
  // The receiver learns of the aborted connection in its own time, so early attempts may still be
  // turned away. One success is enough.
  for (int attempt = 0; attempt < 50; ++attempt) {
    const Answer answer =
        request(kPeer, post("/probe", seal(sample(16), QStringLiteral("/probe"))));
    if (answer.status == 200) return;
  }
  ADD_FAILURE() << "no place came free";
}

TEST_F(ShareReceiverTest, APhoneKilledMidFileLeavesTheOfferForARetry) {
  start();
  const QByteArray bytes = sample(1 << 20);
  const QString file = _dir.filePath(QStringLiteral("big.bin"));
  {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
  }
  const MavuSharePair toOwn({kOwn}, _receiver->pairing().port(), _receiver->pairing().key(),
                            std::nullopt, true);
  QProcess phone;
  QSignalSpy finished(&phone, &QProcess::finished);
  QSignalSpy answered(_receiver.get(), &MavuShareReceiver::answered);
  phone.start(QStringLiteral("/usr/bin/python3"),
              {QStringLiteral(MAVU_SHARE_PHONE), toOwn.encode(), file, QStringLiteral("--source"),
               kPeer, QStringLiteral("--kill-mid-file")});
  ASSERT_TRUE(finished.wait(120000));
  // CrashExit means that a signal ended the process, so the script had no chance to finish the
  // request in an orderly way.
  EXPECT_EQ(phone.exitStatus(), QProcess::CrashExit);
  // The half body ends unanswered once the connection is gone.
  while (answered.isEmpty() || answered.last().at(0).toByteArray() != "/file") {
    // The probe and the offer are reported through the same signal, so the loop goes on until the
    // latest report is for /file.
    ASSERT_TRUE(answered.wait(30000));
  }
  EXPECT_TRUE(_files.isEmpty());
  EXPECT_FALSE(_receiver->busy());
  ASSERT_TRUE(_receiver->acceptedOffer());
  // No new offer is made: the approval the phone obtained still holds for its address and its 1
  // MiB size.
  EXPECT_EQ(request(kPeer, post("/file", seal(bytes, QStringLiteral("/file")))).status, 200);
  EXPECT_EQ(_files.size(), 1);
}

TEST_F(ShareReceiverTest, ExpiresClosedAndTellsItsOwner) {
  mavuShareTimings().receiverLifetime = 300ms;
  start();
  QSignalSpy changed(_receiver.get(), &MavuShareReceiver::changed);
  while (!_receiver->closed()) ASSERT_TRUE(changed.wait(20000));
  EXPECT_EQ(_expired, 1);
  EXPECT_EQ(_done, 0);
  EXPECT_EQ(_receiver->timeLeft(), 0ms);
}

TEST(ShareReceiverStart, ClosingIsFinalAndCallsNothing) {
  MavuShareReceiver::Callbacks callbacks;
  int calls = 0;
  // The two callbacks that could report an end share one counter, which must stay 0: closing by
  // hand counts neither as done nor as expired, and closing twice changes nothing.
  callbacks.onDone = [&calls] { ++calls; };
  callbacks.onExpired = [&calls] { ++calls; };
  auto receiver = mavuWait(MavuShareReceiver::start(std::move(callbacks)));
  const quint16 port = quint16(receiver->pairing().port());
  receiver->close(false);
  receiver->close(true);
  EXPECT_TRUE(receiver->closed());
  QTcpSocket late;
  late.connectToHost(QHostAddress(kOwn), port);
  QSignalSpy failed(&late, &QAbstractSocket::errorOccurred);
  EXPECT_TRUE(failed.wait(20000));
  EXPECT_EQ(calls, 0);
}

}  // namespace
