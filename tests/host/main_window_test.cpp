/*
 * Opens the main window on small test application libraries and checks showing, plug-ins,
 * channels, fonts and closing. makeWindow() gives the window an unreachable bus and an empty
 * plug-in list, and openMain() then opens it with a fixed title, position and size. The first
 * frame, channel answers and font reloads come only through the event loop, so tests run it before
 * looking at those results.
 */
#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "engine/method_channel.h"
#include "engine/view_controller.h"
#include "host/channels/device_storage_channel.h"
#include "host/main_window.h"

using namespace mavu::engine;

namespace {

// The variant names a folder under MAVU_TEST_APPS_DIR and so selects the library to load. One
// entry argument is not ASCII, to show that the text survives the trip.
EngineProject project(const char* variant) {
  EngineProject p(QDir(QStringLiteral(MAVU_TEST_APPS_DIR)).filePath(QLatin1String(variant)));
  p.setEntryArguments({"--one", "два"});
  return p;
}

// Nothing listens there: the hotspot fails fast instead of reaching a real
// NetworkManager.
QDBusConnection noBus() {
  return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/mavu-test-bus"),
                                       QStringLiteral("none"));
}

// The bus and plug-in list must be set before the window opens, so tests that need other plug-ins
// replace the list between this call and openMain().
std::unique_ptr<MainWindow> makeWindow(const char* variant) {
  auto window = std::make_unique<MainWindow>(project(variant));
  window->setNetworkBus(noBus());
  window->setPlatformPlugins({});
  return window;
}

bool openMain(MainWindow& window) {
  return window.open(QStringLiteral("mavu_app"), QPoint(10, 10), QSize(1280, 720));
}

TEST(MainWindow, OpensHiddenAndShowsWithTheFirstFrame) {
  auto window = makeWindow("ok");
  ASSERT_TRUE(openMain(*window));
  // A successful open must not show the window; it becomes visible later, from the event loop,
  // once a frame has been painted.
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("mavu_app"));
  EXPECT_EQ(window->geometry(), QRect(10, 10, 1280, 720));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, 3000));
  Engine* engine = window->viewController()->engine();
  EXPECT_GE(engine->framesPainted(), 1);
  // The application's root fills the whole window.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  // Looked up by object name, which the test library gives its root widget. The root also carries
  // the arguments it received as a property, so the test can read them back.
  QWidget* root = window->findChild<QWidget*>(QStringLiteral("test-root"));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->size(), QSize(1280, 720));
  EXPECT_EQ(root->property("arguments").toStringList(),
            (QStringList{QStringLiteral("--one"), QStringLiteral("два")}));
}

class MainWindowWithoutApplication : public ::testing::TestWithParam<const char*> {};

TEST_P(MainWindowWithoutApplication, FailsToOpenAndNeverShows) {
  auto window = makeWindow(GetParam());
  // The parameter selects a library that cannot provide an application, and open() has to report
  // that by returning false.
  EXPECT_FALSE(openMain(*window));
  // Whatever a failed open queued has run by now.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(window->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Libraries, MainWindowWithoutApplication,
                         ::testing::Values("absent", "missing_entry", "null", "throws"));

TEST(MainWindow, RegistersPlugInsInOrderAndGoesOnPastFailures) {
  auto window = makeWindow("ok");
  // Replaces the empty list from makeWindow(). Returning false and throwing are the two ways a
  // plug-in can fail, and a good one follows to show that registration goes on.
  window->setPlatformPlugins({
      {"first", [](PluginRegistrar*) { return true; }},
      {"refuses", [](PluginRegistrar*) { return false; }},
      {"throws", [](PluginRegistrar*) -> bool { throw std::runtime_error("library missing"); }},
      {"last", [](PluginRegistrar*) { return true; }},
  });
  ASSERT_TRUE(openMain(*window));
  // This list holds each plug-in that was tried, failed ones included; failedPlugins() tells which
  // of them did not succeed.
  EXPECT_EQ(window->viewController()->engine()->plugins().registeredPlugins(),
            (std::vector<std::string>{"first", "refuses", "throws", "last"}));
  EXPECT_EQ(window->failedPlugins(), (std::vector<std::string>{"refuses", "throws"}));
}

TEST(MainWindow, RegistersEveryPlatformPlugInInOrder) {
  // Built without makeWindow(), which would empty the plug-in list that this test is about.
  auto window = std::make_unique<MainWindow>(project("ok"));
  window->setNetworkBus(noBus());
  ASSERT_TRUE(openMain(*window));
  // Names and order are both compared, so adding, removing or moving a platform plug-in means
  // changing this list too.
  EXPECT_EQ(window->viewController()->engine()->plugins().registeredPlugins(),
            (std::vector<std::string>{"firebase_core", "secure_storage", "text_to_speech", "webrtc",
                                      "video_libraries", "video_playback", "audio_recording",
                                      "sharing", "speech_to_text", "url_launcher"}));
  EXPECT_TRUE(window->failedPlugins().empty());
}

TEST(MainWindow, AnswersTheChannelsOnItsEngine) {
  auto window = makeWindow("ok");
  ASSERT_TRUE(openMain(*window));
  // Channels made on the engine's own messenger play the application's part, so the calls reach
  // the handlers the window installed.
  BinaryMessenger* messenger = window->viewController()->engine()->messenger();
  MethodChannel storage(messenger, kDeviceStorageChannel);
  MethodChannel share(messenger, "mavu/share_network");
  std::optional<MethodResponse> space;
  std::optional<MethodResponse> status;
  storage.invokeMethod("space", EncodableValue("/"), [&](const MethodResponse& r) { space = r; });
  share.invokeMethod("hotspotStatus", {}, [&](const MethodResponse& r) { status = r; });
  // The two calls are independent and may be answered in either order, so the wait is for both.
  ASSERT_TRUE(QTest::qWaitFor([&] { return space && status; }, 5000));
  EXPECT_TRUE(space->value().is<EncodableMap>());
  EXPECT_EQ(*status, MethodResponse::success(int32_t{2}));
}

TEST(MainWindow, ReloadsFontsWhenTheSystemFontsChange) {
  auto window = makeWindow("ok");
  ASSERT_TRUE(openMain(*window));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, 3000));
  QEvent change(QEvent::ApplicationFontChange);
  // sendEvent delivers directly, without returning to the event loop, so both changes arrive
  // before a queued reload can run.
  QCoreApplication::sendEvent(qApp, &change);
  QCoreApplication::sendEvent(qApp, &change);  // a burst reloads once
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->fontReloads() == 1; }, 2000));
  // A later change reloads again: had the burst left a second reload queued,
  // it would have run first.
  QCoreApplication::sendEvent(qApp, &change);
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->fontReloads() >= 2; }, 2000));
  EXPECT_EQ(window->fontReloads(), 2);
}

TEST(MainWindow, ClosingEndsTheEventLoopWithCodeZeroAndReleasesTheEngine) {
  auto window = makeWindow("ok");
  ASSERT_TRUE(openMain(*window));
  window->setQuitWhenClosed(true);
  // Runs once exec() has started. The window may not have had its first frame yet, so it is
  // revealed first and the close acts on a visible window.
  QTimer::singleShot(0, window.get(), [&] {
    if (!window->isVisible()) {
      window->reveal();
    }
    window->close();
  });
  // Ends a loop that closing failed to stop; the code 7 then fails the comparison with 0 instead
  // of letting the test hang.
  QTimer::singleShot(5000, [] { QCoreApplication::exit(7); });
  EXPECT_EQ(QApplication::exec(), 0);
  // Lets work still queued after the loop ended run before the engine is expected to be gone.
  QCoreApplication::processEvents();
  EXPECT_EQ(window->viewController(), nullptr);
  EXPECT_FALSE(window->isVisible());
}

}  // namespace
