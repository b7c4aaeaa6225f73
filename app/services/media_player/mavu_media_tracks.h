// The open file's tracks, their selection, renditions added to it and the
// picture fit, over the application's media player. Kept apart from the
// player's own header, which most areas include.
#pragma once

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

class MavuMediaPlayer;

// One entry of the open file's track list.
struct MavuMediaTrack {
  enum class Kind { Video, Audio, Subtitle };
  Kind kind = Kind::Video;
  // mpv's track id in text form ("1", "2"…).
  QString id;
  QString title;
  QString language;
  int width = 0;
  int height = 0;
  // A still picture (cover art), not a moving picture.
  bool image = false;
  bool albumArt = false;
  bool selected = false;
  bool external = false;
};

// The tracks in the player's order (none before loading).
QList<MavuMediaTrack> mavuMediaTracks(const MavuMediaPlayer& player);
// The selected track of a kind: its id, "auto" or "no".
QString mavuSelectedTrack(const MavuMediaPlayer& player, MavuMediaTrack::Kind kind);
// Selects a track by id, or "auto" / "no"; false when the player refused.
bool mavuSelectTrack(MavuMediaPlayer& player, MavuMediaTrack::Kind kind, const QString& id);
// Runs one engine command (each value one argument) and completes on its
// reply: true when the engine took it, false when it refused or the player went.
QCoro::Task<bool> mavuRunPlayerCommand(MavuMediaPlayer& player, QList<QByteArray> arguments);

// Adds a video or subtitle stream from an address to the open file, without
// selecting it; done on the engine's reply, so a stalled stream holds no
// caller's thread. Each value is one argument of the command, never parsed
// as a command line. False when the engine refused or the player went.
QCoro::Task<bool> mavuAddVideo(MavuMediaPlayer& player, QString url, QString title);
QCoro::Task<bool> mavuAddSubtitle(MavuMediaPlayer& player, QString url, QString title,
                                  QString language);
// How the picture fills the view: 0 fits it whole, 1 fills the view and
// crops (mpv's panscan). false when the player refused.
bool mavuSetPanscan(MavuMediaPlayer& player, double amount);
double mavuPanscan(const MavuMediaPlayer& player);
