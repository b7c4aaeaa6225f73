#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

#include "services/gateway/mavu_json.h"
#include "services/stories/mavu_story_records.h"

// A story to publish; the upload ids come from uploadStoryFile. Layers and
// the music reference keep the key order the composer wrote them in.
struct MavuStoryDraft {
  QString text;
  int hours = 24;
  QString privacy = QStringLiteral("public");
  QString background = QStringLiteral("aurora");
  QString filter;
  QList<MavuOrderedObject> layers;
  std::optional<QString> uploadId;
  std::optional<QString> drawingUploadId;
  std::optional<MavuOrderedObject> music;
};

// One page of the own archive.
struct MavuStoryArchivePage {
  QList<mavu::stories::StoryRecord> items;
  std::optional<QString> before;  // the next page's cursor
  bool more = false;
};

// One page of an own story's viewers: the total when the answer has a whole
// one, and whether a further page is announced.
struct MavuStoryViewersPage {
  QList<mavu::stories::StoryViewerRow> viewers;
  std::optional<qint64> viewsCount;
  bool more = false;
};
