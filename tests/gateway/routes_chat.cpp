// Chat routes: history pages with receipts, pins and removals, sending,
// reactions, deletions, automation settings, media, stickers, contacts and
// groups. Only members of a conversation see or change it.
#include <QJsonArray>
#include <QJsonDocument>

#include "mavu_service_model.h"
#include "mavu_test_gateway.h"
#include "routes.h"

namespace {

using Model = MavuServiceModel;

// The number of messages in one history page.
constexpr int kPageSize = 30;

// The membership gate of the chat routes. Unknown conversations and those the user does not belong
// to both give null, so callers cannot tell them apart and answer the same. The pointer leads into
// the model's own data: changes through it are stored, and it must not be deleted.
Model::Conversation* memberConversation(Model& model, qint64 me, const QJsonValue& id) {
  Model::Conversation* conversation = model.conversation(mavuInteger(id));
  if (!conversation || !conversation->members.contains(me)) return nullptr;
  return conversation;
}

MavuGatewayReply noConversation() { return mavuNotFound(QStringLiteral("Переписка не найдена")); }

// Gives JSON null when nothing is pinned and also when the pinned message has gone or was removed
// for everyone. Because of that check the deletion route need not touch the pin.
QJsonValue pinnedRecord(Model& model, const Model::Conversation& conversation, qint64 me) {
  if (!conversation.pinnedMessageId) return QJsonValue();
  const Model::Message* message = model.message(*conversation.pinnedMessageId);
  if (!message || message->removedForEveryone) return QJsonValue();
  return model.messageRecord(*message, me);
}

// Shared by the route that serves the bytes and the links memberMedia builds, so the two cannot
// drift apart.
const QString kChatMediaScript = QStringLiteral("/mavu_gateway/chat_media.php");
// The kinds that travel as uploaded files. Music is missing on purpose: its tracks come from the
// model, and the send route handles them before this list is consulted.
const QStringList kUploadKinds = {"image", "video",    "document", "file",
                                  "voice", "graffiti", "circle"};

// Finished uploads of the storage routes by id, owned by `me`.
QJsonObject ownUpload(MavuTestGateway& gateway, qint64 me, const QString& id) {
  // The list is read afresh for each lookup. An empty result stands for an unknown id and for a
  // file of another user alike, and callers test it with isEmpty.
  const QJsonArray files =
      gateway.state(QStringLiteral("storage")).value(QLatin1String("files")).toArray();
  for (const QJsonValue& value : files) {
    const QJsonObject file = value.toObject();
    if (file.value(QLatin1String("id")).toString() == id &&
        file.value(QLatin1String("owner")).toInteger() == me) {
      return file;
    }
  }
  return {};
}

// Posts uploaded files as one message: one marker per file, then the caption.
// Each attachment's record goes into state("chat_media").items by media id.
MavuGatewayReply sendUploadedMedia(MavuTestGateway& gateway, Model& model, qint64 me,
                                   const MavuGatewayCall& call) {
  const qint64 peer = mavuInteger(call.body.value(QLatin1String("recipient_id")));
  const QString kind = call.body.value(QLatin1String("kind")).toString();
  QStringList ids;
  // One file may come as upload_id, several as upload_ids; if both are present the single one goes
  // first. This order is kept in the markers of the message.
  if (call.body.contains(QLatin1String("upload_id"))) {
    ids.append(call.body.value(QLatin1String("upload_id")).toString());
  }
  for (const QJsonValue& id : call.body.value(QLatin1String("upload_ids")).toArray()) {
    ids.append(id.toString());
  }
  // The whole request is checked before the model changes, and an empty id list is refused, since
  // it would make a message without markers.
  if (!model.account(peer) || !kUploadKinds.contains(kind) || ids.isEmpty()) {
    return mavuBadRequest(QStringLiteral("Вложение или получатель не найден"));
  }
  // All files are resolved before the conversation or any record is created. If the second of two
  // ids is bad, nothing of the first has been stored.
  QList<QJsonObject> uploads;
  for (const QString& id : ids) {
    const QJsonObject upload = ownUpload(gateway, me, id);
    if (upload.isEmpty()) return mavuBadRequest(QStringLiteral("Файл не найден в хранилище"));
    uploads.append(upload);
  }
  // The first message between two people creates their conversation. The pointer has to come from
  // what addConversation returns, as that is the stored object; the local one is only the template
  // for it.
  Model::Conversation* conversation = model.directConversation(me, peer);
  if (!conversation) {
    Model::Conversation created;
    created.members = {me, peer};
    conversation = &model.addConversation(created);
  }
  QJsonObject& media = gateway.state(QStringLiteral("chat_media"));
  // This is a copy of the list, so the new records take effect only when it is written back after
  // the loop.
  QJsonObject items = media.value(QLatin1String("items")).toObject();
  QStringList markers;
  for (const QJsonObject& upload : uploads) {
    const QString mediaId = Model::randomHex(16);
    // The conversation id ties the attachment to its members: memberMedia checks it before giving
    // out a link. The upload id later leads attachmentBytes to the stored bytes.
    items.insert(mediaId, QJsonObject{{QStringLiteral("media_id"), mediaId},
                                      {QStringLiteral("kind"), kind},
                                      {QStringLiteral("upload_id"), upload.value("id")},
                                      {QStringLiteral("mime"), upload.value("mime")},
                                      {QStringLiteral("name"), upload.value("name")},
                                      {QStringLiteral("conversation_id"), conversation->id}});
    // An image becomes "[MAVU:IMAGE:" followed by its media id and a closing bracket. The text of
    // the message is thus its only link to the file.
    markers.append(QStringLiteral("[MAVU:%1:%2]").arg(kind.toUpper(), mediaId));
  }
  media.insert(QStringLiteral("items"), items);
  QString text = markers.join(QLatin1Char('\n'));
  const QString caption = call.body.value(QLatin1String("caption")).toString().trimmed();
  // Two files with the caption "Hi" give three lines: two markers, then the caption. A caption of
  // blanks adds no line.
  if (!caption.isEmpty()) text += QLatin1Char('\n') + caption;
  const Model::Message& message = model.addMessage(conversation->id, me, text);
  return MavuGatewayReply::success(
      QJsonObject{{QStringLiteral("conversation_id"), QString::number(conversation->id)},
                  {QStringLiteral("message_id"), QString::number(message.id)},
                  {QStringLiteral("message"), model.messageRecord(message, me)}});
}

// The attachment record for a member of its conversation, with its address.
std::optional<QJsonObject> memberMedia(MavuTestGateway& gateway, Model& model, qint64 me,
                                       const QString& mediaId, const QString& site) {
  // Each missing step of this chain yields an empty object, so absent state, absent list and
  // unknown id all end in the same check below.
  const QJsonObject item = gateway.state(QStringLiteral("chat_media"))
                               .value(QLatin1String("items"))
                               .toObject()
                               .value(mediaId)
                               .toObject();
  // The conversation stored with the attachment decides about access, not who uploaded it: each
  // member gets the record, others get the same empty result as for an unknown id.
  if (item.isEmpty() || !memberConversation(model, me, item.value("conversation_id"))) {
    return std::nullopt;
  }
  QJsonObject record{
      {QStringLiteral("media_id"), mediaId},
      {QStringLiteral("kind"), item.value("kind")},
      {QStringLiteral("url"), site + kChatMediaScript + QStringLiteral("?id=") + mediaId}};
  return record;
}

// The bytes of an attachment. Switches in state("chat_media"): "mode" one of
// "redirect", "text", "oversize_declared", "oversize_body", "short",
// "slow_headers", "gzip", "no_length"; "disposition" a content-disposition
// header; "hold_ms" the slow headers' hold. A switch applies to every call.
MavuBytesReply attachmentBytes(MavuTestGateway& gateway, const MavuGatewayCall& call) {
  // Builds the normal answer first and then lets one mode distort it. The mode and the disposition
  // are independent, so a test can combine them.
  const QJsonObject& media = gateway.state(QStringLiteral("chat_media"));
  const QString id = call.query.value(QLatin1String("id")).toString();
  const QJsonObject item = media.value(QLatin1String("items")).toObject().value(id).toObject();
  MavuBytesReply reply;
  if (item.isEmpty()) {
    reply.status = 404;
    reply.body = "not found";
    return reply;
  }
  // The media id leads to the record, and the record's upload id to the bytes, which are kept
  // under the "upload:" prefix.
  reply.body = gateway.blob(QStringLiteral("upload:") + item.value("upload_id").toString());
  QByteArray type = item.value("mime").toString().toLatin1();
  const QString mode = media.value(QLatin1String("mode")).toString();
  // Only the type changes; the body remains the uploaded file.
  if (mode == QLatin1String("text")) type = "text/plain; charset=utf-8";
  reply.headers.append({"Content-Type", type});
  const QString disposition = media.value(QLatin1String("disposition")).toString();
  if (!disposition.isEmpty()) reply.headers.append({"Content-Disposition", disposition.toUtf8()});
  if (mode == QLatin1String("redirect")) {
    reply.status = 302;
    // The target is the requested address itself, so a client that follows redirects arrives here
    // again and gets another 302.
    reply.headers.append({"Location", call.httpTarget});
    reply.body = "moved";
  } else if (mode == QLatin1String("oversize_declared")) {
    // Announces 26214401 bytes while sending at most 16, so a client's check of the declared size
    // can be tried without moving that much data.
    reply.declaredLength = 26214401;
    reply.body = reply.body.left(16);
  } else if (mode == QLatin1String("oversize_body")) {
    // The opposite case: the bytes really are sent, but the length is set to -1 as in "no_length",
    // so a client notices the size only while reading.
    reply.body = QByteArray(26214401, 'x');
    reply.declaredLength = -1;
  } else if (mode == QLatin1String("short")) {
    // Promises 100 bytes more than follow, which looks to the client like a transfer broken off
    // early.
    reply.declaredLength = reply.body.size() + 100;
  } else if (mode == QLatin1String("slow_headers")) {
    // Without "hold_ms" the headers are held for 2000 milliseconds.
    reply.holdHeaders =
        std::chrono::milliseconds(media.value(QLatin1String("hold_ms")).toInt(2000));
  } else if (mode == QLatin1String("gzip")) {
    // Only the header is added; nothing here compresses the body, so the announced encoding and
    // the bytes need not agree.
    reply.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
  } else if (mode == QLatin1String("no_length")) {
    reply.declaredLength = -1;
  }
  return reply;
}

}  // namespace

// Installs all chat routes. Handlers get the model and the signed-in user with each call; those
// that also need test state keep a reference to the gateway, which must outlive them. Most begin
// by checking membership and only then read or change data.
void registerChatRoutes(MavuTestGateway& gateway) {
  gateway.routeBytes(kChatMediaScript, [&gateway](const MavuGatewayCall& call) {
    return attachmentBytes(gateway, call);
  });
  mavuRouteSignedIn(
      gateway, QStringLiteral("chat/messages"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        Model::Conversation* conversation =
            memberConversation(model, me, call.query.value(QLatin1String("conversation_id")));
        if (!conversation) return noConversation();
        QList<Model::Message*> visible = model.visibleMessages(*conversation, me);
        const qint64 before = mavuInteger(call.query.value(QLatin1String("cursor")));
        // A missing or zero cursor asks for the newest page. The comparison is strict, since the
        // cursor is the oldest message the client already has and would otherwise come twice.
        if (before > 0) {
          QList<Model::Message*> older;
          for (Model::Message* message : visible) {
            if (message->id < before) older.append(message);
          }
          visible = older;
        }
        // The page is taken from the end of the list. With 75 visible messages the first page
        // starts at 45 and its cursor is that message's id; 45 older ones remain, so the next
        // starts at 15, and the last holds 15 with has_more false.
        const qsizetype start = qMax<qsizetype>(0, visible.size() - kPageSize);
        QJsonArray messages;
        for (qsizetype i = start; i < visible.size(); ++i) {
          // Fetching a message counts as delivery to this user. The time is set before the record
          // is built, so that the record can already show it.
          visible.at(i)->deliveredAt.insert(me, Model::now());
          messages.append(model.messageRecord(*visible.at(i), me));
        }
        QJsonObject data{{QStringLiteral("messages"), messages},
                         {QStringLiteral("has_more"), start > 0},
                         {QStringLiteral("receipt_ack"), true}};
        // The cursor is left out on the last page. start is a valid index here, because it is
        // above 0 only when a full page follows it.
        if (start > 0)
          data.insert(QStringLiteral("cursor"), QString::number(visible.at(start)->id));
        // The pin is sent only on request. The key is then present even when nothing is pinned,
        // with null as its value.
        if (call.query.value(QLatin1String("include_pin")).toInteger() == 1) {
          data.insert(QStringLiteral("pinned_message"), pinnedRecord(model, *conversation, me));
        }
        QJsonArray updates;
        QJsonArray removed;
        // The client names the messages it already holds, such as "12,15". This tells it about
        // removals and new receipts outside the current page; empty parts of the list are dropped.
        const QStringList known = call.query.value(QLatin1String("known_message_ids"))
                                      .toString()
                                      .split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& id : known) {
          const Model::Message* message = model.message(id.toLongLong());
          // Membership was checked for this conversation only, so ids from others are passed over
          // without a word, as are unknown ones.
          if (!message || message->conversationId != conversation->id) continue;
          // Both kinds of removal look the same to the client. A removed id must not reach the
          // receipt updates as well, hence the continue.
          if (message->removedForEveryone || message->removedFor.contains(me)) {
            removed.append(id);
            continue;
          }
          // The times are taken from the same record the history uses, so both parts of the answer
          // agree about a receipt.
          const QJsonObject record = model.messageRecord(*message, me);
          updates.append(QJsonObject{
              {QStringLiteral("message_id"), id},
              {QStringLiteral("read_at"), record.value(QLatin1String("read_at"))},
              {QStringLiteral("delivered_at"), record.value(QLatin1String("delivered_at"))}});
        }
        data.insert(QStringLiteral("receipt_updates"), updates);
        data.insert(QStringLiteral("removed_message_ids"), removed);
        // Sent only if this user has cleared the history at some time; the other members' marks
        // are not mentioned.
        if (conversation->clearedThrough.contains(me)) {
          data.insert(QStringLiteral("cleared_through_message_id"),
                      conversation->clearedThrough.value(me));
        }
        // A direct conversation has one other member whose activity can be shown; in a group there
        // is no single peer, so the key is left out.
        if (!conversation->group) {
          for (qint64 member : conversation->members) {
            if (member != me)
              data.insert(QStringLiteral("peer_activity"), model.account(member)->activityStatus);
          }
        }
        return MavuGatewayReply::success(data);
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/chat/receipt"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        // The ids in message_ids drive the work, and read_ids only says which of them were read
        // too. With message_ids 5, 6 and read_ids 6, 7, message 5 becomes delivered, 6 delivered
        // and read, and 7 is untouched.
        QSet<qint64> read;
        for (const QJsonValue& id : call.body.value(QLatin1String("read_ids")).toArray()) {
          read.insert(id.toInteger());
        }
        for (const QJsonValue& id : call.body.value(QLatin1String("message_ids")).toArray()) {
          Model::Message* message = model.message(id.toInteger());
          // A user gives no receipts for own messages. Unknown messages and those of foreign
          // conversations are skipped one by one, so a bad id does not spoil the rest and the
          // answer stays confirmed.
          if (!message || message->userId == me) continue;
          Model::Conversation* conversation = model.conversation(message->conversationId);
          if (!conversation || !conversation->members.contains(me)) continue;
          message->deliveredAt.insert(me, Model::now());
          if (read.contains(message->id)) message->readAt.insert(me, Model::now());
        }
        return MavuGatewayReply::success(QJsonObject{{QStringLiteral("confirmed"), true}});
      });

  mavuRouteSignedIn(gateway, QStringLiteral("chat/conversations"),
                    [](Model& model, qint64 me, const MavuGatewayCall&) {
                      QJsonArray list;
                      // The records are built for the asking user, so the same conversation can
                      // look different to each member.
                      for (Model::Conversation* conversation : model.conversationsOf(me)) {
                        list.append(model.conversationRecord(*conversation, me));
                      }
                      return MavuGatewayReply::success(list);
                    });

  mavuRouteSignedIn(gateway, QStringLiteral("chat/conversation"),
                    [](Model& model, qint64 me, const MavuGatewayCall& call) {
                      Model::Conversation* conversation = nullptr;
                      const QString byId =
                          mavuText(call.query.value(QLatin1String("conversation_id")));
                      // An id wins over user_id when both are given. Only the first way needs the
                      // membership check; the second looks up the user's own conversation with
                      // that person.
                      if (!byId.isEmpty()) {
                        conversation = memberConversation(model, me, byId);
                      } else {
                        conversation = model.directConversation(
                            me, mavuInteger(call.query.value(QLatin1String("user_id"))));
                      }
                      // No conversation is a successful answer with null here, not an error, so a
                      // client can ask about a person it has never written to. A conversation id
                      // of which the user is no member gives null as well.
                      if (!conversation) return MavuGatewayReply::success(QJsonValue());
                      return MavuGatewayReply::success(model.conversationRecord(*conversation, me));
                    });

  mavuRouteSignedIn(
      gateway, QStringLiteral("chat/message"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        Model::Conversation* conversation = nullptr;
        const QString id = mavuText(call.body.value(QLatin1String("conversation_id")));
        // With an id the message goes to an existing conversation, group or direct. Without one
        // the recipient decides, and the conversation is created if needed.
        if (!id.isEmpty()) {
          conversation = memberConversation(model, me, id);
          if (!conversation) return noConversation();
        } else {
          // The recipients arrive as JSON text inside a string, for example "[7]". Text that does
          // not parse gives an empty array, which the size check then refuses.
          const QJsonArray recipients =
              QJsonDocument::fromJson(
                  call.body.value(QLatin1String("recipients")).toString().toUtf8())
                  .array();
          // The size is tested first, so first() is never called on an empty array. Exactly one
          // known recipient is accepted; groups have their own route.
          if (recipients.size() != 1 || !model.account(recipients.first().toInteger())) {
            return mavuBadRequest(QStringLiteral("Получатель не найден"));
          }
          const qint64 peer = recipients.first().toInteger();
          conversation = model.directConversation(me, peer);
          if (!conversation) {
            Model::Conversation created;
            created.members = {me, peer};
            conversation = &model.addConversation(created);
          }
        }
        const QString text = call.body.value(QLatin1String("message")).toString();
        // Blanks are trimmed only for this test; the message is stored as it was typed.
        if (text.trimmed().isEmpty()) return mavuBadRequest(QStringLiteral("Пустое сообщение"));
        const Model::Message& message = model.addMessage(conversation->id, me, text);
        return MavuGatewayReply::success(
            QJsonObject{{QStringLiteral("conversation_id"), QString::number(conversation->id)},
                        {QStringLiteral("message"), model.messageRecord(message, me)}});
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/chat/media/send"),
      [&gateway](Model& model, qint64 me, const MavuGatewayCall& call) {
        // All kinds but music refer to uploaded files and take the other path, which also refuses
        // unknown kinds.
        if (call.body.value(QLatin1String("kind")).toString() != QLatin1String("music")) {
          return sendUploadedMedia(gateway, model, me, call);
        }
        const qint64 peer = mavuInteger(call.body.value(QLatin1String("recipient_id")));
        const QString trackId = call.body.value(QLatin1String("track_id")).toString();
        QJsonObject track;
        for (const QJsonValue& value : model.tracks) {
          if (value.toObject().value(QLatin1String("id")).toString() == trackId) {
            track = value.toObject();
          }
        }
        // An unknown track id leaves the object empty. Checking it together with the recipient
        // here means that a refused request creates no conversation.
        if (!model.account(peer) || track.isEmpty()) {
          return mavuBadRequest(QStringLiteral("Трек или получатель не найден"));
        }
        Model::Conversation* conversation = model.directConversation(me, peer);
        if (!conversation) {
          Model::Conversation created;
          created.members = {me, peer};
          conversation = &model.addConversation(created);
        }
        const QString mediaId = Model::randomHex(16);
        // A track is stored as a media object on the message itself, with empty text. Uploaded
        // files work the other way round, with markers in the text and a record in the gateway's
        // state, so the media route has to search both places.
        QJsonObject media{{QStringLiteral("media_id"), mediaId},
                          {QStringLiteral("kind"), QStringLiteral("music")},
                          {QStringLiteral("title"), track.value(QLatin1String("title"))},
                          {QStringLiteral("artist"), track.value(QLatin1String("artist"))},
                          {QStringLiteral("url"), mavuStoredFileLink(gateway, trackId)}};
        const Model::Message& message = model.addMessage(conversation->id, me, QString(), media);
        return MavuGatewayReply::success(
            QJsonObject{{QStringLiteral("conversation_id"), QString::number(conversation->id)},
                        {QStringLiteral("message_id"), QString::number(message.id)},
                        {QStringLiteral("media_id"), mediaId}});
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("chat/reactions/react"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        // The complete set of accepted names; anything else is refused below.
        static const QStringList reactions = {"love", "like", "haha", "yay", "wow", "sad", "angry"};
        Model::Message* message =
            model.message(call.body.value(QLatin1String("message_id")).toInteger());
        // A message in a foreign conversation is answered like a missing one.
        if (!message || !memberConversation(model, me, message->conversationId)) {
          return mavuNotFound(QStringLiteral("Сообщение не найдено"));
        }
        const QString reaction = call.body.value(QLatin1String("reaction")).toString();
        // This check comes before the choice between adding and removing, so an unreact call has
        // to name a known reaction too, although only the user's id is used to remove it.
        if (!reactions.contains(reaction))
          return mavuBadRequest(QStringLiteral("Неизвестная реакция"));
        if (call.body.value(QLatin1String("do")).toString() == QLatin1String("unreact")) {
          message->reactions.remove(me);
        } else {
          // Reactions are kept per user, so a new one replaces the user's earlier one: "like"
          // followed by "wow" leaves only "wow".
          message->reactions.insert(me, reaction);
        }
        return MavuGatewayReply::success(model.messageRecord(*message, me));
      });

  mavuRouteSignedIn(gateway, QStringLiteral("mavu/chat/messages/edit"),
                    [](Model& model, qint64 me, const MavuGatewayCall& call) {
                      Model::Message* message =
                          model.message(mavuInteger(call.body.value(QLatin1String("message_id"))));
                      // Messages removed for everyone can no longer be edited and count as not
                      // found.
                      if (!message || !memberConversation(model, me, message->conversationId) ||
                          message->removedForEveryone) {
                        return mavuNotFound(QStringLiteral("Сообщение не найдено"));
                      }
                      // The 403 comes after the membership check, so only people who can see the
                      // message learn that it exists and belongs to someone else.
                      if (message->userId != me)
                        return MavuGatewayReply::error(403, QStringLiteral("Чужое сообщение"),
                                                       QStringLiteral("FORBIDDEN"));
                      const QString text =
                          call.body.value(QLatin1String("text")).toString().trimmed();
                      // An edit cannot empty a message; the deletion route is there for that.
                      // Unlike on sending, the trimmed text is what gets stored.
                      if (text.isEmpty()) return mavuBadRequest(QStringLiteral("Пустой текст"));
                      message->text = text;
                      return MavuGatewayReply::success(model.messageRecord(*message, me));
                    });

  // Shared by the pin and unpin routes, which differ only in the flag. It captures nothing, so
  // each of them can hold its own copy.
  const auto pin = [](Model& model, qint64 me, const MavuGatewayCall& call, bool pinning) {
    Model::Conversation* conversation =
        memberConversation(model, me, call.body.value(QLatin1String("conversation_id")));
    if (!conversation) return noConversation();
    if (pinning) {
      const Model::Message* message =
          model.message(call.body.value(QLatin1String("message_id")).toInteger());
      // The message has to belong to the named conversation; being a member there says nothing
      // about messages from elsewhere.
      if (!message || message->conversationId != conversation->id || message->removedForEveryone) {
        return mavuNotFound(QStringLiteral("Сообщение не найдено"));
      }
      // There is one pin per conversation, for all its members, and a new one replaces the old.
      // Unpinning needs no message id.
      conversation->pinnedMessageId = message->id;
    } else {
      conversation->pinnedMessageId.reset();
    }
    return MavuGatewayReply::success(
        QJsonObject{{QStringLiteral("conversation_id"), QString::number(conversation->id)},
                    {QStringLiteral("pinned_message"), pinnedRecord(model, *conversation, me)}});
  };
  mavuRouteSignedIn(gateway, QStringLiteral("chat/actions/pin"),
                    [pin](Model& model, qint64 me, const MavuGatewayCall& call) {
                      return pin(model, me, call, true);
                    });
  mavuRouteSignedIn(gateway, QStringLiteral("chat/actions/unpin"),
                    [pin](Model& model, qint64 me, const MavuGatewayCall& call) {
                      return pin(model, me, call, false);
                    });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/chat/messages/delete"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        Model::Conversation* conversation =
            memberConversation(model, me, call.body.value(QLatin1String("conversation_id")));
        if (!conversation) return noConversation();
        const QString scope = call.body.value(QLatin1String("scope")).toString();
        // The scope is settled before any message is touched, so a wrong value cannot leave the
        // request half done.
        if (scope != QLatin1String("me") && scope != QLatin1String("everyone")) {
          return mavuBadRequest(QStringLiteral("Неизвестная область удаления"));
        }
        QJsonArray removed;
        for (const QJsonValue& id : call.body.value(QLatin1String("message_ids")).toArray()) {
          Model::Message* message = model.message(id.toInteger());
          // Messages that are unknown or lie in another conversation are skipped; the others are
          // still handled.
          if (!message || message->conversationId != conversation->id) continue;
          if (scope == QLatin1String("everyone")) {
            if (message->userId != me) continue;  // only one's own messages go for everyone
            // Removal only sets a mark and keeps the message in the model. The history route
            // relies on this: it can still find the id and report it to clients that hold the
            // message.
            message->removedForEveryone = true;
          } else {
            message->removedFor.insert(me);
          }
          // Lists only what was really marked. If 5 is the user's own and 6 is not, scope
          // "everyone" for both answers just "5".
          removed.append(QString::number(message->id));
        }
        return MavuGatewayReply::success(
            QJsonObject{{QStringLiteral("conversation_id"), QString::number(conversation->id)},
                        {QStringLiteral("scope"), scope},
                        {QStringLiteral("removed_message_ids"), removed}});
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("chat/actions/leave"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        Model::Conversation* conversation =
            memberConversation(model, me, call.body.value(QLatin1String("conversation_id")));
        if (!conversation) return noConversation();
        const qint64 through = call.body.value(QLatin1String("through_message_id")).toInteger();
        // The mark never moves back: with 50 stored, a request for 30 keeps 50. A missing
        // through_message_id reads as 0 and therefore changes nothing that was cleared before.
        const qint64 cleared = qMax(through, conversation->clearedThrough.value(me, 0));
        // Kept for this user alone; the member list is not changed, so the other side sees no
        // difference and the conversation continues.
        conversation->clearedThrough.insert(me, cleared);
        return MavuGatewayReply::success(
            QJsonObject{{QStringLiteral("conversation_id"), QString::number(conversation->id)},
                        {QStringLiteral("cleared_through_message_id"), cleared}});
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/chat/automation"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        // The route serves both methods: GET carries its arguments in the query, any other in the
        // body.
        const QJsonObject& args = call.method == QLatin1String("GET") ? call.query : call.body;
        Model::Conversation* conversation =
            memberConversation(model, me, args.value(QLatin1String("conversation_id")));
        if (!conversation) return noConversation();
        // Settings belong to one member of one conversation. Until that member has saved any,
        // these defaults are answered without being stored.
        QJsonObject settings = conversation->automation.value(
            me, QJsonObject{{QStringLiteral("auto_delete_seconds"), 0},
                            {QStringLiteral("auto_transcribe"), false}});
        if (call.method == QLatin1String("POST")) {
          // The default of -1 makes a missing or non-numeric value fail the range check instead of
          // passing as 0, which is a valid setting. The upper limit is 31 days, that is 2678400
          // seconds.
          const qint64 seconds =
              call.body.value(QLatin1String("auto_delete_seconds")).toInteger(-1);
          if (seconds < 0 || seconds > 31 * 86400) {
            return mavuBadRequest(QStringLiteral("Недопустимый срок автоудаления"));
          }
          settings.insert(QStringLiteral("auto_delete_seconds"), seconds);
          // A missing flag is stored as false, so a POST always sets both values and has to send
          // the one it wants to keep.
          settings.insert(QStringLiteral("auto_transcribe"),
                          call.body.value(QLatin1String("auto_transcribe")).toBool());
          conversation->automation.insert(me, settings);
        }
        // Added after saving, so the id appears in the answer but not in the stored settings.
        settings.insert(QStringLiteral("conversation_id"), QString::number(conversation->id));
        return MavuGatewayReply::success(settings);
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/chat/media"),
      [&gateway](Model& model, qint64 me, const MavuGatewayCall& call) {
        const QString mediaId = call.query.value(QLatin1String("media_id")).toString();
        // Uploaded attachments are tried first, as one lookup by id finds them. The link is built
        // for the site of this call.
        if (const auto record =
                memberMedia(gateway, model, me, mediaId, mavuSiteOf(gateway, call))) {
          return MavuGatewayReply::success(*record);
        }
        // Otherwise the media object sits on a message, as with music. Only messages visible to
        // the user are searched, so a track in a removed message is not found through it.
        for (Model::Conversation* conversation : model.conversationsOf(me)) {
          for (const Model::Message* message : model.visibleMessages(*conversation, me)) {
            if (message->media.value(QLatin1String("media_id")).toString() == mediaId) {
              return MavuGatewayReply::success(message->media);
            }
          }
        }
        return mavuNotFound(QStringLiteral("Вложение не найдено"));
      });

  // Scripted recognitions: state("chat_transcripts") maps a media id to a
  // list of answers given one per call, the last one again and again.
  mavuRouteSignedIn(gateway, QStringLiteral("mavu/chat/messages/transcribe"),
                    [&gateway](Model& model, qint64 me, const MavuGatewayCall& call) {
                      const Model::Message* message =
                          model.message(mavuInteger(call.body.value(QLatin1String("message_id"))));
                      // The message serves as the access check. The media id only chooses the
                      // script.
                      if (!message || !memberConversation(model, me, message->conversationId)) {
                        return mavuNotFound(QStringLiteral("Сообщение не найдено"));
                      }
                      QJsonObject& scripts = gateway.state(QStringLiteral("chat_transcripts"));
                      const QString mediaId = call.body.value(QLatin1String("media_id")).toString();
                      // The array is a copy, so the shortened list has to be put back into the
                      // state below, or each call would give the first answer.
                      QJsonArray script = scripts.value(mediaId).toArray();
                      if (!script.isEmpty()) {
                        const QJsonObject answer = script.first().toObject();
                        // The last answer is never removed: a list of pending and ready gives
                        // pending once and ready from then on. Emptying it would drop later calls
                        // to the default text.
                        if (script.size() > 1) script.removeFirst();
                        scripts.insert(mediaId, script);
                        return MavuGatewayReply::success(answer);
                      }
                      const QString text = QStringLiteral("Привет, это голосовое сообщение.");
                      // Without a script the recognition is finished at once. The same text is
                      // given under two keys, transcript and text.
                      return MavuGatewayReply::success(
                          QJsonObject{{QStringLiteral("status"), QStringLiteral("ready")},
                                      {QStringLiteral("message_id"), QString::number(message->id)},
                                      {QStringLiteral("transcript"), text},
                                      {QStringLiteral("language"), QStringLiteral("ru")},
                                      {QStringLiteral("text"), text}});
                    });

  mavuRouteSignedIn(gateway, QStringLiteral("mavu/stickers"),
                    [](Model& model, qint64, const MavuGatewayCall&) {
                      // The pack is the same for all signed-in users, hence the unused user id.
                      return MavuGatewayReply::success(model.stickers);
                    });

  // Friends, then the people one only has in contacts: the records listed
  // under the user's id in the state "chat_contacts" (as given, so that a
  // suite can put bad ids there).
  mavuRouteSignedIn(
      gateway, QStringLiteral("chat/contacts"),
      [&gateway](Model& model, qint64 me, const MavuGatewayCall& call) {
        const QString filter = call.query.value(QLatin1String("query")).toString().trimmed();
        QList<QJsonObject> people;
        for (qint64 id : model.friendsOf(me)) people << model.userRecord(id);
        const QJsonArray extra =
            gateway.state(QStringLiteral("chat_contacts")).value(QString::number(me)).toArray();
        // The test's records come after the friends and are taken unchecked; duplicates of a
        // friend are not removed.
        for (const QJsonValue& record : extra) people << record.toObject();
        QJsonArray contacts;
        for (const QJsonObject& user : std::as_const(people)) {
          // Full name and user name are joined by a space, so a filter may match either of them,
          // or run from the end of one into the other.
          const QString haystack = user.value(QLatin1String("user_fullname")).toString() +
                                   QLatin1Char(' ') +
                                   user.value(QLatin1String("user_name")).toString();
          // An empty or blank filter keeps everybody; otherwise letter case does not matter.
          if (filter.isEmpty() || haystack.contains(filter, Qt::CaseInsensitive))
            contacts.append(user);
        }
        return MavuGatewayReply::success(contacts);
      });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/chat/groups/create"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        const QString name = call.body.value(QLatin1String("name")).toString().trimmed();
        const QString nonce = call.body.value(QLatin1String("nonce")).toString();
        if (name.isEmpty()) return mavuBadRequest(QStringLiteral("Укажите название"));
        // Makes a repeated request harmless: if the user is already in a conversation with this
        // nonce, its id is returned and nothing new is made, even if the name or members differ
        // this time. An empty nonce matches nothing, so requests without one create a group each.
        for (Model::Conversation* conversation : model.conversationsOf(me)) {
          if (!nonce.isEmpty() && conversation->nonce == nonce) {
            return MavuGatewayReply::success(QJsonObject{
                {QStringLiteral("conversation_id"), QString::number(conversation->id)}});
          }
        }
        Model::Conversation group;
        group.group = true;
        group.name = name;
        group.nonce = nonce;
        // The creator is always the first member and need not be in the list.
        group.members = {me};
        for (const QJsonValue& id : call.body.value(QLatin1String("member_ids")).toArray()) {
          // One person who is unknown or no friend refuses the whole group. As the group is still
          // a local object at this point, nothing has to be undone.
          if (!model.account(id.toInteger()) || !model.areFriends(me, id.toInteger())) {
            return mavuBadRequest(QStringLiteral("Участник не найден среди друзей"));
          }
          // An id named twice is added once.
          if (!group.members.contains(id.toInteger())) group.members.append(id.toInteger());
        }
        // The id is read from the stored conversation that addConversation returns, not from the
        // local template.
        const qint64 id = model.addConversation(group).id;
        return MavuGatewayReply::success(
            QJsonObject{{QStringLiteral("conversation_id"), QString::number(id)}});
      });
}
