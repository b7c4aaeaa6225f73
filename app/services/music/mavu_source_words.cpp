/*
 * Builds a track's words from the answer's map, keeping the lines in the order sent, and tells
 * from the status text whether recognition is still going on.
 */
#include "services/music/mavu_source_words.h"

#include "services/gateway/mavu_json.h"

bool MavuSourceWords::busy() const {
  return status == QLatin1String("queued") || status == QLatin1String("processing");
}

MavuSourceWords MavuSourceWords::fromData(const QJsonObject& data) {
  MavuSourceWords words;
  words.status = mavuValueText(data.value(QLatin1String("status")));
  const QJsonValue message = data.value(QLatin1String("message"));
  if (message.isString()) words.message = message.toString();
  for (const QJsonObject& line : asRecords(data.value(QLatin1String("lines")))) {
    // Trimming comes before the emptiness test, so a line of spaces is dropped too.
    const QString text = mavuValueText(line.value(QLatin1String("text"))).trimmed();
    if (!text.isEmpty()) words.lines.append(text);
  }
  return words;
}
