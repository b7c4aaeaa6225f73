#include "services/preferences/mavu_preferences.h"

#include <QtCore/QDir>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>

#include <memory>
#include <stdexcept>

namespace {

std::unique_ptr<QSettings>& slot() {
  static std::unique_ptr<QSettings> settings;
  return settings;
}

QString defaultPath() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  QDir().mkpath(dir);
  return QDir(dir).filePath(QStringLiteral("mavu_preferences.ini"));
}

}  // namespace

QSettings& MavuPreferences::store() {
  auto& settings = slot();
  if (!settings) {
    settings = std::make_unique<QSettings>(defaultPath(), QSettings::IniFormat);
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

void MavuPreferences::useFileForTesting(const QString& path) {
  slot() = std::make_unique<QSettings>(path, QSettings::IniFormat);
}
