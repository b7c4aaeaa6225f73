#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// A page of the film catalogue; the defaults ask for the first page of all.
struct MavuMovieQuery {
  int page = 0;
  QString filter;
  QString query;
  qint64 genreId = 0;
  QString type = QStringLiteral("all");
  // Sent only when not empty.
  QString sort;
};

// Listening-queue actions; each carries the text the room expects.
enum class MavuListeningQueueAction { add, remove, moveFirst, advance };
QString mavuListeningQueueActionText(MavuListeningQueueAction action);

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

// A story to publish; the upload ids come from uploadPrivateFile.
struct MavuStoryDraft {
  QString text;
  int hours = 24;
  QString background;
  std::optional<QString> drawingUploadId;
  QString filter;
  QJsonArray layers;
  std::optional<QJsonObject> music;
  QString privacy;
  std::optional<QString> uploadId;
};
