// The screen-saver inhibition against a stand-in of the session's
// org.freedesktop.ScreenSaver on the suite's own session bus.
#include <QDBusConnection>
#include <QTest>

#include <gtest/gtest.h>

#include "services/cinema/mavu_keep_awake.h"

namespace {

// Plays the session's screen saver on the bus and logs each call, so the test can switch
// MavuKeepAwake on and off and compare the order of calls and the cookies that come back.
class ScreenSaver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

 public:
  QStringList calls;
  // Raised before it is returned, so the cookies are 42, 43 and 44.
  uint next = 41;

 public Q_SLOTS:
  uint Inhibit(const QString& application, const QString& reason) {
    calls << QStringLiteral("inhibit ") + reason;
    Q_UNUSED(application);
    return ++next;
  }
  void UnInhibit(uint cookie) { calls << QStringLiteral("release ") + QString::number(cookie); }
};

// Keeps the event loop running while it waits, up to 20 seconds; D-Bus answers are delivered
// there, and a plain sleep would hold them up.
bool until(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 20000); }

TEST(KeepAwake, InhibitsWhilePlayingAndGivesTheCookieBack) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) GTEST_SKIP() << "no session bus";
  ScreenSaver saver;
  ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver,
                                 QDBusConnection::ExportAllSlots));
  // The name comes after the object, so whoever sees the name also finds the path.
  ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));

  {
    MavuKeepAwake awake(QStringLiteral("Просмотр фильма"));
    awake.setAwake(true);
    ASSERT_TRUE(until([&] { return awake.cookie().has_value(); }));
    EXPECT_EQ(*awake.cookie(), 42u);
    awake.setAwake(false);
    ASSERT_TRUE(until([&] { return saver.calls.size() == 2; }));
    EXPECT_EQ(saver.calls, (QStringList{"inhibit Просмотр фильма", "release 42"}));
    // Asked and given back before the answer: the late cookie goes back too.
    awake.setAwake(true);
    awake.setAwake(false);
    ASSERT_TRUE(until([&] { return saver.calls.size() == 4; }));
    EXPECT_EQ(saver.calls.last(), QStringLiteral("release 43"));
    EXPECT_FALSE(awake.cookie().has_value());
    awake.setAwake(true);
    // Cookie 44 must have arrived before the block ends, so that the destructor has something to
    // release.
    ASSERT_TRUE(until([&] { return awake.cookie().has_value(); }));
  }
  // Going away releases what it holds.
  ASSERT_TRUE(until([&] { return saver.calls.size() == 6; }));
  EXPECT_EQ(saver.calls.last(), QStringLiteral("release 44"));
  // The session bus connection is shared by the process and outlives this test, so the name and
  // path are given back.
  bus.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
  bus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
}

}  // namespace

#include "keep_awake_test.moc"
