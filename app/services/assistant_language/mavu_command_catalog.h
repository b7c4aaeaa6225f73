// The built-in list of what the assistant can do, in the user's words: the
// knowledge screen shows it, and the parser takes every example phrase as if
// the row's canonical command had been said.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct MavuCommandExample {
  QString section;
  QString title;
  // A phrase the parser itself understands.
  QString command;
  QStringList examples;
};

// In display order; the first row with a matching example wins.
const QList<MavuCommandExample>& mavuCommandCatalog();

// The canonical command of the first row with an example equal to the
// normalised words; none when no example is.
std::optional<QString> mavuCatalogCommand(const QString& words);
