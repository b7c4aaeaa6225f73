// The robot's progress on this computer: one JSON text under
// "mavu_pet_game_v1" in the preferences store, for every account alike.
// Writes of every store run in the order they were made through one chain
// that outlives the screens; a load waits for it.
#pragma once

#include <QCoro/QCoroTask>

#include <functional>

#include "services/tour/mavu_pet_progress.h"

class MavuPetStore {
 public:
  static const QString kKey;
  using Clock = std::function<QDateTime()>;

  explicit MavuPetStore(Clock clock = &QDateTime::currentDateTime) : _clock(std::move(clock)) {}

  // The stored progress decayed to now, or a new robot when nothing usable is
  // stored. Never fails.
  QCoro::Task<MavuPetProgress> load();
  // Written after every earlier write; throws std::logic_error "Mavu game
  // progress was not saved" when the store did not keep it.
  QCoro::Task<void> save(MavuPetProgress progress);

 private:
  Clock _clock;
};
