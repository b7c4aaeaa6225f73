#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// What the user's player broadcasts; no title stops the broadcast.
struct MavuMusicPresence {
  QString device;
  std::optional<QString> title;
  std::optional<QString> artist;
  std::optional<QString> trackId;
};

struct MavuLyricsOptions {
  bool generate = false;
  std::optional<QString> language;
  bool retry = false;
};

// A music-studio song job; the remix values are sent only when given.
struct MavuStudioSongRequest {
  bool lyricsOnly = false;
  QString id;
  QString title;
  QString prompt;
  QString lyrics;
  int duration = 0;
  QString language;
  bool instrumental = false;
  QString style;
  QString voice;
  int variants = 1;
  std::optional<QString> sourceId;
  std::optional<QString> remixMode;
  std::optional<int> sourceStrength;
  std::optional<QString> remixLyrics;
  std::optional<bool> keepOriginalVocals;
};
