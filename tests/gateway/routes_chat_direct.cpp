// mavu/chat/direct: the introduction of the two devices of a one-to-one
// conversation, their SDP relay and the texts posted after a direct
// delivery, as the service answers them.
#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>

#include "mavu_service_model.h"
#include "mavu_test_gateway.h"
#include "routes.h"

namespace {

using Model = MavuServiceModel;

// Takes 32 lowercase hex digits; uppercase, shorter or empty text fails.
bool isToken(const QString& text) {
  static const QRegularExpression token(QStringLiteral("^[a-f0-9]{32}$"));
  return token.match(text).hasMatch();
}

// Names an SDP text by direction, with the sender's token first. In conversation 7, a text from
// device a to device b sits under 7:a:b and its answer under 7:b:a, so the two do not overwrite
// each other.
QString sdpKey(qint64 conversation, const QString& from, const QString& to) {
  return QStringLiteral("%1:%2:%3").arg(conversation).arg(from, to);
}

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// The other member's live device, if any.
std::optional<Model::DirectDevice> liveDevice(Model& model, qint64 conversation, qint64 user) {
  const auto devices = model.directDevices.value(conversation);
  const auto found = devices.constFind(user);
  // A device seen exactly directLiveMs ago still counts as live; one millisecond more and it is
  // treated like a device that never joined.
  if (found == devices.cend() || nowMs() - found->seenAtMs > model.directLiveMs) return {};
  return *found;
}

MavuGatewayReply peerAnswer(Model& model, const Model::Conversation& conversation, qint64 me,
                            qint64 peer, const QString& device) {
  QJsonObject answer{{QStringLiteral("rules"), model.directRules},
                     {QStringLiteral("self"), me},
                     {QStringLiteral("peer"), QString::number(peer)}};
  if (const auto other = liveDevice(model, conversation.id, peer)) {
    answer.insert(QStringLiteral("peer_device"), other->token);
    // Reads with the peer's token first, the reverse of how the caller's own texts are stored. The
    // text stays in the table, so a repeated poll returns it again.
    const QString sdp = model.directSdp.value(sdpKey(conversation.id, other->token, device));
    if (!sdp.isEmpty()) answer.insert(QStringLiteral("sdp"), sdp);
  } else {
    answer.insert(QStringLiteral("peer_device"), QJsonValue::Null);
  }
  return MavuGatewayReply::success(answer);
}

MavuGatewayReply stale() {
  return MavuGatewayReply::error(409, QStringLiteral("Устройство заменено"),
                                 QStringLiteral("DIRECT_STALE_DEVICE"));
}

}  // namespace

void registerChatDirectRoutes(MavuTestGateway& gateway) {
  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/chat/direct"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        const QJsonObject& body = call.body;
        Model::Conversation* conversation =
            model.conversation(mavuInteger(body.value(QLatin1String("conversation_id"))));
        if (!conversation || !conversation->members.contains(me)) {
          return MavuGatewayReply::error(403, QStringLiteral("Нет доступа к переписке"),
                                         QStringLiteral("DIRECT_NOT_MEMBER"));
        }
        const QString action = body.value(QLatin1String("action")).toString();
        // Texts are handled before the pair and device checks, so they also pass in groups and
        // need no joined device.
        if (action == QLatin1String("text")) {
          const QString id = body.value(QLatin1String("id")).toString();
          const QString text = body.value(QLatin1String("text")).toString();
          if (!isToken(id) || text.trimmed().isEmpty())
            return mavuBadRequest(QStringLiteral("Неверное сообщение"));
          // Idempotent by direct id: a repeated post gives the first copy.
          for (Model::Message* message : model.visibleMessages(*conversation, me)) {
            // Both the id and the author must match; the same id from another member does not stop
            // a new message.
            if (message->directId == id && message->userId == me) {
              return MavuGatewayReply::success(
                  QJsonObject{{QStringLiteral("message_id"), QString::number(message->id)}});
            }
          }
          Model::Message& message = model.addMessage(conversation->id, me, text);
          message.directId = id;
          return MavuGatewayReply::success(
              QJsonObject{{QStringLiteral("message_id"), QString::number(message.id)}});
        }
        if (conversation->group || conversation->members.size() != 2) {
          return MavuGatewayReply::error(403, QStringLiteral("Только для двоих"),
                                         QStringLiteral("DIRECT_NOT_PAIR"));
        }
        const qint64 peer = conversation->members.at(0) == me ? conversation->members.at(1)
                                                              : conversation->members.at(0);
        const QString device = body.value(QLatin1String("device")).toString();
        if (!isToken(device)) return mavuBadRequest(QStringLiteral("Неверное устройство"));
        // Creates an empty table on the first call for a conversation. A member without an entry
        // has no matching token and gets the stale answer below until they join.
        auto& devices = model.directDevices[conversation->id];
        if (action == QLatin1String("join")) {
          // Read before the insert, which overwrites the entry: a member has one device per
          // conversation, and the last to join wins.
          const QString old = devices.value(me).token;
          devices.insert(me, Model::DirectDevice{device, nowMs()});
          // Texts of a replaced device go with it.
          if (!old.isEmpty() && old != device) {
            // A key holds both tokens, so this drops texts sent by the old device and texts sent
            // to it. A rejoin with the same token keeps them.
            model.directSdp.removeIf([&](const QHash<QString, QString>::iterator& it) {
              return it.key().contains(old);
            });
          }
          return peerAnswer(model, *conversation, me, peer, device);
        }
        if (devices.value(me).token != device) return stale();
        // Poll and sdp calls renew the device's life as join does; a client that stops calling
        // drops out of the peer's answers after directLiveMs.
        devices[me].seenAtMs = nowMs();
        if (action == QLatin1String("poll"))
          return peerAnswer(model, *conversation, me, peer, device);
        if (action == QLatin1String("sdp")) {
          const QString to = body.value(QLatin1String("peer_device")).toString();
          const auto other = liveDevice(model, conversation->id, peer);
          // The text must be addressed to the device the peer holds now, or it would lie under a
          // key that nobody reads.
          if (!other || other->token != to) return stale();
          model.directSdp.insert(sdpKey(conversation->id, device, to),
                                 body.value(QLatin1String("sdp")).toString());
          return MavuGatewayReply::success(QJsonObject{});
        }
        return mavuBadRequest(QStringLiteral("Неизвестное действие"));
      });
}
