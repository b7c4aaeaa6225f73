/*
 * Passes each host call straight on to the conversation state, which is held by reference and must
 * outlive this adapter; no checks or state are added here.
 */
#include "screens/messenger/chat_composer_host.h"

#include "screens/messenger/chat_screen_state.h"

bool ChatScreenComposerHost::canSendText() const { return _state.canSendText(); }

std::optional<QString> ChatScreenComposerHost::recipientId() const { return _state.recipientId(); }

void ChatScreenComposerHost::sendText(const QString& text) { _state.sendText(text); }

QFuture<QList<MavuChatSticker>> ChatScreenComposerHost::stickersRequest() {
  return _state.stickersRequest();
}

void ChatScreenComposerHost::forgetStickersRequest() { _state.forgetStickersRequest(); }
