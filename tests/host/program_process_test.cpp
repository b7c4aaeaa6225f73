// Starts mavu_app as a user would (off screen). A copy of the program beside a
// self-checking application library calls both channels from the application
// side and closes the window; the program in the build folder runs with the
// real application library.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include "support/test_paths.h"

namespace {

QProcessEnvironment programEnvironment(const QString& checkFolder) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  // No NetworkManager to reach: the hotspot must fail cleanly.
  env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
             QStringLiteral("unix:path=/nonexistent/mavu-system-bus"));
  if (!checkFolder.isEmpty()) {
    env.insert(QStringLiteral("MAVU_SELF_CHECK_FOLDER"), checkFolder);
  }
  return env;
}

QStringList lines(QProcess& process) {
  return QString::fromUtf8(process.readAllStandardOutput())
      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A copy of the program in `folder` with the stand-in library `variant` as its
// data/app.so ("absent": none); returns the program's path.
QString programWith(const QTemporaryDir& folder, const QString& variant) {
  const QString program = QDir(folder.path()).filePath(QStringLiteral("mavu_app"));
  EXPECT_TRUE(
      QFile::copy(QDir(mavu::test::programDir()).filePath(QStringLiteral("mavu_app")), program));
  EXPECT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("data")));
  if (variant != QLatin1String("absent")) {
    EXPECT_TRUE(QFile::copy(
        QDir(QStringLiteral(MAVU_TEST_APPS_DIR)).filePath(variant + QStringLiteral("/app.so")),
        QDir(folder.path()).filePath(QStringLiteral("data/app.so"))));
  }
  return program;
}

TEST(Program, RunsTheApplicationAnswersItsChannelsAndExitsCleanly) {
  QTemporaryDir folder;
  const QString program = programWith(folder, QStringLiteral("self_check"));
  const QString cache = QDir(folder.path()).filePath(QStringLiteral("Кэш"));
  ASSERT_TRUE(QDir().mkpath(cache));

  QProcess process;
  QProcessEnvironment env = programEnvironment(cache);
  const QString shot = QDir(mavu::test::outputDir(QStringLiteral("host")))
                           .filePath(QStringLiteral("program_window.png"));
  QFile::remove(shot);
  env.insert(QStringLiteral("MAVU_SELF_CHECK_SCREENSHOT"), shot);
  process.setProcessEnvironment(env);
  // The shell passes one argument that is not valid UTF-8.
  const QString longArgument(40000, QLatin1Char('x'));
  process.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" \"$(printf 'a\\377b')\""),
                 program, QStringLiteral("--плейлист"), longArgument});
  ASSERT_TRUE(process.waitForFinished(30000)) << "the program did not end";
  const QStringList out = lines(process);
  ASSERT_FALSE(out.isEmpty()) << process.readAllStandardError().toStdString();

  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
  EXPECT_EQ(out.value(0).toStdString(), "window \"mavu_app\" 10 10 1280 720 visible=1");
  EXPECT_EQ(QImage(shot).size(), QSize(1280, 720));
  EXPECT_EQ(out.value(1).toStdString(), "args 3");
  EXPECT_EQ(out.value(2), QStringLiteral("arg ") +
                              QString::fromLatin1(QStringLiteral("--плейлист").toUtf8().toHex()));
  EXPECT_EQ(out.value(3),
            QStringLiteral("arg ") + QString::fromLatin1(QByteArray(32767, 'x').toHex()));
  EXPECT_EQ(out.value(4), QStringLiteral("arg "));
  ASSERT_TRUE(
      out.value(5).startsWith(QStringLiteral("call mavu/device_storage space success {\"free\":")))
      << out.value(5).toStdString();
  EXPECT_TRUE(out.value(5).contains(QStringLiteral(",\"total\":")));
  const QStringList rest = out.mid(6);
  EXPECT_EQ(rest.join(QLatin1Char('\n')).toStdString(),
            (QStringList{
                 QStringLiteral("call mavu/device_storage space success null"),
                 QStringLiteral("call mavu/device_storage Space not-implemented"),
                 QStringLiteral("call mavu/share_network hotspotStatus success 2"),
                 QStringLiteral("call mavu/share_network hotspot error SHARE_HOTSPOT"),
                 QStringLiteral("call mavu/share_network hotspotStatus success 2"),
                 QStringLiteral("call mavu/share_network stopHotspot success null"),
                 QStringLiteral("call mavu/share_network hotspotStatus success 2"),
                 QStringLiteral("call mavu/share_network portal not-implemented"),
                 QStringLiteral("done"),
             })
                .join(QLatin1Char('\n'))
                .toStdString());
}

class ProgramWithoutApplication : public ::testing::TestWithParam<const char*> {};

// The program copied into a folder whose data/app.so is missing or broken.
TEST_P(ProgramWithoutApplication, ExitsWithCodeOneAndNoWindow) {
  QTemporaryDir folder;
  const QString program = programWith(folder, QString::fromLatin1(GetParam()));
  QProcess process;
  process.setProcessEnvironment(programEnvironment(folder.path()));
  process.start(program, {});
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 1);
  EXPECT_TRUE(lines(process).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Libraries, ProgramWithoutApplication,
                         ::testing::Values("absent", "missing_entry", "null", "throws"));

// The real application library in the build folder, started with a throw-away
// home (the sign-in screen: no session).
class RealProgram : public ::testing::Test {
 protected:
  // Started with the test's session bus, or with none (`withoutSessionBus`).
  void start(bool withoutSessionBus = false) {
    const QString program = QDir(mavu::test::programDir()).filePath(QStringLiteral("mavu_app"));
    ASSERT_TRUE(
        QFile::exists(QDir(mavu::test::programDir()).filePath(QStringLiteral("data/app.so"))));
    QProcessEnvironment env = programEnvironment(QString());
    // Whatever the application stores goes to a throw-away home.
    env.insert(QStringLiteral("HOME"), _home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), _home.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), _home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), _home.path() + QStringLiteral("/cache"));
    if (withoutSessionBus) {
      env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                 QStringLiteral("unix:path=/nonexistent/mavu-session-bus"));
    }
    _process.setProcessEnvironment(env);
    _process.start(program, {});
    ASSERT_TRUE(_process.waitForStarted(5000));
  }

  void TearDown() override {
    _process.kill();
    _process.waitForFinished(5000);
  }

  // Keeps running for a while (its start and first screen) rather than ending.
  void expectRunning() {
    EXPECT_FALSE(_process.waitForFinished(1500))
        << "ended early with code " << _process.exitCode() << ": "
        << _process.readAllStandardError().toStdString();
  }

  QByteArray mappedFiles() {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(_process.processId()));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
  }

  QTemporaryDir _home;
  QProcess _process;
};

// The real application library loads (all its symbols resolve), starts and
// keeps running until it is told to stop.
TEST_F(RealProgram, StartsWithItsRealApplicationLibrary) {
  start();
  expectRunning();
}

// The libraries of features the sign-in screen does not use are opened with
// their first use, never linked: none is mapped while the screen shows. The
// program gets no session bus, so no keyring shared with other suites hands it
// a stored session (whose home screen would use them).
TEST_F(RealProgram, MapsNoLibraryOpenedOnFirstUse) {
  start(/*withoutSessionBus=*/true);
  expectRunning();
  const QByteArray maps = mappedFiles();
  ASSERT_TRUE(maps.contains("/data/app.so")) << "the application library is not mapped";
  for (const char* library : {"libgstreamer-1.0.so", "libgstwebrtc-1.0.so", "libgstsdp-1.0.so",
                              "libgstapp-1.0.so", "libgstvideo-1.0.so", "libssl.so", "libcrypto.so",
                              "libcurl.so", "libmpv.so", "libespeak-ng.so"}) {
    EXPECT_FALSE(maps.contains(library)) << library << " is mapped at the start";
  }
}

}  // namespace
