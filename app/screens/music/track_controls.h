// The listening room's track card: the cover, the title and artist, play and
// pause for everyone, the next track, and the position slider. It follows the
// room's player; the room decides what its buttons do and whether they work.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtWidgets/QFrame>

#include <functional>

#include "screens/music/mavu_music_seek_bar.h"

class MavuIconButton;
class MavuMusicBackend;
class QLabel;

// The square cover of a room's track (radius 9): the picture only from the
// service's own site over https, else a music note.
QWidget* listeningTrackCover(const QUrl& site, const QString& address, int side);

class TrackControls : public QFrame {
  Q_OBJECT

 public:
  struct Track {
    QString title;
    QString artist;
    QString cover;
  };

  TrackControls(MavuMusicBackend& player, const QUrl& site, Track track, bool enabled,
                std::function<void()> toggle, std::function<void()> next,
                MavuMusicSeekBar::Seek seek, QWidget* parent = nullptr);

  // m:ss, minutes not wrapped into hours.
  static QString time(qint64 milliseconds);

  MavuIconButton* playButton() const { return _play; }
  // None without a next action.
  MavuIconButton* nextButton() const { return _next; }
  MavuMusicSeekBar* seekBar() const { return _seek; }

 private:
  void follow();

  QPointer<MavuMusicBackend> _player;
  bool _enabled;
  MavuIconButton* _play;
  MavuIconButton* _next = nullptr;
  MavuMusicSeekBar* _seek;
};
