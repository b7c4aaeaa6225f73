// The card of one song job in the works library: its header and badge, the
// stage strip and progress while it runs, its versions with play buttons and
// track menus, its lyrics, and the cancel, repeat or reuse button. The
// library keeps one tile per job id and gives it each new record; an
// unchanged record leaves the tile as it is (focus and open sections too).
#pragma once

#include <QtWidgets/QFrame>

#include "services/music/mavu_song_job.h"

class MavuMusicStudioScreenState;
class MavuMusicStudioPlayback;
class QVBoxLayout;
class QToolButton;

class MavuStudioJobTile : public QFrame {
  Q_OBJECT

 public:
  MavuStudioJobTile(MavuMusicStudioScreenState& state, MavuMusicStudioPlayback& playback,
                    MavuSongJob job, QWidget* parent = nullptr);

  const MavuSongJob& job() const { return _job; }
  // A changed record rebuilds the card's content; the same one only its
  // buttons' enabled states.
  void setJob(const MavuSongJob& job);
  void sync();
  bool lyricsOpen() const { return _lyricsOpen; }

 Q_SIGNALS:
  void detailsRequested(const MavuSongJob& job);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();

  MavuMusicStudioScreenState& _state;
  MavuMusicStudioPlayback& _playback;
  MavuSongJob _job;
  QVBoxLayout* _column;
  QWidget* _content = nullptr;
  bool _lyricsOpen = false;
  QList<QWidget*> _sendingDisabled;
  QList<QToolButton*> _playButtons;
  QWidget* _cancel = nullptr;
};
