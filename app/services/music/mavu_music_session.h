// The signed-in session's one music player, held by the services context:
// made when the home starts its session services and disposed when it ends
// them, so every screen of the session plays through the same player.
#pragma once

#include <QObject>

#include <memory>

#include "services/music/mavu_music_player.h"

class MavuServices;

class MavuMusicSession : public QObject {
  Q_OBJECT
 public:
  // The session's holder in the services context, made on first use.
  static MavuMusicSession& of(MavuServices& services);

  // Makes the player on the native music player (libmpv with the karaoke
  // mixer) when there is none.
  void create(MavuApi& api, MavuMusicPlayerOptions options = {});
  // Takes a player made elsewhere (another backend) when there is none.
  void adopt(std::unique_ptr<MavuMusicPlayer> player);
  // Disposes the player (its own order) and lets it go.
  void dispose();
  // None before create and after dispose.
  MavuMusicPlayer* player() const { return _player.get(); }

 Q_SIGNALS:
  void playerChanged();

 private:
  std::unique_ptr<MavuMusicPlayer> _player;
};
