// A conversation message as the chat screen shows it: a typed copy of the
// stored message map, read once here.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

struct MavuAssistantChatSource {
  QString title;
  QString url;
  bool operator==(const MavuAssistantChatSource&) const = default;
};

struct MavuAssistantChatImage {
  QString url;
  QString sourceUrl;
  QString title;
  QString author;
  QString license;
  QString licenseUrl;
  bool operator==(const MavuAssistantChatImage&) const = default;
};

struct MavuAssistantChatMessage {
  // "user", "assistant" or "error".
  QString role;
  QString content;
  std::optional<QString> imageId;
  std::optional<QString> musicJobId;
  std::optional<qint64> turn;
  QString time;
  QList<MavuAssistantChatSource> sources;
  QList<MavuAssistantChatImage> images;
  QString evidenceMode;
  QStringList knowledgeTitles;
  bool truncated = false;

  // Names the message across rebuilds: its turn and its time.
  QString key() const;
  bool operator==(const MavuAssistantChatMessage&) const = default;
};

// One piece of a text that may hold fenced code: prose, or a code block with
// its language as written (empty for none) and its code right-trimmed.
struct MavuAssistantCodePiece {
  bool code = false;
  QString text;
  QString language;
  bool operator==(const MavuAssistantCodePiece&) const = default;
};

// The pieces in text order; a fence left open runs to the very end.
QList<MavuAssistantCodePiece> mavuAssistantCodePieces(const QString& text);
