/*
 * Answers the history and send routes from public fields that a suite may change between calls,
 * since the handlers read them afresh on each request. Sends append records to the store, and
 * history comes either from that store or from the scripted pages. The handlers hold a pointer to
 * the script object, so it must stay alive at the same address for as long as the gateway may call
 * them.
 */
#include "routes_chat_script.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTimeZone>

#include "mavu_test_gateway.h"

QJsonObject MavuChatScript::message(qint64 id, const QString& text, bool mine,
                                    const QString& time) {
  return {{QStringLiteral("message_id"), QString::number(id)},
          {QStringLiteral("message"), text},
          {QStringLiteral("is_mine"), mine},
          {QStringLiteral("user_id"), mine ? 1001 : 1002},
          {QStringLiteral("created_at"), time}};
}

MavuChatScript::MavuChatScript(MavuTestGateway& gateway) {
  gateway.route(QStringLiteral("chat/messages"), [this](const MavuGatewayCall&) {
    if (pagesFromStore) {
      QJsonArray list;
      for (const QJsonObject& record : std::as_const(stored)) list.append(record);
      return MavuGatewayReply::success(
          QJsonObject{{QStringLiteral("messages"), list}, {QStringLiteral("has_more"), false}});
    }
    if (pages.isEmpty()) return MavuGatewayReply::success(QJsonArray());
    // With pages A and B the answers are A, B, B: a page is taken off while another follows it.
    const QJsonObject page = pages.size() > 1 ? pages.takeFirst() : pages.first();
    return MavuGatewayReply::success(page);
  });
  gateway.route(QStringLiteral("chat/message"), [this](const MavuGatewayCall& call) {
    if (sendFault == SendFault::refuseUnstored) {
      return MavuGatewayReply::error(403, QStringLiteral("Отправка запрещена"));
    }
    // Taken after the refusal check, so a refused send uses up no id.
    const qint64 id = nextId++;
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    const QJsonObject record =
        message(id, call.body.value(QLatin1String("message")).toString(), true, now);
    stored.append(record);
    if (sendFault == SendFault::failAfterStoring) {
      return MavuGatewayReply::error(503, QStringLiteral("Сервис недоступен"));
    }
    QJsonObject data{{QStringLiteral("conversation_id"), conversationId}};
    if (replyShape == ReplyShape::lastMessageId) {
      data.insert(QStringLiteral("last_message_id"), QString::number(id));
    } else if (replyShape == ReplyShape::lastMessage) {
      data.insert(QStringLiteral("last_message"), record);
    }
    return MavuGatewayReply::success(data);
  });
}
