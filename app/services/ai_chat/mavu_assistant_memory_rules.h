// Memory notes that state a personal fact (name, city, a city no longer
// lived in, a favourite thing), read so that a new note replaces the older
// ones it corrects. Pure; patterns compiled once.
#pragma once

#include <QtCore/QString>

#include <optional>

struct MavuAssistantMemoryChange {
  std::optional<QString> denied;
  // "name", "city" or "favorite:" and the thing.
  QString key;
  std::optional<QString> value;

  bool operator==(const MavuAssistantMemoryChange&) const = default;
};

std::optional<MavuAssistantMemoryChange> mavuAssistantMemoryChange(const QString& note);
bool mavuAssistantMemoryReplaces(const QString& newNote, const QString& oldNote);
// Two notes of the same words (unless only the older one states a fact).
bool mavuAssistantSameMemory(const QString& a, const QString& b);
// The words of a value, lower case, "ё" as "е", single spaces.
QString mavuAssistantMemoryValueKey(const QString& text);
// The note of "запомни: …", none for another text.
std::optional<QString> mavuAssistantMemoryRequest(const QString& text);
