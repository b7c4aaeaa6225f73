// The studio's preview of what the music player plays from the studio: the
// play control, the title, the compare or queue line, version chips and the
// seek bar (full form). Hidden while the player plays something else.
#pragma once

#include <QtWidgets/QWidget>

class MavuMusicStudioPlayback;
class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

class MavuStudioPreviewPlayer : public QWidget {
  Q_OBJECT

 public:
  MavuStudioPreviewPlayer(MavuMusicStudioPlayback& playback, bool compact,
                          QWidget* parent = nullptr);
  void sync();
  void setCompact(bool compact);

 private:
  MavuMusicStudioPlayback& _playback;
  bool _compact;
  QToolButton* _previous;
  QToolButton* _play;
  QLabel* _title;
  QLabel* _line;
  QToolButton* _next;
  QToolButton* _close;
  QWidget* _chips;
  QHBoxLayout* _chipRow;
  QVBoxLayout* _seekBox;
  QWidget* _seek = nullptr;
  QString _seekId;
  QString _chipsShown;
};
