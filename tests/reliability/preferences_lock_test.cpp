// What a killed writer leaves beside the preferences file.
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "services/preferences/mavu_preferences.h"

// Killed between creating a lock and writing its owner, a writer leaves an
// empty lock; QSettings would wait for it to age 30 s on the next start's
// first write. Both its locks: the file's and the one that guards removing
// a stale lock of the file.
TEST(PreferencesAfterAKill, OwnerlessLocksAreDroppedAtTheStart) {
  for (const char* suffix : {".lock", ".lock.rmlock"}) {
    SCOPED_TRACE(suffix);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("mavu_preferences.ini"));
    const QString lock = file + QLatin1String(suffix);
    {
      QFile empty(lock);
      ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    MavuPreferences::useFileForTesting(file);
    EXPECT_FALSE(QFile::exists(lock));
    EXPECT_TRUE(MavuPreferences::setValueChecked(QStringLiteral("mavu_kill9_lock_v1"), 7));
    EXPECT_EQ(MavuPreferences::checkedValue(QStringLiteral("mavu_kill9_lock_v1"))->toInt(), 7);
  }
}

// A lock naming a live owner is not taken away (this process: its writes
// are its own to finish).
TEST(PreferencesAfterAKill, ALockWithAnOwnerStays) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString file = folder.filePath(QStringLiteral("mavu_preferences.ini"));
  QLockFile held(file + QStringLiteral(".lock"));
  ASSERT_TRUE(held.tryLock(0));
  MavuPreferences::useFileForTesting(file);
  EXPECT_TRUE(QFile::exists(file + QStringLiteral(".lock")));
  held.unlock();
  EXPECT_TRUE(MavuPreferences::setValueChecked(QStringLiteral("mavu_kill9_lock_v1"), 8));
}
