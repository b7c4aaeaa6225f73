#include "services/preferences/mavu_preferences.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLockFile>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>

#include <memory>
#include <stdexcept>

#include "base/mavu_private_files.h"

namespace {

std::unique_ptr<QSettings>& slot() {
  static std::unique_ptr<QSettings> settings;
  return settings;
}

// A program killed between creating the file's lock and writing its owner
// into it leaves an empty lock, which QSettings takes for a live writer's
// until it is 30 s old: the next start's first write would hold the UI thread
// that long. The same goes for the lock that guards the removal of a stale
// one. A lock that names no owner is nobody's; one that names a program no
// longer running QSettings clears itself.
void dropOwnerlessLocks(const QString& path) {
  for (const QString& lockPath :
       {path + QStringLiteral(".lock"), path + QStringLiteral(".lock.rmlock")}) {
    if (!QFile::exists(lockPath)) continue;
    qint64 pid = 0;
    QString host;
    QString application;
    if (!QLockFile(lockPath).getLockInfo(&pid, &host, &application)) QFile::remove(lockPath);
  }
}

QString defaultPath() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  return QDir(dir).filePath(QStringLiteral("mavu_preferences.ini"));
}

// The file holds drafts in clear: its folder and the file are the user's
// alone. Made empty and private before the first write, as the settings
// writer keeps the mode of the file it replaces; one written earlier with
// the default mode is tightened.
std::unique_ptr<QSettings> openStore(const QString& path) {
  mavuMakePrivateFolder(QFileInfo(path).absolutePath());
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) file.close();
  mavuMakePrivateFile(path);
  dropOwnerlessLocks(path);
  return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

}  // namespace

QSettings& MavuPreferences::store() {
  auto& settings = slot();
  if (!settings) {
    settings = openStore(defaultPath());
  }
  return *settings;
}

QVariant MavuPreferences::value(const QString& key, const QVariant& fallback) {
  return store().value(key, fallback);
}

bool MavuPreferences::contains(const QString& key) { return store().contains(key); }

void MavuPreferences::setValue(const QString& key, const QVariant& value) {
  store().setValue(key, value);
}

void MavuPreferences::remove(const QString& key) { store().remove(key); }

std::optional<QVariant> MavuPreferences::checkedValue(const QString& key) {
  QSettings& settings = store();
  if (settings.status() != QSettings::NoError)
    throw std::runtime_error("The preferences file cannot be read");
  if (!settings.contains(key)) return std::nullopt;
  return settings.value(key);
}

bool MavuPreferences::removeChecked(const QString& key) {
  QSettings& settings = store();
  const std::optional<QVariant> before =
      settings.contains(key) ? std::optional<QVariant>(settings.value(key)) : std::nullopt;
  settings.remove(key);
  settings.sync();
  bool gone = settings.status() == QSettings::NoError;
  if (gone) {
    const QSettings file(settings.fileName(), settings.format());
    gone = file.status() == QSettings::NoError && !file.contains(key);
  }
  if (!gone && before) settings.setValue(key, *before);
  return gone;
}

bool MavuPreferences::setValueChecked(const QString& key, const QVariant& value) {
  QSettings& settings = store();
  const std::optional<QVariant> before =
      settings.contains(key) ? std::optional<QVariant>(settings.value(key)) : std::nullopt;
  settings.setValue(key, value);
  settings.sync();
  // Read back from the file itself: the store's memory keeps the value even
  // when the file never got it.
  bool kept = settings.status() == QSettings::NoError;
  if (kept) {
    const QSettings file(settings.fileName(), settings.format());
    kept = file.status() == QSettings::NoError && file.value(key).toString() == value.toString();
  }
  // A value that did not reach the file does not live on in memory either.
  if (!kept) {
    if (before) {
      settings.setValue(key, *before);
    } else {
      settings.remove(key);
    }
  }
  return kept;
}

void MavuPreferences::flush() { store().sync(); }

void MavuPreferences::useFileForTesting(const QString& path) { slot() = openStore(path); }
