// Starts mavu_app as a user would (off screen) with its real application
// library, which checks both channels from the application side and closes
// the window.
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
    env.insert(QStringLiteral("MAVU_PLACEHOLDER_SELF_CHECK"), checkFolder);
  }
  return env;
}

QStringList lines(QProcess& process) {
  return QString::fromUtf8(process.readAllStandardOutput())
      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(Program, RunsTheApplicationAnswersItsChannelsAndExitsCleanly) {
  const QString program = QDir(mavu::test::programDir()).filePath(QStringLiteral("mavu_app"));
  ASSERT_TRUE(QFile::exists(program));
  QTemporaryDir folder;
  const QString cache = QDir(folder.path()).filePath(QStringLiteral("Кэш"));
  ASSERT_TRUE(QDir().mkpath(cache));

  QProcess process;
  QProcessEnvironment env = programEnvironment(cache);
  const QString shot = QDir(mavu::test::outputDir(QStringLiteral("host")))
                           .filePath(QStringLiteral("program_window.png"));
  QFile::remove(shot);
  env.insert(QStringLiteral("MAVU_PLACEHOLDER_SCREENSHOT"), shot);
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
  const QString program = QDir(folder.path()).filePath(QStringLiteral("mavu_app"));
  ASSERT_TRUE(
      QFile::copy(QDir(mavu::test::programDir()).filePath(QStringLiteral("mavu_app")), program));
  ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("data")));
  const QString variant = QString::fromLatin1(GetParam());
  if (variant != QLatin1String("absent")) {
    ASSERT_TRUE(QFile::copy(
        QDir(QStringLiteral(MAVU_TEST_APPS_DIR)).filePath(variant + QStringLiteral("/app.so")),
        QDir(folder.path()).filePath(QStringLiteral("data/app.so"))));
  }
  QProcess process;
  process.setProcessEnvironment(programEnvironment(folder.path()));
  process.start(program, {});
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 1);
  EXPECT_TRUE(lines(process).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Libraries, ProgramWithoutApplication,
                         ::testing::Values("absent", "missing_entry", "null"));

}  // namespace
