#pragma once

#include <QList>

#include <QCoro/QCoroTask>

// What the playback focus needs of a media player: a way to pause it. The
// media player wrapper implements it. A player leaves the focus registry by
// itself when it is destroyed.
class MavuPausable {
 public:
  MavuPausable();
  MavuPausable(const MavuPausable&) = delete;
  MavuPausable& operator=(const MavuPausable&) = delete;
  virtual ~MavuPausable();

  // Pauses playback; failures are exceptions.
  virtual QCoro::Task<void> pause() = 0;
};

// Lets one thing play at a time: activating a player (or a group played
// together) pauses every other registered one. UI thread only. Never starts,
// stops or owns a player.
class MavuPlaybackFocus {
 public:
  MavuPlaybackFocus() = delete;

  static QCoro::Task<void> activate(MavuPausable* player);
  // Every other active player is paused, each awaited in turn. The active set
  // is replaced before the first pause, so a later activation wins. When a
  // pause fails the remaining players are still paused and the first failure
  // is rethrown at the end.
  static QCoro::Task<void> activateTogether(QList<MavuPausable*> players);
  // Pauses every active player; they all stay registered.
  static QCoro::Task<void> pauseActive();
  // Removes the player from the active set without pausing it.
  static void release(MavuPausable* player);

  // The active players in activation order.
  static QList<MavuPausable*> active();
};
