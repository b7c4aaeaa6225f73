// Saving own files under a free name: the names tried, nothing overwritten,
// and a writer killed mid-write leaving no file that looks saved.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>

#include "gateway/mavu_test_wait.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/share/mavu_share_own_file.h"

namespace {

QByteArray contentOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(ShareOwnFile, TakesTheFirstFreeNameAndOverwritesNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    QString name;
    QStringList names;  // the names used by four saves in a row
  };
  const Case cases[] = {
      {QStringLiteral("отчёт.pdf"),
       {QStringLiteral("отчёт.pdf"), QStringLiteral("отчёт (1).pdf"),
        QStringLiteral("отчёт (2).pdf"), QStringLiteral("отчёт (3).pdf")}},
      {QStringLiteral("archive.tar.gz"),
       {QStringLiteral("archive.tar.gz"), QStringLiteral("archive.tar (1).gz"),
        QStringLiteral("archive.tar (2).gz"), QStringLiteral("archive.tar (3).gz")}},
      {QStringLiteral(".profile"),
       {QStringLiteral(".profile"), QStringLiteral(".profile (1)"), QStringLiteral(".profile (2)"),
        QStringLiteral(".profile (3)")}},
      {QStringLiteral("README"),
       {QStringLiteral("README"), QStringLiteral("README (1)"), QStringLiteral("README (2)"),
        QStringLiteral("README (3)")}},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 4; ++i) {
      const QByteArray bytes = c.name.toUtf8() + QByteArray::number(i);
      const QString used = mavuWait(mavuShareWriteOwnFile(dir.path(), c.name, bytes));
      EXPECT_EQ(used, c.names[i]) << c.name.toStdString();
      EXPECT_EQ(contentOf(dir.filePath(used)), bytes);
    }
    // The first save is still as it was.
    EXPECT_EQ(contentOf(dir.filePath(c.names[0])), c.name.toUtf8() + "0");
  }
  // Nothing else is left in the folder, no temporary among it.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 16);
}

TEST(ShareOwnFile, FailsAfterAHundredTakenNamesAndForAMissingFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (int n = 0; n < 100; ++n) {
    QFile taken(
        dir.filePath(n == 0 ? QStringLiteral("a.txt") : QStringLiteral("a (%1).txt").arg(n)));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  }
  try {
    mavuWait(mavuShareWriteOwnFile(dir.path(), QStringLiteral("a.txt"), "x"));
    ADD_FAILURE() << "a hundred taken names passed";
  } catch (const MavuStateError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Не удалось подобрать свободное имя файла"));
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 100);
  EXPECT_THROW(mavuWait(mavuShareWriteOwnFile(dir.filePath(QStringLiteral("gone")),
                                              QStringLiteral("a.txt"), "x")),
               MavuStateError);
}

TEST(ShareOwnFile, AWriterKilledMidWriteLeavesNoFileThatLooksSaved) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  constexpr qint64 kSize = qint64(192) << 20;
  for (int round = 0; round < 3; ++round) {
    QProcess writer;
    writer.start(QStringLiteral(MAVU_SHARE_WRITE_CHILD),
                 {dir.path(), QStringLiteral("big.bin"), QString::number(kSize)});
    ASSERT_TRUE(writer.waitForStarted());
    // The child says when it starts writing; the kill comes right after.
    ASSERT_TRUE(writer.waitForReadyRead(60000));
    ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
    ASSERT_TRUE(writer.waitForFinished(60000));
  }
  for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden)) {
    // Whatever carries a name is whole.
    EXPECT_EQ(QFileInfo(dir.filePath(name)).size(), kSize) << name.toStdString();
  }
}

}  // namespace
