// The attachments or the links of a conversation's loaded history as the
// attachments browser lists them: newest message first, each attachment or
// link once at its newest message, with the caption and a day / "Вы" line.
#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include <functional>

#include "services/messenger/mavu_chat_message_presentation.h"

struct MavuChatAttachmentItem {
  QString details;
  // The attachment id (32 hex), or the address of a link.
  QString id;
  // An attachment kind, or "link".
  QString kind;
  bool operator==(const MavuChatAttachmentItem&) const = default;
};

struct MavuChatAttachmentPage {
  // Older history exists that is not loaded yet.
  bool hasEarlier = false;
  QList<MavuChatAttachmentItem> items;
};

// `messages` oldest first, as the conversation holds them; `mine` tells the
// user's own messages.
MavuChatAttachmentPage mavuChatAttachmentPage(
    const QList<MavuChatMessage>& messages, bool linksOnly, bool hasEarlier,
    const std::function<bool(const MavuShownMessage&)>& mine, const QDate& today);
