/*
 * Keeps the pet's progress as JSON text under one preferences key. Saves form a chain shared by
 * the whole process: each waits for the one before it, and load() waits for the last one pending
 * when it is called. A record that cannot be read gives a fresh pet, while a failed save throws.
 */
#include "services/tour/mavu_pet_store.h"

#include <QtCore/QJsonDocument>

#include <memory>
#include <stdexcept>

#include "services/preferences/mavu_preferences.h"
#include "services/tour/mavu_waiter.h"

namespace {

// The last write made; none while nothing is pending.
std::shared_ptr<MavuWaiter<bool>>& writes() {
  static std::shared_ptr<MavuWaiter<bool>> last;
  return last;
}

}  // namespace

const QString MavuPetStore::kKey = QStringLiteral("mavu_pet_game_v1");

QCoro::Task<MavuPetProgress> MavuPetStore::load() {
  // Read before the wait, so nothing after it needs the store object itself.
  const QDateTime now = _clock();
  if (std::shared_ptr<MavuWaiter<bool>> pending = writes()) {
    auto waiting = mavuAwait(pending, std::chrono::milliseconds(-1));
    co_await std::move(waiting);
  }
  try {
    const std::optional<QVariant> stored = MavuPreferences::checkedValue(kKey);
    if (stored) {
      const QJsonDocument document = QJsonDocument::fromJson(stored->toString().toUtf8());
      if (document.isObject()) co_return MavuPetProgress::fromJson(document.object(), now);
    }
  } catch (...) {
  }
  co_return MavuPetProgress::initial(now);
}

QCoro::Task<void> MavuPetStore::save(MavuPetProgress progress) {
  // The chain's end is taken and replaced before any wait, so a save called meanwhile queues
  // behind this one.
  std::shared_ptr<MavuWaiter<bool>> previous = writes();
  auto mine = std::make_shared<MavuWaiter<bool>>();
  writes() = mine;
  if (previous) {
    auto waiting = mavuAwait(previous, std::chrono::milliseconds(-1));
    co_await std::move(waiting);
  }
  std::exception_ptr failure;
  bool written = false;
  try {
    const QString text =
        QString::fromUtf8(QJsonDocument(progress.toJson()).toJson(QJsonDocument::Compact));
    written = MavuPreferences::setValueChecked(kKey, text);
  } catch (...) {
    failure = std::current_exception();
  }
  // A failed write never holds up the ones after it.
  mine->complete(true);
  // Reset only while this save is still the last; otherwise a load() would miss the later one.
  if (writes() == mine) writes().reset();
  if (failure) std::rethrow_exception(failure);
  if (!written) throw std::logic_error("Mavu game progress was not saved");
}
