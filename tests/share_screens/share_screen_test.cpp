// The file-sharing screen on scripted seams inside the suite's own network
// (10.77.0.1, the phone at 10.77.0.2): the QR flow from the code a scanner
// reads to the saved file, a nearby request accepted through the local
// gateway, the screen going while it waits, the sign-in page, and pictures
// in every design and right to left.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <ZXing/ReadBarcode.h>

#include <algorithm>

#include "base/mavu_signal_wait.h"
#include "gateway/mavu_test_client.h"
#include "gateway/mavu_test_gateway.h"
#include "gateway/mavu_test_wait.h"
#include "gateway/routes.h"
#include "gateway/routes_share.h"
#include "screens/session/login_screen.h"
#include "screens/share/mavu_share_screen.h"
#include "services/appearance/mavu_appearance.h"
#include "services/gateway/mavu_secure_store.h"
#include "services/preferences/mavu_preferences.h"
#include "services/session/mavu_services.h"
#include "services/session/mavu_session_operations.h"
#include "services/share/mavu_share_pair.h"
#include "services/share/mavu_share_timings.h"
#include "support/test_designs.h"
#include "support/test_paths.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_qr_code.h"

namespace {

using namespace std::chrono_literals;
using State = MavuShareScreenState;

// The source address that PhoneRequest binds, so that the receiver sees the connection come from
// another host than its own 10.77.0.1.
const QString kPhone = QStringLiteral("10.77.0.2");

// Gives bytes that differ from their neighbours: 0, 11, 22 and so on up to 242 at index 22, then
// 253 % 247 = 6. The pattern repeats after 247 bytes, so a lost or shifted piece shows up in a
// comparison unless the shift is a multiple of 247.
QByteArray sample(qsizetype size) {
  QByteArray bytes(size, '\0');
  for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 11 % 247);
  return bytes;
}

// Draws the widget into an image and decodes that, so the test learns what a camera would read and
// not what the state claims. Gives nothing when no code can be read.
std::optional<QString> scan(MavuQrCode& code) {
  QImage shot(code.size(), QImage::Format_RGB888);
  // A new QImage holds undefined pixels, so whatever the widget leaves unpainted gets a known
  // colour.
  shot.fill(Qt::gray);
  code.render(&shot);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  // The row length is passed because QImage pads rows to four bytes: 238 pixels of RGB take 714
  // bytes but occupy 716. Without it each row would be read two bytes further off than the one
  // before.
  const ZXing::Result result =
      ZXing::ReadBarcode(ZXing::ImageView(shot.constBits(), shot.width(), shot.height(),
                                          ZXing::ImageFormat::RGB, int(shot.bytesPerLine())),
                         hints);
  if (!result.isValid()) return std::nullopt;
  return QString::fromStdWString(result.text());
}

// The phone's side of one request, answered asynchronously.
class PhoneRequest {
 public:
  // Starts the request and returns at once, so a test can press a button on the screen while the
  // phone is still waiting. The path goes into the sealing as well as into the request line, so
  // both must name the same one.
  PhoneRequest(const MavuSharePair& pair, const QByteArray& path, const QByteArray& plain) {
    const QByteArray body = MavuSharePair::sealNow(pair.key(), plain, QString::fromLatin1(path));
    // Has to come before connecting, as the local address is fixed by then.
    _socket.bind(QHostAddress(kPhone));
    _socket.connectToHost(QHostAddress(QStringLiteral("10.77.0.1")), quint16(pair.port()));
    // The socket keeps the bytes until it is connected, so there is no wait here. The length is
    // that of the sealed body, not of the plain bytes.
    _socket.write("POST " + path + " HTTP/1.1\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
  }
  // Waits for the other side to close and then reads the whole reply. In "HTTP/1.1 403" the three
  // characters from index 9 give 403; a connection dropped without a reply gives 0.
  int status() {
    // When the connection is already down its signal has passed, and the spy would sit out the
    // full 60 seconds.
    if (_socket.state() != QAbstractSocket::UnconnectedState) {
      QSignalSpy down(&_socket, &QAbstractSocket::disconnected);
      down.wait(60000);
    }
    const QByteArray all = _socket.readAll();
    return all.startsWith("HTTP/1.1 ") ? all.mid(9, 3).toInt() : 0;
  }

 private:
  QTcpSocket _socket;
};

// The plain body of an /offer request: the name and the size the phone announces before it sends
// any content.
QByteArray offer(const QString& name, qint64 size) {
  return QJsonDocument(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("size"), size}})
      .toJson(QJsonDocument::Compact);
}

// Each case gets its own gateway with demo data, its own preferences file and services over a
// store in memory. The user's part is played by seams(), which records what the screen asked,
// saved and opened.
class ShareScreenTest : public ::testing::Test {
 protected:
  ShareScreenTest() {
    registerAllRoutes(gateway);
    seedAllDemoData(gateway);
    MavuPreferences::useFileForTesting(dir.filePath(QStringLiteral("prefs.ini")));
    mavuSetReducedMotionForTesting(true);
    MavuThemeController::instance().install();
    auto store = std::make_unique<MavuMemorySecureStore>();
    // Taken before the move, since the client options need the store's address while its ownership
    // goes into the list. Moving the unique_ptr leaves the object where it is, so the pointer
    // stays good.
    MavuSecureStore* secureStore = store.get();
    std::vector<std::unique_ptr<MavuSecureStore>> stores;
    stores.push_back(std::move(store));
    services =
        MavuServices::make(mavuTestClientOptions(gateway, {}, secureStore), std::move(stores));
    // The timings are one object shared by the whole process. A case may shorten them, and the
    // destructor puts this copy back even after a failed assertion.
    _saved = mavuShareTimings();
  }
  ~ShareScreenTest() override { mavuShareTimings() = _saved; }

  // Not part of the set-up, because the QR flow has to work without an account; only the cases
  // that read the inbox call it.
  void signIn() {
    MavuSessionOperations session(services->api());
    mavuWait(session.signIn(QStringLiteral("demo"), QStringLiteral("mavu-demo")));
  }

  MavuShareScreenSeams seams() {
    MavuShareScreenSeams seams;
    // Agrees to every question and notes it as "title: text", so a case can check both the wording
    // and how often it was asked.
    seams.ask = [this](QString title, QString text, QString) -> QCoro::Task<bool> {
      questions << title + QStringLiteral(": ") + text;
      co_return true;
    };
    // Writes nothing to the disk: the bytes stay in `saves` for comparison, and the returned path
    // is the one the screen later hands to `open`.
    seams.saveFile = [this](QString title, QString name,
                            QByteArray bytes) -> QCoro::Task<std::optional<QString>> {
      saves << qMakePair(title + QStringLiteral(": ") + name, bytes);
      co_return dir.filePath(name);
    };
    seams.open = [this](const QString& path) {
      opened << path;
      return true;
    };
    return seams;
  }

  std::unique_ptr<MavuShareScreen> show() {
    auto screen = std::make_unique<MavuShareScreen>(services, seams());
    screen->resize(480, 900);
    screen->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    return screen;
  }

  // Runs the event loop until the condition holds, and returns false after 60 seconds.
  static bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 60000); }
  // Gives null when there is no such button yet, which a case can use to wait for a row to be
  // built.
  static QPushButton* button(QWidget& root, const char* name) {
    return root.findChild<QPushButton*>(QString::fromLatin1(name));
  }
  // Takes one picture per design and one right to left. Design and direction are put back at the
  // end because the callers go on clicking the same widget.
  static void save(QWidget& widget, const QString& name) {
    const QString folder = mavu::test::outputDir(QStringLiteral("share"));
    for (const auto& design : mavu::test::kDesigns) {
      MavuAppearance::instance().showForTesting(design.design);
      // Lets the new design reach the widget before it is grabbed.
      QApplication::processEvents();
      EXPECT_TRUE(widget.grab().save(QDir(folder).filePath(name + "_" + design.name + ".png")));
    }
    MavuAppearance::instance().resetForTesting();
    widget.setLayoutDirection(Qt::RightToLeft);
    QApplication::processEvents();
    EXPECT_TRUE(widget.grab().save(QDir(folder).filePath(name + "_rtl.png")));
    widget.setLayoutDirection(Qt::LeftToRight);
  }

  // Members are destroyed from the last to the first, so the services are released before the
  // gateway they talk to, and the folder goes after both.
  QTemporaryDir dir;
  MavuTestGateway gateway;
  std::shared_ptr<MavuServices> services;
  MavuShareTimings _saved;
  QStringList questions;
  QList<QPair<QString, QByteArray>> saves;
  QStringList opened;
};

TEST(ShareScreenTexts, SizesCountdownsAndNames) {
  // The unit is chosen by the byte count before rounding: 1048575 is one byte short of a megabyte,
  // so it stays in kilobytes and rounds to 1024.0. Sizes below 1024 are whole bytes without a
  // decimal.
  const std::pair<qint64, const char*> sizes[] = {
      {0, "0 Б"},
      {1023, "1023 Б"},
      {1024, "1.0 КБ"},
      {1536, "1.5 КБ"},
      {1048575, "1024.0 КБ"},
      {1048576, "1.0 МБ"},
      {26214400, "25.0 МБ"},
      {1153434, "1.1 МБ"},
  };
  for (const auto& [bytes, text] : sizes) {
    EXPECT_EQ(State::formatSize(bytes), QString::fromUtf8(text)) << bytes;
  }
  // Part of a second counts as a whole one: 299001 ms rounds up to 300 seconds and shows 5:00,
  // while 299000 shows 4:59. So 0:00 appears only when no time is left, and a negative rest is
  // shown as zero too.
  const std::pair<qint64, const char*> times[] = {
      {300000, "5:00"}, {299001, "5:00"}, {299000, "4:59"}, {9000, "0:09"},
      {1, "0:01"},      {0, "0:00"},      {-5000, "0:00"},
  };
  for (const auto& [ms, text] : times) {
    EXPECT_EQ(State::timeLeftText(std::chrono::milliseconds(ms)), QString::fromLatin1(text)) << ms;
  }
  // The name is found step by step: the program's own name for an empty entry, then the login,
  // then the real name, which wins over the login and is trimmed.
  MavuShareEntry entry;
  EXPECT_EQ(State::person(entry), QStringLiteral("MAVU"));
  entry.login = QStringLiteral("ivan");
  EXPECT_EQ(State::person(entry), QStringLiteral("ivan"));
  entry.firstName = QStringLiteral(" Иван ");
  EXPECT_EQ(State::person(entry), QStringLiteral("Иван"));
  entry.lastName = QStringLiteral("Петров");
  EXPECT_EQ(State::person(entry), QStringLiteral("Иван Петров"));
}

TEST_F(ShareScreenTest, AFileFromTheQrCodeIsApprovedAndSaved) {
  auto screen = show();
  save(*screen, QStringLiteral("qr_start"));
  QTest::mouseClick(button(*screen, "quickQr"), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return screen->state().receiving(); }));
  // What a phone reads from the screen is the receiver's code.
  const std::optional<QString> code = scan(*screen->qrCode());
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, screen->state().pairingCode());
  const std::optional<MavuSharePair> pair = MavuSharePair::parse(*code);
  ASSERT_TRUE(pair);
  // The side in pixels at which the scan above succeeded.
  EXPECT_EQ(screen->qrCode()->side(), 238);
  save(*screen, QStringLiteral("qr_code"));

  const QByteArray bytes = sample(40000);
  // Stays unanswered until the button is pressed, so the stage in between can be checked and
  // pictured.
  PhoneRequest asking(*pair, "/offer", offer(QStringLiteral("фото.jpg"), bytes.size()));
  ASSERT_TRUE(waitFor([&] { return screen->state().awaitingAnswer(); }));
  EXPECT_EQ(screen->state().localStage(), State::Stage::incoming);
  ASSERT_TRUE(button(*screen, "accept")->isVisible());
  save(*screen, QStringLiteral("qr_offer"));
  QTest::mouseClick(button(*screen, "accept"), Qt::LeftButton);
  // The answer to the phone comes only after the user's click, and the stage has moved on by the
  // time it arrives.
  EXPECT_EQ(asking.status(), 200);
  EXPECT_EQ(screen->state().localStage(), State::Stage::receiving);

  // The content travels in a second request, sealed with the same pair but for another path.
  PhoneRequest sending(*pair, "/file", bytes);
  EXPECT_EQ(sending.status(), 200);
  ASSERT_TRUE(waitFor([&] { return !screen->state().receiving(); }));
  ASSERT_EQ(saves.size(), 1);
  EXPECT_EQ(saves[0].first, QStringLiteral("Сохранить файл MavuShare: фото.jpg"));
  // Compared as a plain truth value, so a mismatch does not print 40000 bytes.
  EXPECT_TRUE(saves[0].second == bytes);
  EXPECT_EQ(screen->state().localStage(), State::Stage::saved);
  ASSERT_TRUE(button(*screen, "openFile")->isVisible());
  QTest::mouseClick(button(*screen, "openFile"), Qt::LeftButton);
  // The path is the one the saveFile seam returned, not one the screen made up.
  EXPECT_EQ(opened, QStringList{dir.filePath(QStringLiteral("фото.jpg"))});
  save(*screen, QStringLiteral("qr_saved"));
}

TEST_F(ShareScreenTest, ADeclinedOfferKeepsTheCodeAndAnOtherSizeIsRefusedUntold) {
  auto screen = show();
  screen->state().renewQr();
  ASSERT_TRUE(waitFor([&] { return screen->state().receiving(); }));
  const MavuSharePair pair = *MavuSharePair::parse(screen->state().pairingCode());
  PhoneRequest asking(pair, "/offer", offer(QStringLiteral("a.txt"), 10));
  ASSERT_TRUE(waitFor([&] { return screen->state().awaitingAnswer(); }));
  QTest::mouseClick(button(*screen, "decline"), Qt::LeftButton);
  // Declining answers the phone with 403 but ends neither the receiver nor its code, so the same
  // pair could be used for another offer.
  EXPECT_EQ(asking.status(), 403);
  EXPECT_EQ(screen->state().localStage(), State::Stage::declined);
  EXPECT_TRUE(screen->state().receiving());
  EXPECT_EQ(screen->state().pairingCode(), pair.encode());
  // Renewing while nothing is on its way gives a new key.
  screen->state().renewQr();
  // The code is compared as well, because not being busy is also true before the renewal has
  // begun.
  ASSERT_TRUE(waitFor(
      [&] { return !screen->state().busy() && screen->state().pairingCode() != pair.encode(); }));
}

TEST_F(ShareScreenTest, ANearbyRequestIsAcceptedThroughTheServiceAndSaved) {
  signIn();
  const QByteArray bytes = sample(3000);
  // A request from user 1003 to the signed-in 1001. Its filename holds a "?", while the phone
  // below offers the name with "_" in that place and is still taken as the sender of this request.
  mavuAddShareEntry(gateway, QJsonObject{{QStringLiteral("id"), QStringLiteral("n1")},
                                         {QStringLiteral("mode"), QStringLiteral("nearby")},
                                         {QStringLiteral("status"), QStringLiteral("pending")},
                                         {QStringLiteral("filename"), QStringLiteral("видео?.mp4")},
                                         {QStringLiteral("bytes"), bytes.size()},
                                         {QStringLiteral("sender"), 1003},
                                         {QStringLiteral("owner"), 1001}});
  QString pairing;
  // Catches the code that accepting sends through the gateway; the phone's side is then built from
  // it alone, without looking at the screen.
  mavuOnSharePairing(gateway, [&pairing](QString code, QJsonObject) { pairing = code; });
  auto screen = show();
  QTest::mouseClick(button(*screen, "mode1"), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return screen->state().nearbyRequests().size() == 1; }));
  // The state can know of the request before its row has been built, so the button gets a wait of
  // its own.
  ASSERT_TRUE(waitFor([&] { return button(*screen, "entryAction") != nullptr; }));
  save(*screen, QStringLiteral("nearby_inbox"));
  QTest::mouseClick(button(*screen, "entryAction"), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return screen->state().acceptedRequestId().has_value(); }));
  EXPECT_EQ(questions,
            QStringList{QStringLiteral("Прямое соединение: Принять файл от Иван Петров?")});
  ASSERT_FALSE(pairing.isEmpty());
  // The sender has to get the very code this screen listens with, or its offer could not be
  // opened.
  EXPECT_EQ(pairing, screen->state().pairingCode());
  const MavuSharePair pair = *MavuSharePair::parse(pairing);
  // Another size is refused without a question; the request's own is taken at once.
  EXPECT_EQ(PhoneRequest(pair, "/offer", offer(QStringLiteral("видео_.mp4"), 5)).status(), 403);
  EXPECT_EQ(
      PhoneRequest(pair, "/offer", offer(QStringLiteral("видео_.mp4"), bytes.size())).status(),
      200);
  // The user already agreed in the nearby list, so no second question may appear.
  EXPECT_FALSE(screen->state().awaitingAnswer());
  EXPECT_EQ(PhoneRequest(pair, "/file", bytes).status(), 200);
  ASSERT_TRUE(waitFor([&] { return !screen->state().receiving(); }));
  ASSERT_EQ(saves.size(), 1);
  EXPECT_EQ(saves[0].first, QStringLiteral("Сохранить файл MavuShare: видео_.mp4"));
  // The acceptance is used up by the saved file and does not cover a later offer.
  EXPECT_FALSE(screen->state().acceptedRequestId());
}

// The inbox refreshes on its own: a failed load is told, and a later refresh
// clears it and brings what arrived meanwhile.
TEST_F(ShareScreenTest, TheInboxRefreshesByItselfAfterAFailure) {
  using namespace std::chrono_literals;
  // Set before the screen is made, so that its refresh runs at this pace from the start.
  mavuShareTimings().inboxRefresh = 50ms;
  signIn();
  // Placed after signing in and before the screen appears, so the inbox meets the failure on its
  // first load.
  gateway.setFault(QStringLiteral("mavu/share"), MavuGatewayFault::httpStatus(500));
  auto screen = show();
  QTest::mouseClick(button(*screen, "mode2"), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return screen->state().inboxFailed(); }));
  // The demo data may hold files of its own, so the end is checked as one more than this count.
  const int before = int(screen->state().incomingFiles().size());
  gateway.clearFaults();
  mavuAddShareEntry(gateway, QJsonObject{{QStringLiteral("id"), QStringLiteral("r9")},
                                         {QStringLiteral("mode"), QStringLiteral("remote")},
                                         {QStringLiteral("is_self"), false},
                                         {QStringLiteral("status"), QStringLiteral("pending")},
                                         {QStringLiteral("filename"), QStringLiteral("позже.txt")},
                                         {QStringLiteral("bytes"), 12},
                                         {QStringLiteral("sender"), 1003},
                                         {QStringLiteral("owner"), 1001}});
  // Nothing is clicked from here on, so the new entry can come only through the screen's own
  // refresh.
  ASSERT_TRUE(waitFor([&] {
    const QList<MavuShareEntry> files = screen->state().incomingFiles();
    return std::any_of(files.begin(), files.end(), [](const MavuShareEntry& entry) {
      return entry.filename == QStringLiteral("позже.txt");
    });
  }));
  EXPECT_FALSE(screen->state().inboxFailed());
  EXPECT_EQ(screen->state().incomingFiles().size(), before + 1);
}

TEST_F(ShareScreenTest, TheScreenGoingWhileItWaitsLeavesNothingRunning) {
  // Gone while the user is asked about an offer.
  {
    auto screen = show();
    screen->state().renewQr();
    ASSERT_TRUE(waitFor([&] { return screen->state().receiving(); }));
    const MavuSharePair pair = *MavuSharePair::parse(screen->state().pairingCode());
    PhoneRequest asking(pair, "/offer", offer(QStringLiteral("a.txt"), 10));
    ASSERT_TRUE(waitFor([&] { return screen->state().awaitingAnswer(); }));
    // Destroys the screen while the offer still waits for its answer. The phone must not take that
    // for consent; a refusal and a dropped connection (status 0) both pass.
    screen.reset();
    EXPECT_NE(asking.status(), 200);
  }
  // Gone while the save dialog is open.
  {
    // The usual seams with two replaced: saving now hangs until the test starts the timer, which
    // stands for a dialog left open.
    MavuShareScreenSeams held = seams();
    auto release = std::make_shared<QTimer>();
    release->setSingleShot(true);
    held.saveFile = [release](QString, QString, QByteArray) -> QCoro::Task<std::optional<QString>> {
      co_await mavuSignalWithin(release.get(), &QTimer::timeout, -1ms);
      co_return std::nullopt;
    };
    held.ask = [](QString, QString, QString) -> QCoro::Task<bool> { co_return true; };
    auto screen = std::make_unique<MavuShareScreen>(services, held);
    screen->show();
    screen->state().renewQr();
    ASSERT_TRUE(waitFor([&] { return screen->state().receiving(); }));
    const MavuSharePair pair = *MavuSharePair::parse(screen->state().pairingCode());
    {
      // Scoped so that the phone's first connection is gone before the file is sent.
      PhoneRequest asking(pair, "/offer", offer(QStringLiteral("a.txt"), 10));
      ASSERT_TRUE(waitFor([&] { return screen->state().awaitingAnswer(); }));
      // Answers through the state instead of the button, as only the later saving matters here.
      screen->state().answerReceive(true);
      EXPECT_EQ(asking.status(), 200);
    }
    PhoneRequest sending(pair, "/file", sample(10));
    // Reached when all the bytes have arrived and the saveFile seam is waiting on the timer.
    ASSERT_TRUE(waitFor([&] { return screen->state().localStage() == State::Stage::saving; }));
    screen.reset();
    // The dialog's answer arrives only now, when the screen that asked for it no longer exists.
    // The timer fires on the next turn of the event loop, and the resumed code must not touch the
    // screen.
    release->start(0);
    // The file was never saved, so the phone must not be told that it was.
    EXPECT_NE(sending.status(), 200);
  }
}

TEST_F(ShareScreenTest, SignedOutTheSignInScreenOpensTheQrCodeOnly) {
  // No signIn() comes before this, so the services have no session.
  LoginScreen login(*services, [] {});
  login.resize(480, 900);
  login.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&login));
  QPushButton* share = login.shareButton();
  ASSERT_TRUE(share);
  EXPECT_EQ(share->text(), QStringLiteral("MavuShare без входа"));
  QTest::mouseClick(share, Qt::LeftButton);
  ASSERT_TRUE(login.sharePage());
  // The share page wraps the same screen the other cases test, so it is looked up inside the page.
  auto* screen = login.sharePage()->findChild<MavuShareScreen*>();
  ASSERT_TRUE(screen);
  EXPECT_FALSE(screen->state().signedIn());
  // The nearby mode works through the account's inbox, so its button is hidden while nobody is
  // signed in.
  EXPECT_FALSE(button(*screen, "mode1")->isVisible());
  save(login, QStringLiteral("sign_in_page"));
}

}  // namespace
