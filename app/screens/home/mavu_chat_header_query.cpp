/*
 * Holds one search text for the whole program and signals only real changes.
 */
#include "screens/home/mavu_chat_header_query.h"

MavuChatHeaderQuery& MavuChatHeaderQuery::instance() {
  static MavuChatHeaderQuery query;
  return query;
}

void MavuChatHeaderQuery::setText(const QString& text) {
  if (text == _text) return;
  _text = text;
  Q_EMIT changed();
}
