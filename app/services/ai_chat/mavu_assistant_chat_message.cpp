#include "services/ai_chat/mavu_assistant_chat_message.h"

#include <QtCore/QRegularExpression>

QString MavuAssistantChatMessage::key() const {
  return (turn ? QString::number(*turn) : QString()) + u'|' + time;
}

QList<MavuAssistantCodePiece> mavuAssistantCodePieces(const QString& text) {
  // Not multi-line: "\z" is the very end ("$" would also match before a
  // final line feed and cut the code's last line break off wrongly).
  static const QRegularExpression fence(QStringLiteral("```([^\\n`]*)\\n([\\s\\S]*?)(?:```|\\z)"));
  QList<MavuAssistantCodePiece> pieces;
  qsizetype from = 0;
  qsizetype searchAt = 0;
  while (searchAt <= text.size()) {
    const QRegularExpressionMatch match = fence.match(text, searchAt);
    if (!match.hasMatch()) break;
    if (match.capturedStart() > from)
      pieces.append({false, text.mid(from, match.capturedStart() - from), {}});
    QString code = match.captured(2);
    // Right-trim only: the first line's indentation stays.
    qsizetype end = code.size();
    while (end > 0 && code.at(end - 1).isSpace()) --end;
    code.truncate(end);
    pieces.append({true, code, match.captured(1)});
    from = match.capturedEnd();
    searchAt = from == match.capturedStart() ? from + 1 : from;
    if (from >= text.size()) break;
  }
  if (from < text.size()) pieces.append({false, text.mid(from), {}});
  return pieces;
}
