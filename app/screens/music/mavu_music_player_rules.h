// What the full player and its sheets show, read from the player on every
// rebuild: the queue around the current track, the count text, the sleep
// timer's status line, the track-info lines and search link, the save-track
// rows. No widgets, no state of their own.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

class MavuMusicLibrary;
class MavuMusicPlayer;
class MavuTrackRecord;

// The upcoming part of the player's queue.
struct MavuMusicQueueView {
  QList<int> order;          // indices into `tracks`, queue order
  int currentPosition = -1;  // -1: the current track is not in the queue
  QList<int> upcoming;       // after the current position (all when -1)
  int offset = 0;            // queue position of the first upcoming entry

  static MavuMusicQueueView of(const MavuMusicPlayer& player);
  // The queue's move for a row dropped from list row `from` at final row `to`.
  QPair<int, int> queueMove(int from, int to) const { return {from + offset, to + offset}; }
};

// "1 трек", "2 трека", "5 треков" (11..14 always "треков").
QString mavuMusicTrackCount(int count);

// The line under the upload bar: "Загрузка 42%", rounded to the nearest
// whole number, or the copy check once the fraction has reached 1.
QString mavuMusicUploadStatus(double fraction);

// "Повтор одного трека", "Повтор очереди" or "Повтор выключен".
QString mavuMusicRepeatText(bool repeatOne, bool repeatAll);

// The sleep timer's status line at `now`, never a negative time left.
QString mavuMusicSleepStatus(const MavuMusicPlayer& player, const QDateTime& now);
// A timed sleep timer runs or the player stops after the current track.
bool mavuMusicSleepActive(const MavuMusicPlayer& player);

// The artist under a title in the full player and the queue, "Исполнитель
// не указан" without one.
QString mavuMusicArtistLine(const MavuTrackRecord& track);

// The track-info lines: artist, album, year, genre, description, as stored,
// each only as a text that is not blank.
QStringList mavuMusicInfoLines(const MavuTrackRecord& track);
// The artist and the title (the display title without a `title`), trimmed,
// blanks dropped, joined with one blank.
QString mavuMusicSearchText(const MavuTrackRecord& track);
// The public web search for the text as one percent-encoded path segment.
QUrl mavuMusicSearchLink(const QString& text);

// The playlists the save-track sheet lists: all but the built-in one (its
// name in any letter case), in the library's order.
QStringList mavuMusicSaveRows(const MavuMusicLibrary& library);
