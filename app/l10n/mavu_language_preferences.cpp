/*
 * Holds the chosen language in memory and keeps it in step with the preferences store. Both load()
 * and select() go through the one-time read, and changed() is emitted after _code has its new
 * value.
 */
#include "l10n/mavu_language_preferences.h"

#include <QtCore/QSettings>

#include "base/mavu_once_load.h"
#include "l10n/mavu_app_languages.h"
#include "services/preferences/mavu_preferences.h"

MavuLanguagePreferences& MavuLanguagePreferences::instance() {
  static MavuLanguagePreferences preferences;
  return preferences;
}

MavuLanguagePreferences::MavuLanguagePreferences() : _loading(new MavuOnceLoad(this)) {}

std::optional<QString> MavuLanguagePreferences::locale() const {
  if (_code == kSystem) return std::nullopt;
  return _code;
}

bool MavuLanguagePreferences::supports(const QString& code) {
  return code == kSystem || mavuAppLanguage(code) != nullptr;
}

QCoro::Task<> MavuLanguagePreferences::load() {
  return _loading->run([this]() { return restore(); });
}

QCoro::Task<> MavuLanguagePreferences::restore() {
  const QVariant stored = MavuPreferences::value(kPreferenceKey);
  if (stored.isValid() && stored.canConvert<QString>()) {
    const QString value = stored.toString();
    // An unsupported stored value is ignored and the current code stays.
    if (value != _code && supports(value)) {
      _code = value;
      Q_EMIT changed();
    }
  }
  co_return;
}

QCoro::Task<bool> MavuLanguagePreferences::select(QString code) {
  if (!supports(code) || _saving) co_return false;
  // Set before the first wait, so a second select() arriving meanwhile returns false.
  _saving = true;
  QPointer<MavuLanguagePreferences> self(this);
  // Waiting for the read first keeps it from overwriting the new choice later.
  co_await load();
  if (!self) co_return false;
  // Already in force: nothing is written.
  if (code == _code) {
    _saving = false;
    co_return true;
  }
  bool written = false;
  try {
    MavuPreferences::setValue(kPreferenceKey, code);
    MavuPreferences::flush();
    // Reading the value back confirms the write before _code changes.
    written = MavuPreferences::store().status() == QSettings::NoError &&
              MavuPreferences::value(kPreferenceKey).toString() == code;
  } catch (...) {
    written = false;
  }
  if (written) {
    _code = code;
    Q_EMIT changed();
  }
  _saving = false;
  co_return written;
}

void MavuLanguagePreferences::resetForTesting() {
  _code = QStringLiteral("ru");
  _saving = false;
  _loading->resetForTesting();
}
