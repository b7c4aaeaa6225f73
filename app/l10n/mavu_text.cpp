/*
 * Loads tables of translations from JSON resources and looks up Russian texts in them. Each table
 * reads its resource on the first query, through ensureLoaded(), and does not change afterwards.
 * mavuText() canonicalizes the language code, asks the table and falls back to the Russian text,
 * so a missing table, language or entry still gives something to show.
 */
#include "l10n/mavu_text.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include "l10n/mavu_app_languages.h"
#include "l10n/mavu_localizations.h"

// Resources of a static library are registered only when asked for.
static void mavuInitTextResources() {
  // The shared tables each call this under their own once flag; this flag keeps the registration
  // to a single run among them.
  static std::once_flag once;
  std::call_once(once, [] { Q_INIT_RESOURCE(mavu_l10n_tables); });
}

MavuTextTable::MavuTextTable(QString resourcePath, void (*initResources)())
    : _resourcePath(std::move(resourcePath)), _initResources(initResources) {}

// Fills the mutable members from const methods; call_once makes other threads wait until the load
// is over. A failed load also counts as done: it warns once, is not retried, and later lookups
// find nothing.
void MavuTextTable::ensureLoaded() const {
  std::call_once(_once, [this] {
    // Has to come before the open, since an unregistered resource path does not exist for QFile.
    if (_initResources) _initResources();
    QFile file(_resourcePath);
    if (!file.open(QIODevice::ReadOnly)) {
      qWarning("Text table %s is missing", qPrintable(_resourcePath));
      return;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
      qWarning("Text table %s is not valid JSON", qPrintable(_resourcePath));
      return;
    }
    const QJsonObject root = document.object();
    for (const QJsonValue& key : root.value(QLatin1String("keys")).toArray()) {
      _keys << key.toString();
    }
    const QJsonObject translations = root.value(QLatin1String("translations")).toObject();
    for (auto language = translations.begin(); language != translations.end(); ++language) {
      QHash<QString, QString> map;
      const QJsonObject entries = language.value().toObject();
      for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        // Values that are not strings are left out, so their lookup falls back to Russian instead
        // of showing a blank.
        if (entry.value().isString()) map.insert(entry.key(), entry.value().toString());
      }
      _maps.insert(language.key(), std::move(map));
    }
    // Reached by any JSON object, even one without "keys" or "translations": such a table is valid
    // but empty.
    _valid = true;
  });
}

// The code must match a map's key exactly; mavuText() canonicalizes it beforehand. The returned
// pointer leads into _maps and holds as long as the table lives, because nothing is written after
// the load.
const QString* MavuTextTable::find(const QString& languageCode, const QString& russian) const {
  ensureLoaded();
  const auto language = _maps.constFind(languageCode);
  if (language == _maps.constEnd()) return nullptr;
  const auto entry = language->constFind(russian);
  return entry == language->constEnd() ? nullptr : &entry.value();
}

const QStringList& MavuTextTable::keys() const {
  ensureLoaded();
  return _keys;
}

QStringList MavuTextTable::languages() const {
  ensureLoaded();
  return _maps.keys();
}

QHash<QString, QString> MavuTextTable::translations(const QString& languageCode) const {
  ensureLoaded();
  return _maps.value(languageCode);
}

bool MavuTextTable::isValid() const {
  ensureLoaded();
  return _valid;
}

QString mavuText(const QString& russian, const MavuTextTable& table, const QString& languageCode) {
  const QString* text = table.find(mavuCanonicalLanguageCode(languageCode), russian);
  return text ? *text : russian;
}

QString mavuText(const QString& russian, const MavuTextTable& table) {
  // The language is read at each call, so a text fetched before a switch stays in the old language
  // until its screen asks again.
  return mavuText(russian, table, MavuLocalizations::current().code());
}

const MavuTextTable& mavuNavigationTable() {
  static const MavuTextTable table(QStringLiteral(":/mavu/l10n/navigation.json"),
                                   mavuInitTextResources);
  return table;
}

const MavuTextTable& mavuBrowseTable() {
  static const MavuTextTable table(QStringLiteral(":/mavu/l10n/browse.json"),
                                   mavuInitTextResources);
  return table;
}

const MavuTextTable& mavuInboxTable() {
  static const MavuTextTable table(QStringLiteral(":/mavu/l10n/inbox.json"), mavuInitTextResources);
  return table;
}

QString mavuNavigationText(const QString& russian) {
  return mavuText(russian, mavuNavigationTable());
}
QString mavuBrowseText(const QString& russian) { return mavuText(russian, mavuBrowseTable()); }
QString mavuInboxText(const QString& russian) { return mavuText(russian, mavuInboxTable()); }
