// Scripted chat routes for conversation suites: history pages answered in
// the order given, and sends that store and reply in a chosen shape or fail
// before or after storing.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

class MavuTestGateway;

class MavuChatScript {
 public:
  enum class SendFault {
    none,
    refuseUnstored,    // 403, nothing stored
    failAfterStoring,  // 503 after the text is stored
  };
  enum class ReplyShape { lastMessageId, lastMessage, neither };

  // Replaces chat/messages and chat/message of the gateway.
  explicit MavuChatScript(MavuTestGateway& gateway);

  // `data` of the next chat/messages answers; the last one repeats.
  QList<QJsonObject> pages;
  // When set, every page is the stored messages (oldest first) as one page.
  bool pagesFromStore = false;
  SendFault sendFault = SendFault::none;
  ReplyShape replyShape = ReplyShape::lastMessageId;
  QString conversationId = QStringLiteral("500");
  // Texts stored by sends, as message records of the sender.
  QList<QJsonObject> stored;
  qint64 nextId = 1000;

  static QJsonObject message(qint64 id, const QString& text, bool mine,
                             const QString& time = QStringLiteral("2024-05-01 10:00:00"));
};
