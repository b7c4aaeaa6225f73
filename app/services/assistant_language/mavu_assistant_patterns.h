// Patterns that several rule sets of the command language share. Each is
// compiled once, on first use, and kept; all apply to normalised words unless
// their comment says otherwise.
#pragma once

#include <QRegularExpression>
#include <QString>

// The name in Latin and Cyrillic letters, then the recogniser's renderings of it.
#define MAVU_WAKE_NAMES \
  "mavu|маву|мауву|мава|мави|маева|маево|маеву|ма ву|мьяву|мья ву|мьяуву|мья у ву"

// The spoken call modes; the video ones first where a prefix would shadow them.
#define MAVU_CALL_MODES                                                                                                                                          \
  "по видео связи|по видеос|по видео(?:связи|звонку)?|повидео|по видио|через видео(?:связь)?" \
  "|с видео|с включенной камерой|с камер(?:ой|ы)|по аудио(?:связи)?|по голосовой связи"             \
  "|по голосу|без видео|без камеры|голосом|обычным звонком|видео|аудио"

// The options of most patterns: words match whatever their case.
inline constexpr QRegularExpression::PatternOptions kMavuAssistantInsensitive =
    QRegularExpression::CaseInsensitiveOption;

// A part in «», “” or straight double quotes, on the raw text.
const QRegularExpression& mavuAssistantQuotedRequest();
// A call mode at the end of a recipient text.
const QRegularExpression& mavuAssistantCallModeSuffix();
// A trailing word for the message itself ("сообщение", "в личку").
const QRegularExpression& mavuAssistantMessageSuffix();
// "под названием" and the like before a title.
const QRegularExpression& mavuAssistantTitleMarker();
// A request to rework the previous answer.
const QRegularExpression& mavuAssistantAnswerRevision();
// A request to write a text or to find information.
const QRegularExpression& mavuAssistantContentRequest();

// The text without the pattern's first match ("replaced once by nothing").
inline QString mavuAssistantWithoutFirst(const QString& text, const QRegularExpression& pattern) {
  const QRegularExpressionMatch m = pattern.match(text);
  if (!m.hasMatch()) return text;
  QString rest = text;
  rest.remove(m.capturedStart(), m.capturedLength());
  return rest;
}

inline bool mavuAssistantMatches(const QRegularExpression& pattern, const QString& text) {
  return pattern.match(text).hasMatch();
}
