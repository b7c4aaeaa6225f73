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
