#include "services/gateway/mavu_playback_focus.h"

#include <QSet>

#include <exception>

namespace {

QList<MavuPausable*>& activeSet() {
  static QList<MavuPausable*> players;
  return players;
}

// Players that still exist: a pause loop skips one destroyed meanwhile.
QSet<MavuPausable*>& livePlayers() {
  static QSet<MavuPausable*> players;
  return players;
}

// Pauses every player in turn, even after one fails, so that no second
// player keeps playing; the first failure is rethrown at the end.
QCoro::Task<void> pauseAll(QList<MavuPausable*> players) {
  std::exception_ptr firstFailure;
  for (MavuPausable* player : players) {
    if (!livePlayers().contains(player)) continue;
    try {
      QCoro::Task<void> pausing = player->pause();
      co_await std::move(pausing);
    } catch (...) {
      if (!firstFailure) firstFailure = std::current_exception();
    }
  }
  if (firstFailure) std::rethrow_exception(firstFailure);
}

}  // namespace

MavuPausable::MavuPausable() { livePlayers().insert(this); }

MavuPausable::~MavuPausable() {
  livePlayers().remove(this);
  MavuPlaybackFocus::release(this);
}

QCoro::Task<void> MavuPlaybackFocus::activate(MavuPausable* player) {
  return activateTogether({player});
}

QCoro::Task<void> MavuPlaybackFocus::activateTogether(QList<MavuPausable*> players) {
  QList<MavuPausable*> owners;
  for (MavuPausable* player : players) {
    if (player && !owners.contains(player)) owners.append(player);
  }
  QList<MavuPausable*> toPause;
  for (MavuPausable* player : activeSet()) {
    if (!owners.contains(player)) toPause.append(player);
  }
  // Replaced before any pause is awaited: an activation made meanwhile sees
  // the new owners.
  activeSet() = owners;
  QCoro::Task<void> pausing = pauseAll(std::move(toPause));
  co_await std::move(pausing);
}

QCoro::Task<void> MavuPlaybackFocus::pauseActive() { return pauseAll(activeSet()); }

void MavuPlaybackFocus::release(MavuPausable* player) { activeSet().removeAll(player); }

QList<MavuPausable*> MavuPlaybackFocus::active() { return activeSet(); }
