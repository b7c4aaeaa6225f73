#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

#include "services/gateway/mavu_json.h"

// A story to publish; the upload ids come from uploadPrivateFile. Layers and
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
  QList<QJsonObject> items;
  std::optional<QString> before;  // the next page's cursor
  bool more = false;
};
