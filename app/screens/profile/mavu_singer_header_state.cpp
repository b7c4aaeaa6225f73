/*
 * Loads a singer's clips and tracks side by side and announces each step through one signal. A
 * reload raises the generation, empties both lists and starts two independent coroutines, which
 * may finish in either order. Each carries the generation it was started with and drops its answer
 * if a newer reload has begun.
 */
#include "screens/profile/mavu_singer_header_state.h"

#include <QtCore/QPointer>

#include "base/mavu_launch.h"
#include "services/profile/mavu_profile_operations.h"

MavuSingerHeaderState::MavuSingerHeaderState(MavuProfileOperations operations, QString userId,
                                             QObject* parent)
    : QObject(parent), _operations(operations), _userId(std::move(userId)) {}

MavuSingerHeaderState::~MavuSingerHeaderState() { ++_generation; }

void MavuSingerHeaderState::reload() {
  const quint64 generation = ++_generation;
  _clipsLoading = true;
  _tracksLoading = true;
  _clips.clear();
  _tracks.clear();
  // Sent before the loads start, so listeners can show the emptied lists and the loading flags.
  Q_EMIT changed();
  mavuLaunch(this, loadClips(generation), "Singer clips");
  mavuLaunch(this, loadTracks(generation), "Singer tracks");
}

QCoro::Task<void> MavuSingerHeaderState::loadClips(quint64 generation) {
  QPointer<MavuSingerHeaderState> self(this);
  QList<MavuSingerClipItem> items;
  try {
    auto pending = _operations.bannerClips(_userId);
    items = co_await std::move(pending);
  } catch (...) {
    // A failure continues with an empty list instead of leaving the coroutine, so the loading flag
    // is still lowered and listeners are told.
    items.clear();
  }
  // The object may be destroyed while the answer is awaited, so `self` is tested before
  // `_generation`, a member, is read.
  if (!self || generation != _generation) co_return;
  for (const MavuSingerClipItem& item : items) {
    MavuSingerClip clip = MavuSingerClip::fromItem(item);
    if (clip.playable()) _clips.append(std::move(clip));
  }
  _clipsLoading = false;
  Q_EMIT changed();
}

QCoro::Task<void> MavuSingerHeaderState::loadTracks(quint64 generation) {
  QPointer<MavuSingerHeaderState> self(this);
  QList<MavuSingerTrack> items;
  try {
    auto pending = _operations.singerTracks(_userId);
    items = co_await std::move(pending);
  } catch (...) {
    items.clear();
  }
  if (!self || generation != _generation) co_return;
  _tracks = std::move(items);
  _tracksLoading = false;
  Q_EMIT changed();
}
