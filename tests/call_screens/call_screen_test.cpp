// The call page over a live engine, the incoming-call check with its dialog,
// between two demo people on the local gateway.
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include "call_fixture.h"
#include "screens/calls/mavu_call_screen.h"
#include "screens/calls/mavu_incoming_call_dialog.h"
#include "screens/calls/mavu_incoming_calls.h"
#include "services/people/mavu_people_operations.h"
#include "support/test_designs.h"
#include "support/test_paths.h"
#include "widgets/common/mavu_page_stack.h"

namespace {

// The page in each of the four designs (its own dark palette stays).
void saveShot(QWidget& widget, const QString& name) {
  // A shot named video_ringing becomes <folder>/video_ringing_<design>.png, one for each design.
  // The three-argument arg() fills all places in one pass, so a percent sign in the folder's path
  // is left alone.
  const QString folder = mavu::test::outputDir(QStringLiteral("call_screens"));
  for (const auto& design : mavu::test::kDesigns) {
    MavuAppearance::instance().showForTesting(design.design);
    const QImage shot = widget.grab().toImage();
    EXPECT_FALSE(shot.isNull());
    shot.save(QStringLiteral("%1/%2_%3.png").arg(folder, name, QLatin1String(design.name)));
  }
  // The appearance is one shared instance, so without this reset later tests would be drawn in the
  // last design of the loop.
  MavuAppearance::instance().resetForTesting();
}

// Reads what the page displays rather than the engine's own status, so a wait on it also covers
// the page's update. The page must already have its callStatus label.
QString statusText(QWidget& page) {
  return page.findChild<QLabel*>(QStringLiteral("callStatus"))->text();
}

class CallScreenFixture : public CallFixture {
 protected:
  // A call from Анна started by the operations alone, with `offer` as its SDP.
  QString ringFromDemo(bool video, const QString& offer = QStringLiteral("v=0")) {
    // No engine or media runs on the caller's side, so mavuOpenCallScreens() and the pipeline
    // count stay free of it. The short default offer is enough while nobody answers; a test that
    // answers has to pass a real one.
    MavuPeopleOperations operations(*demo);
    return mavuWait(operations.startCall(
        QString::number(kIvan), video ? QStringLiteral("video") : QStringLiteral("audio"), offer));
  }

  void SetUp() override {
    CallFixture::SetUp();
    // The incoming-call check opens its page by itself, so a test cannot hand that page its
    // sources and limits as open() does. They are set through these shared references instead,
    // before any check runs.
    mavuRtcMediaSources() = testMediaSources();
    mavuCallTimings() = timings();
  }
};

TEST_F(CallScreenFixture, VideoCallPageShowsEveryState) {
  // Built directly rather than through open(), so the engine is neither started here nor recorded
  // for TearDown. Both are left to the page that receives it.
  MavuCallScreenState* engine = new MavuCallScreenState(
      MavuPeopleOperations(*demo),
      {QStringLiteral("Иван Петров"), QString::number(kIvan), std::nullopt, true, std::nullopt},
      timings(), testMediaSources());
  auto page = std::make_unique<MavuCallScreen>(engine);
  page->resize(420, 760);
  page->show();
  EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("callTitle"))->text(),
            QStringLiteral("Видеозвонок Mavu"));
  const QString id = ringingCall();
  ASSERT_TRUE(waitFor([&] { return statusText(*page).startsWith(QStringLiteral("Ожидание")); }));
  saveShot(*page, QStringLiteral("video_ringing"));

  MavuCallScreenState* callee = answer(id, true);
  // More than three frames means at least four pictures have arrived, so the connected shot is
  // taken with the other side's video already flowing and not just after the link came up.
  ASSERT_TRUE(waitFor([&] {
    return engine->connected() && callee->connected() && engine->remoteRenderer().frameCount() > 3;
  }));
  // Only the start of the text is compared, because the clock goes on counting while the test
  // waits.
  ASSERT_TRUE(
      waitFor([&] { return statusText(*page).startsWith(QStringLiteral("На связи · 00:")); }));
  auto* mic = page->findChild<QAbstractButton*>(QStringLiteral("callMic"));
  auto* camera = page->findChild<QAbstractButton*>(QStringLiteral("callCamera"));
  ASSERT_TRUE(mic && camera);
  EXPECT_TRUE(mic->isEnabled());
  EXPECT_TRUE(camera->isEnabled());
  saveShot(*page, QStringLiteral("video_connected"));
  // The click has to take effect at once: the engine's flag and the hidden preview are checked
  // without a wait in between.
  camera->click();
  EXPECT_TRUE(engine->cameraOff());
  EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("callPreview"))->isVisible());
  EXPECT_TRUE(page->diagnosticsText().contains(QStringLiteral("Ответ собеседника: получен")));

  // "Завершить" twice: one end request, the page asks to close once.
  QSignalSpy closing(page.get(), &MavuCallScreen::closeRequested);
  // The button may be clicked again because closeRequested only asks: the test still owns the
  // page, and nothing deletes it before page.reset(). The signal is counted straight away, while
  // the end request needs time to reach the gateway and is waited for.
  auto* end = page->findChild<QAbstractButton*>(QStringLiteral("callEnd"));
  end->click();
  end->click();
  EXPECT_EQ(closing.count(), 1);
  EXPECT_TRUE(waitFor([&] { return callCount(QStringLiteral("mavu/calls/end")) == 1; }));
  ASSERT_TRUE(waitFor([&] { return callee->closed(); }));
  page.reset();
}

// Without a camera the video page shows the camera off and disabled, no
// preview, and the other side's picture once connected.
TEST_F(CallScreenFixture, AVideoCallWithoutACameraShowsTheCameraOff) {
  // Only the video source is replaced. The microphone still opens, which is why its button is
  // expected to be enabled while the camera's is not.
  MavuRtcMediaSources noCamera = testMediaSources();
  noCamera.videoSource = missingCamera();
  MavuCallScreenState* engine = new MavuCallScreenState(
      MavuPeopleOperations(*demo),
      {QStringLiteral("Иван Петров"), QString::number(kIvan), std::nullopt, true, std::nullopt},
      timings(), noCamera);
  auto page = std::make_unique<MavuCallScreen>(engine);
  page->resize(420, 760);
  page->show();
  const QString id = ringingCall();
  MavuCallScreenState* callee = answer(id, true);
  // The frames counted here come from the callee, so they show that a side with no picture to send
  // can still receive one.
  ASSERT_TRUE(waitFor([&] {
    return engine->connected() && callee->connected() && engine->remoteRenderer().frameCount() > 3;
  }));
  ASSERT_TRUE(waitFor([&] { return statusText(*page).startsWith(QStringLiteral("На связи")); }));
  auto* mic = page->findChild<QAbstractButton*>(QStringLiteral("callMic"));
  auto* camera = page->findChild<QAbstractButton*>(QStringLiteral("callCamera"));
  ASSERT_TRUE(mic && camera);
  EXPECT_TRUE(mic->isEnabled());
  EXPECT_FALSE(camera->isEnabled());
  EXPECT_TRUE(engine->cameraOff());
  EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("callPreview"))->isVisible());
  EXPECT_TRUE(page->diagnosticsText().contains(QStringLiteral("Микрофон: дорожка открыта")));
  saveShot(*page, QStringLiteral("video_without_camera"));
  page.reset();
}

TEST_F(CallScreenFixture, AudioPageOffersRetryAfterNoAnswer) {
  // Nobody answers in this test, so the call can only run out. The gateway's ring time of 1 and
  // the 100 ms answerWait, set in a copy of the limits, keep that short.
  model().callRingSeconds = 1;
  MavuCallTimings limits = timings();
  limits.answerWait = std::chrono::milliseconds(100);
  MavuCallScreenState* engine = new MavuCallScreenState(
      MavuPeopleOperations(*demo),
      {QStringLiteral("Иван Петров"), QString::number(kIvan), std::nullopt, false, std::nullopt},
      limits, testMediaSources());
  auto page = std::make_unique<MavuCallScreen>(engine);
  page->resize(420, 440);
  page->show();
  EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("callTitle"))->text(),
            QStringLiteral("Аудиозвонок Mavu"));
  // An audio page has no camera button at all, unlike a video page without a camera, which keeps
  // the button but disables it.
  EXPECT_EQ(page->findChild<QAbstractButton*>(QStringLiteral("callCamera")), nullptr);
  ASSERT_TRUE(waitFor([&] { return engine->failed(); }));
  // The engine's failure, the label and the buttons are waited for one after another, so the test
  // does not depend on the page redrawing in the same step as the engine fails.
  ASSERT_TRUE(
      waitFor([&] { return statusText(*page) == QStringLiteral("Собеседник не ответил."); }));
  ASSERT_TRUE(waitFor(
      [&] { return page->findChild<QAbstractButton*>(QStringLiteral("callRetry")) != nullptr; }));
  EXPECT_NE(page->findChild<QAbstractButton*>(QStringLiteral("callClose")), nullptr);
  saveShot(*page, QStringLiteral("audio_no_answer"));
  // The spy is attached before the click because the signal may be emitted while click() is still
  // running.
  QSignalSpy retrying(page.get(), &MavuCallScreen::retryRequested);
  auto* retry = page->findChild<QAbstractButton*>(QStringLiteral("callRetry"));
  ASSERT_TRUE(retry->isEnabled());
  retry->click();
  EXPECT_TRUE(engine->retrying() || retrying.count() == 1) << engine->status().toStdString();
  // QSignalSpy::wait() waits for a further emission, so the count is looked at first. If the
  // signal came during the click, waiting for another would last until the timeout.
  EXPECT_TRUE(retrying.count() == 1 || retrying.wait(kCallWait));
  page.reset();
}

// The check asks only its source: a scripted one that fails, then rings.
TEST(IncomingCallSource, AFailingRequestIsSilentAndTheNextCheckRings) {
  auto* root = new QWidget;
  MavuPageStack stack(root);
  stack.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
  int requests = 0;
  QStringList declined;
  bool fail = true;
  MavuIncomingCallSource source;
  // These lambdas are coroutines that use the test's locals by reference, so requests, fail and
  // declined must outlive every check. The exception is thrown inside the coroutine, so it reaches
  // whoever awaits the task, as a failed network request would.
  source.pending = [&]() -> QCoro::Task<std::optional<MavuIncomingCall>> {
    ++requests;
    if (fail) throw std::runtime_error("offline");
    MavuIncomingCall call;
    call.callId = QString(32, QLatin1Char('b'));
    call.expiresIn = 30;
    co_return call;
  };
  source.canAnswer = [](QString) -> QCoro::Task<bool> { co_return true; };
  source.decline = [&](QString id) -> QCoro::Task<void> {
    declined.append(id);
    co_return;
  };
  MavuIncomingCalls& checks = MavuIncomingCalls::of(source, stack);
  // The failure shows up as a plain false with no dialog, the same result as when nobody is
  // calling.
  EXPECT_FALSE(mavuWait(checks.check()));
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  fail = false;
  // The task is kept instead of awaited, because it ends only after the dialog is dealt with, and
  // the click that does so comes further down.
  auto checking = checks.check();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return qobject_cast<MavuIncomingCallDialog*>(QApplication::activeModalWidget()) != nullptr;
      },
      kCallWait));
  auto* dialog = qobject_cast<MavuIncomingCallDialog*>(QApplication::activeModalWidget());
  EXPECT_EQ(dialog->ringSeconds(), 30);
  dialog->findChild<QAbstractButton*>(QStringLiteral("incomingDecline"))->click();
  // True means a call was presented, not that it was accepted: this one has just been declined.
  // The request count is now 2, one for the failed check and one for this.
  EXPECT_TRUE(mavuWait(std::move(checking)));
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(declined, QStringList{QString(32, QLatin1Char('b'))});
}

// The home's check: one request for overlapping checks, one dialog; a
// decline sends accept false; the answer opens the call page.
TEST_F(CallScreenFixture, IncomingCheckShowsOneDialogAndDeclines) {
  auto* root = new QWidget;
  MavuPageStack stack(root);
  stack.resize(480, 800);
  stack.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
  MavuIncomingCalls& checks = MavuIncomingCalls::of(MavuPeopleOperations(*ivan), stack);
  // The checks object belongs to the stack: a second request with a new operations value returns
  // the same one. That shared object is what lets overlapping checks find each other.
  EXPECT_EQ(&MavuIncomingCalls::of(MavuPeopleOperations(*ivan), stack), &checks);

  // Nothing waiting: false, and invites may be offered.
  EXPECT_FALSE(mavuWait(checks.check()));
  EXPECT_TRUE(checks.mayPresentInvite());

  const QString id = ringFromDemo(true);
  // The empty check above has already asked the gateway, so the count is compared with this
  // starting value and not with zero.
  const qsizetype before = callCount(QStringLiteral("mavu/calls/pending"));
  // Neither task is awaited yet, so the second starts while the first is in progress. It joins
  // that one: a single request goes out, and one click on decline later finishes both with true.
  auto first = checks.check();
  auto second = checks.check();
  ASSERT_TRUE(waitFor([&] {
    return qobject_cast<MavuIncomingCallDialog*>(QApplication::activeModalWidget()) != nullptr;
  }));
  EXPECT_EQ(callCount(QStringLiteral("mavu/calls/pending")), before + 1);
  EXPECT_EQ(checks.incomingCallId(), id);
  // An invite must not cover a ringing call, so it is refused for as long as the dialog is up.
  EXPECT_FALSE(checks.mayPresentInvite());
  // While the dialog is up: the same id answers true, another false, no request.
  EXPECT_TRUE(mavuWait(checks.check(id)));
  EXPECT_FALSE(mavuWait(checks.check(QString(32, QLatin1Char('a')))));
  EXPECT_EQ(callCount(QStringLiteral("mavu/calls/pending")), before + 1);

  auto* dialog = qobject_cast<MavuIncomingCallDialog*>(QApplication::activeModalWidget());
  EXPECT_EQ(dialog->title(), QStringLiteral("Входящий видеозвонок"));
  EXPECT_EQ(dialog->ringSeconds(), 60);
  saveShot(*dialog, QStringLiteral("incoming_dialog"));
  dialog->findChild<QAbstractButton*>(QStringLiteral("incomingDecline"))->click();
  EXPECT_TRUE(mavuWait(std::move(first)));
  EXPECT_TRUE(mavuWait(std::move(second)));
  EXPECT_EQ(model().calls.value(id).status, QStringLiteral("declined"));
  EXPECT_FALSE(gateway.callsTo(QStringLiteral("mavu/calls/respond"))
                   .last()
                   .body.value(QLatin1String("accept"))
                   .toBool());
  EXPECT_FALSE(checks.incomingCallId().has_value());
}

TEST_F(CallScreenFixture, IncomingDialogClosesWhenTheCallStopsRinging) {
  auto* root = new QWidget;
  MavuPageStack stack(root);
  stack.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
  MavuIncomingCalls& checks = MavuIncomingCalls::of(MavuPeopleOperations(*ivan), stack);
  const QString id = ringFromDemo(false);
  auto checking = checks.check(id);
  ASSERT_TRUE(waitFor([&] { return QApplication::activeModalWidget() != nullptr; }));
  // The caller gives up: the next status check closes the dialog, nothing is sent.
  MavuPeopleOperations operations(*demo);
  // Ended through Анна's client while Иван's dialog is open, so the dialog can learn of it only by
  // asking the gateway.
  mavuWait(operations.endCall(id));
  EXPECT_TRUE(mavuWait(std::move(checking)));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // A dialog that closes by itself must not count as a decline. The gateway is new for each test,
  // so zero covers the whole run.
  EXPECT_EQ(callCount(QStringLiteral("mavu/calls/respond")), 0);
}

TEST_F(CallScreenFixture, AnsweringOpensTheCallPage) {
  auto* root = new QWidget;
  MavuPageStack stack(root);
  stack.resize(480, 800);
  stack.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
  MavuIncomingCalls& checks = MavuIncomingCalls::of(MavuPeopleOperations(*ivan), stack);
  // The caller's side is a bare peer connection with a real offer.
  MavuRtcConfiguration loopback;
  loopback.localAddress = QStringLiteral("127.0.0.1");
  // With a bare peer as the caller, the only call page in the process is the one the answer opens,
  // so mavuOpenCallScreens() can be expected to be exactly 1.
  MavuRtcPeer caller(loopback);
  MavuLocalStream stream(testMediaSources(), false);
  // The stream is added before the offer is created, so that the offer describes its media. The
  // page has to build its answer from this text.
  caller.addStream(stream);
  const MavuSessionDescription offer = mavuWait(caller.createOffer());
  mavuWait(caller.setLocalDescription(offer));
  const QString id = ringFromDemo(false, offer.sdp);
  auto checking = checks.check();
  ASSERT_TRUE(waitFor([&] { return QApplication::activeModalWidget() != nullptr; }));
  QApplication::activeModalWidget()
      ->findChild<QAbstractButton*>(QStringLiteral("incomingAnswer"))
      ->click();
  ASSERT_TRUE(waitFor([&] { return qobject_cast<MavuCallScreen*>(stack.top()) != nullptr; }));
  auto* page = qobject_cast<MavuCallScreen*>(stack.top());
  EXPECT_EQ(mavuOpenCallScreens(), 1);
  EXPECT_EQ(page->state().callId(), id);
  ASSERT_TRUE(waitFor([&] { return model().calls.value(id).status == QLatin1String("active"); }));
  EXPECT_TRUE(gateway.callsTo(QStringLiteral("mavu/calls/respond"))
                  .last()
                  .body.value(QLatin1String("accept"))
                  .toBool());
  // While a call page is open the check asks nothing.
  const qsizetype asked = callCount(QStringLiteral("mavu/calls/pending"));
  EXPECT_FALSE(mavuWait(checks.check()));
  EXPECT_EQ(callCount(QStringLiteral("mavu/calls/pending")), asked);
  page->findChild<QAbstractButton*>(QStringLiteral("callEnd"))->click();
  EXPECT_TRUE(mavuWait(std::move(checking)));
  EXPECT_TRUE(waitFor([&] { return model().calls.value(id).status == QLatin1String("ended"); }));
  // The peer is not in the fixture's list, so TearDown does not dispose it, yet its pipeline would
  // count in the check for live ones.
  caller.close();
}

}  // namespace

// A check still waiting when the home's page stack goes (sign-out) ends with
// it: while its request is held, and while its dialog rings.
TEST_F(CallScreenFixture, AWaitingCheckEndsWhenItsStackGoes) {
  // Lets a check run on while the test deletes the stack, which waiting for it directly would not
  // allow. The optional tells a check that has not finished (empty) from one that ended with
  // false. The result is held by reference, so it must outlive the watching task.
  const auto watch = [](QCoro::Task<bool> task, std::optional<bool>& result) -> QCoro::Task<void> {
    result = co_await std::move(task);
  };
  for (const bool ringing : {false, true}) {
    SCOPED_TRACE(ringing ? "dialog ringing" : "request held");
    auto* stack = new MavuPageStack(new QWidget);
    stack->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(stack));
    MavuIncomingCalls& checks = MavuIncomingCalls::of(MavuPeopleOperations(*ivan), *stack);
    const QString id = ringFromDemo(false);
    // The fault and the test share the gate, so it stays valid for release() below. In the ringing
    // pass no fault is set and the request is answered normally.
    auto gate = std::make_shared<MavuGatewayGate>();
    if (!ringing)
      gateway.setFault(QStringLiteral("mavu/calls/pending"), MavuGatewayFault::held(gate));
    const qsizetype before = callCount(QStringLiteral("mavu/calls/pending"));
    std::optional<bool> result;
    auto watching = watch(checks.check(), result);
    if (ringing) {
      ASSERT_TRUE(waitFor([&] { return QApplication::activeModalWidget() != nullptr; }));
    } else {
      // Waits until the gateway has received the request, so the stack is deleted while the reply
      // is held and not before anything was asked.
      ASSERT_TRUE(
          waitFor([&] { return callCount(QStringLiteral("mavu/calls/pending")) > before; }));
    }
    // The stack is on the heap so it can go in the middle of a check. The checks reference came
    // from this stack and is not used past this point.
    delete stack;
    EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
    // The expected result equals the loop variable: false for the held request, where no call was
    // presented yet, and true for the dialog, which had already shown one.
    EXPECT_EQ(result, ringing);
    // Released only after the result is in, which shows the check ended without its reply. The
    // fault is then cleared so that the next pass gets an answer, and the call is ended so that
    // Иван is not still being rung when the next one starts.
    gate->release();
    gateway.setFault(QStringLiteral("mavu/calls/pending"), {});
    mavuWait(MavuPeopleOperations(*demo).endCall(id));
  }
}
