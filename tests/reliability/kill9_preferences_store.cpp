/*
 * Stores twenty texts derived from the generation number and then the number itself, and reads
 * them back in the opposite order: the number first, then the texts it calls for. A number beside
 * texts of another generation therefore shows as damage. Access goes through static functions of
 * MavuPreferences, so the constructor has to point them at the campaign's file before write() or
 * read() is called.
 */
#include "kill9_preferences_store.h"

#include <QFileInfo>

#include <stdexcept>

#include "kill9_environment.h"
#include "kill9_generation.h"
#include "services/preferences/mavu_preferences.h"

namespace {

const QString kGenerationKey = QStringLiteral("mavu_kill9_generation_v1");

QString valueKey(int value) { return QStringLiteral("mavu_kill9_value_%1_v1").arg(value); }

}  // namespace

Kill9PreferencesStore::Kill9PreferencesStore(Kill9Environment& environment)
    : _file(environment.preferencesFile()) {
  // This sets the file for the whole process, not for this object alone.
  MavuPreferences::useFileForTesting(_file);
}

QCoro::Task<void> Kill9PreferencesStore::write(int generation) {
  for (int value = 0; value < kValues; ++value) {
    MavuPreferences::setValue(valueKey(value), kill9RowText(generation, value));
  }
  // Only this last write reports failure; throwing keeps the caller from counting a generation
  // that did not land.
  if (!MavuPreferences::setValueChecked(kGenerationKey, generation)) {
    throw std::runtime_error("the preferences file did not keep the generation");
  }
  co_return;
}

QCoro::Task<Kill9Reading> Kill9PreferencesStore::read() {
  Kill9Check check;
  // The store may make the file empty at its start: only one with text in it
  // must hold a generation.
  const bool written = QFileInfo(_file).size() > 0;
  std::optional<QVariant> stored;
  try {
    stored = MavuPreferences::checkedValue(kGenerationKey);
  } catch (const std::exception& error) {
    check.expect(false, QString::fromUtf8(error.what()));
    co_return check.reading(std::nullopt);
  }
  if (!stored) {
    check.expect(!written, QStringLiteral("the preferences file holds text but no generation"));
    co_return check.reading(std::nullopt);
  }
  bool number = false;
  const int generation = stored->toInt(&number);
  if (!check.expect(number && generation > 0,
                    QStringLiteral("the generation reads ") + stored->toString())) {
    co_return check.reading(std::nullopt);
  }
  // Texts are read unchecked, since a missing one fails the comparison anyway.
  for (int value = 0; value < kValues && !check.failed(); ++value) {
    check.expect(
        MavuPreferences::value(valueKey(value)).toString() == kill9RowText(generation, value),
        QStringLiteral("value %1 of generation %2 reads %3")
            .arg(value)
            .arg(generation)
            .arg(MavuPreferences::value(valueKey(value)).toString().left(40)));
  }
  co_return check.reading(generation);
}
