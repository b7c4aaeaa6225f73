// What the conversation's composer needs from the conversation: whether a
// text can go out, the peer of a personal chat, sending a text through the
// outgoing queue and the shared sticker list. The conversation state is the
// host on screen; suites give their own.
#pragma once

#include <QFuture>
#include <QList>
#include <QString>

#include <optional>

#include "services/messenger/mavu_chat_types.h"

class ChatScreenState;

class ChatComposerHost {
 public:
  virtual ~ChatComposerHost() = default;
  virtual bool canSendText() const = 0;
  virtual std::optional<QString> recipientId() const = 0;
  // Queues `text` like any typed text.
  virtual void sendText(const QString& text) = 0;
  // The running or last sticker request, shared with the in-app keyboard.
  virtual QFuture<QList<MavuChatSticker>> stickersRequest() = 0;
  virtual void forgetStickersRequest() = 0;
};

class ChatScreenComposerHost : public ChatComposerHost {
 public:
  explicit ChatScreenComposerHost(ChatScreenState& state) : _state(state) {}
  bool canSendText() const override;
  std::optional<QString> recipientId() const override;
  void sendText(const QString& text) override;
  QFuture<QList<MavuChatSticker>> stickersRequest() override;
  void forgetStickersRequest() override;

 private:
  ChatScreenState& _state;
};
