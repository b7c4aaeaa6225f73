/*
 * Loads small test applications through ViewController and checks what the program gets back: an
 * engine and a view, or an error text and neither of them. A loaded application is watched only
 * through properties of its root widget, and work that happens in the event loop is awaited with a
 * time limit. Frame tests ask for a redraw and then follow the engine's frame count and its
 * next-frame callback. The last test covers the plugin registry on its own, without an
 * application.
 */
#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include "engine/app_entry.h"
#include "engine/method_channel.h"
#include "engine/view_controller.h"

using namespace mavu::engine;

namespace {

EngineProject project(const char* variant, std::vector<std::string> arguments = {}) {
  EngineProject p(QDir(QStringLiteral(MAVU_TEST_APPS_DIR)).filePath(QLatin1String(variant)));
  p.setEntryArguments(std::move(arguments));
  return p;
}

// Finds the root by the object name that the test application gives it. Needs a successful load,
// since view() is null after a failure.
QWidget* root(ViewController& controller) {
  return controller.view()->findChild<QWidget*>(QStringLiteral("test-root"));
}

// The default folder "data" is relative and is resolved against the directory of the executable,
// not the current working directory.
TEST(EngineProject, ResolvesItsFoldersAgainstTheProgram) {
  EngineProject p;
  EXPECT_EQ(p.dataFolder(), QStringLiteral("data"));
  EXPECT_EQ(p.resolvedDataFolder(),
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data")));
  EXPECT_EQ(p.applicationLibrary(), p.resolvedDataFolder() + QStringLiteral("/app.so"));
  EXPECT_EQ(p.assetsFolder(), p.resolvedDataFolder() + QStringLiteral("/assets"));
}

struct Failure {
  const char* variant;
  const char* reason;
};

class ViewControllerFailure : public ::testing::TestWithParam<Failure> {};

// A root that is null and an entry point that throws are reported with the same reason, so an
// exception must not escape the constructor.
TEST_P(ViewControllerFailure, HasNeitherEngineNorView) {
  ViewController controller(100, 100, project(GetParam().variant));
  EXPECT_EQ(controller.engine(), nullptr);
  EXPECT_EQ(controller.view(), nullptr);
  EXPECT_TRUE(controller.error().contains(QLatin1String(GetParam().reason)))
      << qPrintable(controller.error());
  controller.forceRedraw();  // harmless without a view
}

INSTANTIATE_TEST_SUITE_P(Libraries, ViewControllerFailure,
                         ::testing::Values(Failure{"absent", "cannot load"},
                                           Failure{"missing_entry", "no entry point"},
                                           Failure{"null", "no root widget"},
                                           Failure{"throws", "no root widget"}),
                         [](const auto& info) { return std::string(info.param.variant); });

TEST(ViewController, HandsArgumentsAndMessengerToTheApplication) {
  // The list ends with an empty argument, which must arrive as an element of its own and not be
  // dropped.
  ViewController controller(320, 200, project("ok", {"--local-video", "Тест", ""}));
  ASSERT_NE(controller.engine(), nullptr) << qPrintable(controller.error());
  QWidget* app = root(controller);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->property("arguments").toStringList(),
            (QStringList{QStringLiteral("--local-video"), QStringLiteral("Тест"), QString()}));
  EXPECT_EQ(controller.view()->size(), QSize(320, 200));

  // The application called before the program's handler existed; the queued
  // delivery finds it anyway.
  MethodChannel echo(controller.engine()->messenger(), "test/echo");
  echo.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    result->success(EncodableValue(call.method + " " + call.arguments.get<std::string>()));
  });
  // The property is invalid until the application's callback stores a reply, so validity marks the
  // end of the full round trip.
  EXPECT_TRUE(QTest::qWaitFor([&] { return app->property("reply").isValid(); }, 2000));
  EXPECT_EQ(app->property("reply").toString(), QStringLiteral("ping from app"));
}

TEST(ViewController, PaintsTheFirstFrameOffScreenWhileHidden) {
  ViewController controller(200, 120, project("ok"));
  ASSERT_NE(controller.engine(), nullptr);
  int calls = 0;
  // Set before the redraw is requested, so the first frame cannot slip past the callback.
  controller.engine()->setNextFrameCallback([&] { ++calls; });
  EXPECT_EQ(controller.engine()->framesPainted(), 0);
  controller.forceRedraw();
  EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 2000));
  // The frame was painted although the view was never shown.
  EXPECT_FALSE(controller.view()->isVisible());
  EXPECT_GE(root(controller)->property("paints").toInt(), 1);
  EXPECT_EQ(root(controller)->size(), QSize(200, 120));

  // The callback is for one frame only.
  controller.forceRedraw();
  // Waits until a second frame has really been painted; otherwise the count below would hold
  // simply because nothing had happened yet.
  EXPECT_TRUE(QTest::qWaitFor([&] { return controller.engine()->framesPainted() >= 2; }, 2000));
  EXPECT_EQ(calls, 1);
}

TEST(ViewController, ARootHoldingItsFramesRevealsNothingUntilItLetsGo) {
  ViewController controller(200, 120, project("ok"));
  ASSERT_NE(controller.engine(), nullptr);
  // Set before any frame is requested, so the hold covers the very first one.
  root(controller)->setProperty(kHoldFramesProperty, true);
  int calls = 0;
  controller.engine()->setNextFrameCallback([&] { ++calls; });
  controller.forceRedraw();
  // The root does paint while it holds its frames, so the zero below means that the callback was
  // withheld, not that painting had yet to start.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return root(controller)->property("paints").toInt() >= 1; }, 2000));
  EXPECT_EQ(calls, 0);
  // Letting go is enough: the callback follows without another forceRedraw().
  root(controller)->setProperty(kHoldFramesProperty, false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 2000));
}

TEST(ViewController, ReloadingFontsRepaintsTheApplication) {
  ViewController controller(200, 120, project("ok"));
  ASSERT_NE(controller.engine(), nullptr);
  controller.view()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.view()));
  (void)QTest::qWaitFor([&] { return controller.engine()->framesPainted() > 0; }, 1000);
  // Taken after the window is exposed and has had time for its first frame, so a later rise points
  // to the font reload.
  const int before = root(controller)->property("paints").toInt();
  controller.engine()->reloadSystemFonts();
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return root(controller)->property("paints").toInt() > before; }, 2000));
}

TEST(PluginRegistry, KeepsRegistrationOrderAndThePlugins) {
  QueuedBinaryMessenger messenger;
  // Static because the member functions of a local struct cannot use an ordinary local variable of
  // the enclosing function.
  static int alive = 0;
  struct Counted : Plugin {
    Counted() { ++alive; }
    ~Counted() override { --alive; }
  };
  {
    PluginRegistry registry(&messenger, nullptr);
    registry.registrarForPlugin("first")->addPlugin(std::make_unique<Counted>());
    PluginRegistrar* second = registry.registrarForPlugin("second");
    EXPECT_EQ(second->messenger(), &messenger);
    second->addPlugin(std::make_unique<Counted>());
    EXPECT_EQ(registry.registeredPlugins(), (std::vector<std::string>{"first", "second"}));
    // The registry keeps the plugins alive; the test holds no pointer to them.
    EXPECT_EQ(alive, 2);
  }
  // Destroying the registry has destroyed both plugins, which were handed over as unique_ptr.
  EXPECT_EQ(alive, 0);
}

}  // namespace
