/*
 * Awaits the profile operations to read or write the account's template, then passes the returned
 * id to one shared object. That object is created on first use and emits a signal on publishing a
 * different value.
 */
#include "services/appearance/mavu_profile_template.h"

#include "services/profile/mavu_profile_operations.h"

MavuProfileTemplate& MavuProfileTemplate::instance() {
  static MavuProfileTemplate* shared = new MavuProfileTemplate;
  return *shared;
}

QCoro::Task<QString> MavuProfileTemplate::load(MavuApi& api) {
  return load(MavuProfileOperations(api));
}

QCoro::Task<QString> MavuProfileTemplate::load(MavuProfileOperations operations) {
  auto pending = operations.profileTemplate();
  const QString id = co_await std::move(pending);
  instance().publish(id);
  co_return id;
}

QCoro::Task<QString> MavuProfileTemplate::save(MavuApi& api, QString id) {
  MavuProfileOperations operations(api);
  auto pending = operations.updateProfileTemplate(std::move(id));
  const QString echoed = co_await std::move(pending);
  instance().publish(echoed);
  co_return echoed;
}

void MavuProfileTemplate::publish(const QString& id) {
  // Loading "classic" over "classic" stops here, so listeners are not woken for nothing.
  if (_selected == id) return;
  _selected = id;
  Q_EMIT changed();
}

void MavuProfileTemplate::resetForTesting() { _selected = QStringLiteral("classic"); }
