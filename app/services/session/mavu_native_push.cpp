/*
 * Keeps one process-wide text naming the holder of the media controls.
 */
#include "services/session/mavu_native_push.h"

namespace {
QString& mediaOwner() {
  static QString owner;
  return owner;
}
}  // namespace

const QString& MavuNativePush::currentMediaOwner() { return mediaOwner(); }

QCoro::Task<void> MavuNativePush::cancelNotification(int) { co_return; }

QCoro::Task<void> MavuNativePush::stopMedia(QString owner) {
  // A player that stops late cannot clear another player's ownership.
  if (mediaOwner() == owner) mediaOwner().clear();
  co_return;
}

void MavuNativePush::setMediaOwnerForTesting(const QString& owner) { mediaOwner() = owner; }
