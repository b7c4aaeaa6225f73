#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// A track's words as the lyrics action answers: whether recognition is still
// running, the service's message, and the text of each line (trimmed, empty
// lines left out).
struct MavuSourceWords {
  QString status;
  std::optional<QString> message;
  QStringList lines;

  // "queued" or "processing".
  bool busy() const;
  QString text() const { return lines.join(QLatin1Char('\n')); }
  static MavuSourceWords fromData(const QJsonObject& data);
};
