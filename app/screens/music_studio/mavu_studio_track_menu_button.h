// The "Действия с треком" button of a studio track: remix, play next, add to
// the queue, save offline, each enabled as the track allows. It shows a busy
// mark while an action for the track runs.
#pragma once

#include <QtWidgets/QToolButton>

#include <optional>

#include "services/music/mavu_song_job.h"
#include "services/music/mavu_track_record.h"

class MavuMusicStudioScreenState;
class MavuMusicStudioPlayback;

class MavuStudioTrackMenuButton : public QToolButton {
  Q_OBJECT

 public:
  MavuStudioTrackMenuButton(MavuMusicStudioScreenState& state, MavuMusicStudioPlayback& playback,
                            MavuTrackRecord track, std::optional<MavuSongJob> job,
                            QWidget* parent = nullptr);
  void sync();
  // Opens the menu (the keyboard's way in).
  void openMenu();

 private:
  MavuMusicStudioScreenState& _state;
  MavuMusicStudioPlayback& _playback;
  MavuTrackRecord _track;
  std::optional<MavuSongJob> _job;
};
