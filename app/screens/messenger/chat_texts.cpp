/*
 * Looks up the conversation screen's interface texts in one shared table.
 */
#include "screens/messenger/chat_texts.h"

#include "l10n/mavu_text.h"

static void initChatTexts() { Q_INIT_RESOURCE(chat_texts); }

// Built on the first call, then reused.
const MavuTextTable& chatTextTable() {
  static const MavuTextTable table(QStringLiteral(":/mavu/chat/texts.json"), initChatTexts);
  return table;
}

QString chatText(const QString& russian) { return mavuText(russian, chatTextTable()); }
