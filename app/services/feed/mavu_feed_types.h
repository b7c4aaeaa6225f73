#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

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
