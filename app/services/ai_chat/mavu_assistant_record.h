// The assistant's per-account record as the preferences store keeps it: one
// plain JSON object whose keys, and the keys of its messages, events and
// pending saves, are written in a fixed order. Reading applies the caps and
// filters in their order. Pure.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <utility>

// The overview of the shared knowledge base.
struct MavuAssistantPublicKnowledge {
  qint64 total = 0;
  // Seconds since the epoch; none when never updated.
  std::optional<qint64> updated;
  QList<QJsonObject> entries;
  // Not stored: what the learning tab shows.
  QString query;
  QList<QJsonObject> visible;
  qint64 matchCount = 0;

  // Takes a newer (or equally new and larger) overview; with `show` also
  // what is listed.
  void apply(const QJsonObject& map, bool show = true);
};

struct MavuAssistantRecord {
  bool ai = true;
  // Normalised phrase → command text, in stored order.
  QList<std::pair<QString, QString>> aliases;
  QList<QJsonObject> events;
  QStringList memory;
  QList<QJsonObject> messages;
  QString web = QStringLiteral("auto");
  QList<QJsonObject> knowledge;
  MavuAssistantPublicKnowledge publicKnowledge;
  // {id, owner, created, sources}.
  QList<QJsonObject> pendingKnowledge;
  bool programming = false;

  static constexpr qsizetype kMessages = 100;
  static constexpr qsizetype kEvents = 100;
  static constexpr qsizetype kAliases = 100;
  static constexpr qsizetype kMemory = 20;
  static constexpr qsizetype kKnowledge = 50;
  static constexpr qsizetype kPublicItems = 12;
  static constexpr qsizetype kPending = 32;

  QByteArray encode() const;
};

// The message object in its stored key order.
QByteArray mavuAssistantMessageJson(const QJsonObject& message);

struct MavuAssistantRecordRead {
  MavuAssistantRecord record;
  // The text was not valid JSON.
  bool damaged = false;
};

// Reads a stored record; `isCommand` tells a phrase's command text is one.
// A text that is no object reads as an empty record.
MavuAssistantRecordRead mavuReadAssistantRecord(
    const QByteArray& text, const std::function<bool(const QString&)>& isCommand);

// A pending save that keeps the form it must have; none otherwise.
std::optional<QJsonObject> mavuAssistantPendingEntry(const QJsonObject& stored);
