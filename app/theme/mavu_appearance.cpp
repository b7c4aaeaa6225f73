/*
 * Holds the current design as an enum value and as a text id, and moves it to and from the
 * preferences. load() runs readCache() through _loading; a known stored id becomes the design and
 * changed() is emitted, while cache() writes the current id back.
 */
#include "theme/mavu_appearance.h"

#include "l10n/mavu_once_load.h"
#include "services/preferences/mavu_preferences.h"

MavuAppearance& MavuAppearance::instance() {
  static MavuAppearance appearance;
  return appearance;
}

MavuAppearance::MavuAppearance() : _loading(new MavuOnceLoad(this)) {}

// The order must match the MavuDesign values, because both conversions use the position:
// "social_dark" is at index 2, so it becomes the value 2.
const QStringList& MavuAppearance::designs() {
  static const QStringList ids = {QStringLiteral("classic"), QStringLiteral("social_light"),
                                  QStringLiteral("social_dark"), QStringLiteral("brisola")};
  return ids;
}

std::optional<MavuDesign> MavuAppearance::designFromId(const QString& id) {
  const int index = designs().indexOf(id);
  if (index < 0) return std::nullopt;
  return static_cast<MavuDesign>(index);
}

QString MavuAppearance::idOf(MavuDesign design) { return designs().at(static_cast<int>(design)); }

// Sets value and id together so they cannot disagree; emitting changed() is left to the caller.
void MavuAppearance::setDesign(MavuDesign design) {
  _design = design;
  _designId = idOf(design);
}

QCoro::Task<> MavuAppearance::load() {
  return _loading->run([this]() { return readCache(); });
}

QCoro::Task<> MavuAppearance::readCache() {
  const int generation = _generation;
  const QString stored = MavuPreferences::value(kPreferenceKey).toString();
  // An empty or unknown id gives no design, so the current one stays.
  const auto design = designFromId(stored);
  if (generation == _generation && design) {
    setDesign(*design);
    Q_EMIT changed();
  }
  co_return;
}

void MavuAppearance::cache() { MavuPreferences::setValue(kPreferenceKey, _designId); }

int MavuAppearance::cancelSynchronization() { return ++_generation; }

void MavuAppearance::showForTesting(MavuDesign design) {
  setDesign(design);
  Q_EMIT changed();
}

void MavuAppearance::resetForTesting() {
  setDesign(MavuDesign::Classic);
  _saving = false;
  _error.reset();
  _generation = 0;
  _loading->resetForTesting();
}
