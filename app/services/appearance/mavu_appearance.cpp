/*
 * Holds the current design as an enum value with its id and moves it between the preferences, the
 * server and whoever listens to changed(). Synchronizing waits for the cached design first, then
 * lets the server's answer replace it; selecting shows the choice at once and takes it back if the
 * save fails. Both raise _generation before their request and compare it afterwards, so an
 * overtaken answer is dropped. While _saving is set, neither starts a request.
 */
#include "services/appearance/mavu_appearance.h"

#include <stdexcept>

#include "base/mavu_once_load.h"
#include "services/gateway/mavu_api.h"
#include "services/preferences/mavu_preferences.h"
#include "services/profile/mavu_profile_operations.h"

MavuAppearance& MavuAppearance::instance() {
  static MavuAppearance appearance;
  return appearance;
}

MavuAppearance::MavuAppearance() : _loading(new MavuOnceLoad(this)) {}

const QStringList& MavuAppearance::designs() {
  static const QStringList ids = {QStringLiteral("classic"), QStringLiteral("social_light"),
                                  QStringLiteral("social_dark"), QStringLiteral("brisola")};
  return ids;
}

std::optional<MavuDesign> MavuAppearance::designFromId(const QString& id) {
  // The position in the list is the enum's number: "social_dark" is at index 2, which is
  // SocialDark. The list and the enum must therefore keep the same order.
  const int index = designs().indexOf(id);
  if (index < 0) return std::nullopt;
  return static_cast<MavuDesign>(index);
}

QString MavuAppearance::idOf(MavuDesign design) { return designs().at(static_cast<int>(design)); }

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
  // An unknown or absent id leaves the current design as it is and emits nothing.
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

QCoro::Task<> MavuAppearance::synchronize(MavuApi& api) {
  QPointer<MavuAppearance> self(this);
  co_await load();
  if (!self || _saving || !api.isAuthenticated()) co_return;
  const int generation = ++_generation;
  try {
    MavuProfileOperations profile(api);
    auto pending = profile.interfaceDesign();
    const QString answer = co_await std::move(pending);
    // A select() begun during the wait has raised the generation, so its choice is not overwritten
    // by this older answer.
    if (!self || generation != _generation || _saving) co_return;
    const auto design = designFromId(answer);
    if (!design) throw std::runtime_error("unknown design");
    setDesign(*design);
    _error.reset();
    Q_EMIT changed();
    cache();
  } catch (...) {
    if (self && generation == _generation) {
      _error = kSyncFailed;
      Q_EMIT changed();
    }
  }
}

QCoro::Task<> MavuAppearance::select(MavuApi& api, QString design) {
  const auto wanted = designFromId(design);
  if (_saving || !wanted) co_return;
  QPointer<MavuAppearance> self(this);
  const MavuDesign previous = _design;
  const int generation = ++_generation;
  _saving = true;
  _error.reset();
  setDesign(*wanted);
  Q_EMIT changed();
  bool failed = false;
  try {
    MavuProfileOperations profile(api);
    auto pending = profile.updateInterfaceDesign(design);
    const QString stored = co_await std::move(pending);
    if (!self) co_return;
    if (generation == _generation) {
      // The server answers with the id it now holds; any other id than the one sent counts as a
      // failed save.
      if (stored != design) {
        failed = true;
      } else {
        cache();
      }
    }
  } catch (...) {
    if (!self) co_return;
    failed = generation == _generation;
  }
  // A sign-out meanwhile moved the generation on: the new design stays shown,
  // uncached, and no error is reported.
  if (failed && generation == _generation) {
    setDesign(previous);
    _error = kSaveFailed;
  }
  // Cleared even when the generation has moved on, since otherwise every later select() and
  // synchronize() would return early.
  _saving = false;
  Q_EMIT changed();
}
