/*
 * Walks the loaded messages once from newest to oldest, takes links or attachments from the first
 * part that splitReply returns, and gives the items of one message the same details text.
 */
#include "screens/messenger/chat_attachment_page.h"

#include <QSet>

#include "screens/messenger/chat_message_rules.h"
#include "screens/messenger/chat_texts.h"

MavuChatAttachmentPage mavuChatAttachmentPage(
    const QList<MavuChatMessage>& messages, bool linksOnly, bool hasEarlier,
    const std::function<bool(const MavuShownMessage&)>& mine, const QDate& today) {
  MavuChatAttachmentPage page;
  page.hasEarlier = hasEarlier;
  // Ids already listed. As the walk starts at the newest message, the first hit wins and older
  // repeats are skipped, as are repeats within one message.
  QSet<QString> taken;
  for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
    if (!*it) continue;
    const MavuShownMessage& message = **it;
    const QString text = MavuChatMessagePresentation::splitReply(message.text).first;
    QList<MavuChatAttachmentItem> found;
    if (linksOnly) {
      for (const QUrl& link : MavuMessengerPlus::webLinks(text)) {
        found.append({{}, link.toString(), QStringLiteral("link")});
      }
    } else {
      for (const MavuMessengerPlus::Attachment& attachment : MavuMessengerPlus::attachments(text)) {
        found.append({{}, attachment.id, attachment.kind});
      }
    }
    if (found.isEmpty()) continue;
    QStringList lines;
    // Only attachments get a caption line; the user's own captioned file reads as the caption, a
    // line break, then "day · Вы".
    if (!linksOnly) {
      const QString caption = MavuMessengerPlus::textWithoutAttachments(text).trimmed();
      if (!caption.isEmpty()) lines.append(caption);
    }
    QStringList when;
    if (const auto date = message.date()) {
      when.append(ChatMessageRules::dayLabel(*date, today));
    }
    // An empty std::function throws when called, so mine is tested first; without it no message is
    // marked as the user's own.
    if (mine && mine(message)) when.append(chatText(QStringLiteral("Вы")));
    if (!when.isEmpty()) lines.append(when.join(QStringLiteral(" · ")));
    const QString details = lines.join(QLatin1Char('\n'));
    for (MavuChatAttachmentItem& item : found) {
      if (taken.contains(item.id)) continue;
      taken.insert(item.id);
      item.details = details;
      page.items.append(std::move(item));
    }
  }
  return page;
}
