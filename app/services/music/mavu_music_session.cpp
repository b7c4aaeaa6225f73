/*
 * Owns the session's single player: create builds one and hands it to adopt, which fills only an
 * empty slot, and dispose empties the slot again.
 */
#include "services/music/mavu_music_session.h"

#include "services/music/mavu_music_native_player.h"
#include "services/session/mavu_services.h"

MavuMusicSession& MavuMusicSession::of(MavuServices& services) {
  return services.areaObject<MavuMusicSession>([] { return std::make_shared<MavuMusicSession>(); });
}

void MavuMusicSession::create(MavuApi& api, MavuMusicPlayerOptions options) {
  // Checked before adopt's own test so that no native backend is built only to be discarded.
  if (_player) return;
  adopt(std::make_unique<MavuMusicPlayer>(api, std::make_unique<MavuMusicNativePlayer>(),
                                          std::move(options)));
}

void MavuMusicSession::adopt(std::unique_ptr<MavuMusicPlayer> player) {
  // A refused player is destroyed with the argument, without a signal.
  if (_player || !player) return;
  _player = std::move(player);
  Q_EMIT playerChanged();
}

void MavuMusicSession::dispose() {
  if (!_player) return;
  _player->dispose();
  // Work that still holds it finishes on the event loop.
  _player.release()->deleteLater();
  // The slot is already empty here, so directly connected slots get null from player().
  Q_EMIT playerChanged();
}
