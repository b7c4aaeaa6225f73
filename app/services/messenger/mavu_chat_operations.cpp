// Chat and conversation operations: history pages with receipts and pins,
// sending, reactions, deletions, automation settings, chat media, stickers,
// contacts and groups.

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include "services/messenger/mavu_chat_operations.h"

#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/people/mavu_people_operations.h"
#include "services/profile/mavu_profile_operations.h"
#include "services/realtime/mavu_chat_direct.h"
#include "services/session/mavu_account_storage.h"
#include "services/session/mavu_services.h"
#include "services/session/mavu_session_operations.h"

using namespace mavu::operations;

// The previews this object's conversation lists have acknowledged, for the
// account of `token`; at most 256 ids, oldest first.
struct MavuChatPreviewAcknowledgements {
  // Kept as a list because order decides which id falls out first once the limit of 256 is passed;
  // a set would lose that order.
  QList<qint64> ids;
  // Empty until the first list with something to check arrives. A different session token means
  // another account, and acknowledgePreviews then drops the remembered ids.
  std::optional<QString> token;
  // True while a receipt batch is being sent. A list that arrives meanwhile acknowledges nothing,
  // so two batches with the same ids can't overlap.
  bool busy = false;
};

namespace {

const QString kHistoryMissing = QStringLiteral("Сервер не вернул историю переписки");

// Known ids sent with a page: the distinct ones among the first 80.
QStringList knownIdsToSend(const QStringList& known) {
  QStringList ids;
  QSet<QString> seen;
  // The cut to 80 comes before filtering, so empty and repeated entries use up places. Of 100 ids
  // with 5 repeats among the first 80, 75 are sent, and the last 20 are not looked at.
  for (const QString& id : known.mid(0, 80)) {
    if (id.isEmpty() || seen.contains(id)) continue;
    seen.insert(id);
    ids.append(id);
  }
  return ids;
}

// The five HTML entities the server leaves in custom names, in one pass.
QString decodeEntities(const QString& text) {
  // Order among the entries doesn't matter: no entity is a prefix of another, so at most one can
  // match at a given position.
  static const QList<QPair<QString, QString>> entities = {
      {QStringLiteral("&amp;"), QStringLiteral("&")},
      {QStringLiteral("&lt;"), QStringLiteral("<")},
      {QStringLiteral("&gt;"), QStringLiteral(">")},
      {QStringLiteral("&quot;"), QStringLiteral("\"")},
      {QStringLiteral("&#039;"), QStringLiteral("'")},
  };
  QString out;
  out.reserve(text.size());
  // The index moves past a whole entity after a replacement, so produced characters are not
  // scanned again. "&amp;lt;" becomes "&lt;" and stops there; chained replace calls could turn it
  // into "<".
  qsizetype i = 0;
  while (i < text.size()) {
    bool replaced = false;
    if (text.at(i) == QLatin1Char('&')) {
      for (const auto& [entity, character] : entities) {
        if (QStringView(text).mid(i).startsWith(entity)) {
          out += character;
          i += entity.size();
          replaced = true;
          break;
        }
      }
    }
    // An ampersand that starts none of the five entities is copied as it is, so "&nbsp;" comes out
    // unchanged.
    if (!replaced) out += text.at(i++);
  }
  return out;
}

// Delivery and read receipts: message id -> read, in the given order.
QCoro::Task<void> sendReceipts(MavuApi& api, std::optional<QString> conversationId,
                               QList<QPair<qint64, bool>> receipts) {
  MavuOrderedObject body;
  // The previews of a list belong to different conversations, so acknowledgePreviews passes no id
  // and the key is then left out of the body altogether.
  if (conversationId) body.insert(QStringLiteral("conversation_id"), *conversationId);
  QJsonArray messageIds;
  QJsonArray readIds;
  // A read message goes into both arrays, since reading implies delivery. The receipts {5, true}
  // and {6, false} give message_ids [5, 6] and read_ids [5].
  for (const auto& [id, read] : receipts) {
    messageIds.append(id);
    if (read) readIds.append(id);
  }
  body.insert(QStringLiteral("message_ids"), messageIds);
  body.insert(QStringLiteral("read_ids"), readIds);
  auto pending2 =
      api.request(QStringLiteral("POST"), QStringLiteral("mavu/chat/receipt"), {}, body);
  const QJsonObject answer = co_await std::move(pending2);
  const QJsonValue data = answer.value(QStringLiteral("data"));
  // Anything but a literal true counts as unconfirmed, and the exception is what keeps
  // acknowledgePreviews from recording the batch.
  if (!data.isObject() || data.toObject().value(QStringLiteral("confirmed")) != QJsonValue(true)) {
    throw failure(QStringLiteral("Сервер не подтвердил статус сообщений"));
  }
}

// Marks the previews of a conversation list delivered, at most 50 at a time,
// each id once per account; a failed batch is offered again with the next list.
QCoro::Task<void> acknowledgePreviews(QPointer<MavuApi> api,
                                      std::shared_ptr<MavuChatPreviewAcknowledgements> previews,
                                      QList<QJsonObject> conversations, QString token) {
  // The skipped list isn't queued. Its ids stay unrecorded, so a later list that still carries
  // them offers them again.
  if (previews->busy) co_return;
  // Done before the batch is built, because ids acknowledged under the previous account must not
  // suppress receipts for this one.
  if (previews->token != token) {
    previews->token = token;
    previews->ids.clear();
  }
  QList<QPair<qint64, bool>> batch;
  QSet<qint64> inBatch;
  for (const QJsonObject& record : conversations) {
    if (batch.size() >= 50) break;
    // Skips records without a positive preview id, ids already confirmed for this account, and ids
    // repeated within the same list. Skipped records don't count towards the 50.
    const auto id = integerValue(record.value(QStringLiteral("receipt_preview_id")));
    if (!id || *id <= 0 || previews->ids.contains(*id) || inBatch.contains(*id)) continue;
    inBatch.insert(*id);
    batch.append({*id, false});
  }
  // The QPointer is null once the API object has been destroyed. Leaving here, before busy is set,
  // keeps the flag clear for the next list.
  if (batch.isEmpty() || !api) co_return;

  // Set before the first suspension point, so that another call running during the await sees it.
  previews->busy = true;
  bool confirmed = false;
  // The caller doesn't await this coroutine, so nobody would receive an exception. Swallowing it
  // here also makes sure that busy is reset after a failure.
  try {
    auto pending = sendReceipts(*api, std::nullopt, batch);
    co_await std::move(pending);
    confirmed = true;
  } catch (...) {
    // Offered again with the next list.
  }
  previews->busy = false;
  // The account may have changed or the API object may have gone during the await. The ids are
  // recorded just for the session that sent them.
  if (confirmed && api && api->sessionToken() == token && previews->token == token) {
    // New ids go to the end and the surplus leaves from the front. With 240 remembered and 50
    // added, the 34 oldest are dropped, and such an id would be acknowledged again if it came
    // back.
    for (const auto& entry : batch) previews->ids.append(entry.first);
    while (previews->ids.size() > 256) previews->ids.removeFirst();
  }
}

}  // namespace

// The acknowledgement state is held by shared_ptr because acknowledgePreviews runs detached and
// may still write to it after this object is gone.
MavuChatOperations::MavuChatOperations(MavuApi& api)
    : _api(api), _previews(std::make_shared<MavuChatPreviewAcknowledgements>()) {}

// Gives the text that setChatReaction sends. There is no default branch, so a compiler that checks
// switches over enums can point out an enumerator without a name.
QString mavuChatReactionName(MavuChatReaction reaction) {
  switch (reaction) {
    case MavuChatReaction::love:
      return QStringLiteral("love");
    case MavuChatReaction::like:
      return QStringLiteral("like");
    case MavuChatReaction::haha:
      return QStringLiteral("haha");
    case MavuChatReaction::yay:
      return QStringLiteral("yay");
    case MavuChatReaction::wow:
      return QStringLiteral("wow");
    case MavuChatReaction::sad:
      return QStringLiteral("sad");
    case MavuChatReaction::angry:
      return QStringLiteral("angry");
  }
  // Reached just for a value outside the enumerators, for example one cast from an integer; the
  // result is a null string.
  return {};
}

// Looks the text up by comparing it with mavuChatReactionName, so both directions share one
// spelling. The comparison is case-sensitive: "love" is found, "Love" gives nullopt. A new
// reaction must be added to this list as well as to the switch, or it can be sent but not read
// back.
std::optional<MavuChatReaction> mavuChatReactionFromWire(const QString& text) {
  for (MavuChatReaction reaction :
       {MavuChatReaction::love, MavuChatReaction::like, MavuChatReaction::haha,
        MavuChatReaction::yay, MavuChatReaction::wow, MavuChatReaction::sad,
        MavuChatReaction::angry}) {
    if (mavuChatReactionName(reaction) == text) return reaction;
  }
  return std::nullopt;
}

// Every value other than me maps to "everyone". deleteChatMessages also compares this text with
// the scope that the server echoes.
QString mavuMessageDeletionScopeName(MavuMessageDeletionScope scope) {
  return scope == MavuMessageDeletionScope::me ? QStringLiteral("me") : QStringLiteral("everyone");
}

// Turns a raw pin into a message, or returns null when it isn't an object, has no positive message
// id or names another conversation. The caller decides whether null means "no pin" or "unusable
// answer", since this method can't tell them apart.
MavuChatMessage MavuChatOperations::_chatPin(const QJsonValue& value,
                                             const QString& conversationId) {
  if (!value.isObject()) return nullptr;
  const QJsonObject pin = value.toObject();
  const auto messageId = integerValue(pin.value(QStringLiteral("message_id")));
  if (!messageId || *messageId <= 0) return nullptr;
  // Compared as text, so an id that arrives as a JSON number can still match the string id the
  // caller holds.
  if (textForm(pin.value(QStringLiteral("conversation_id"))) != conversationId) return nullptr;
  return mavuChatMessage(pin);
}

// Loads one page of history and, for messages the caller already holds, the changes in their
// receipts and removals. The caller passes those ids in knownMessageIds and the nextCursor of the
// previous page in cursor. A malformed answer throws; optional parts that are missing or odd are
// left out of the page.
QCoro::Task<MavuChatMessagePage> MavuChatOperations::chatMessagePage(QString conversationId,
                                                                     std::optional<QString> cursor,
                                                                     QStringList knownMessageIds) {
  // Taken before the await, so that parsing the answer doesn't have to go back to the API object,
  // which may be gone by then.
  const QString siteHost = _api.siteName();
  const QStringList known = knownIdsToSend(knownMessageIds);
  // The offset stays 0 for every page; the position in the history is carried by the cursor alone.
  QJsonObject query{{QStringLiteral("conversation_id"), conversationId},
                    {QStringLiteral("offset"), 0},
                    {QStringLiteral("personal_history"), 1},
                    {QStringLiteral("include_receipts"), 1}};
  // The pin belongs to the conversation and not to a page, so it is asked for once, with the
  // request that has no cursor.
  if (!cursor) query.insert(QStringLiteral("include_pin"), 1);
  if (!known.isEmpty())
    query.insert(QStringLiteral("known_message_ids"), known.join(QLatin1Char(',')));
  if (cursor) query.insert(QStringLiteral("cursor"), *cursor);

  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("chat/messages"), query);
  const QJsonObject answer = co_await std::move(pending);
  const QJsonValue dataValue = answer.value(QStringLiteral("data"));
  MavuChatMessagePage page;
  // An empty array in place of the object is accepted as an empty page with default fields. An
  // array with content has no defined meaning here and is refused.
  if (dataValue.isArray()) {
    if (dataValue.toArray().isEmpty()) co_return page;
    throw failure(kHistoryMissing);
  }
  if (!dataValue.isObject()) throw failure(kHistoryMissing);
  const QJsonObject data = dataValue.toObject();
  // A missing messages key is let through, but one of another type is an error, so that a broken
  // answer isn't shown as an empty conversation.
  if (data.contains(QStringLiteral("messages")) &&
      !data.value(QStringLiteral("messages")).isArray()) {
    throw failure(kHistoryMissing);
  }
  // Built from the ids actually sent, not from the caller's full list. Receipt updates and
  // removals for other ids are ignored below.
  const QSet<QString> knownSet(known.begin(), known.end());

  page.pinnedMessage = _chatPin(data.value(QStringLiteral("pinned_message")), conversationId);
  const bool receiptAck = data.value(QStringLiteral("receipt_ack")) == QJsonValue(true);
  // Without the server's receipt_ack, or when no ids were sent, receiptUpdates stays empty even if
  // the answer carries updates.
  if (receiptAck && !known.isEmpty()) {
    for (const QJsonObject& update : asRecords(data.value(QStringLiteral("receipt_updates")))) {
      const QString id = textForm(update.value(QStringLiteral("message_id")));
      // Both keys must be present, though their values may be null. An update with read_at null
      // and a delivered_at time is taken as it is; one that lacks read_at altogether is skipped,
      // because absence doesn't say "unread".
      if (knownSet.contains(id) && update.contains(QStringLiteral("read_at")) &&
          update.contains(QStringLiteral("delivered_at"))) {
        page.receiptUpdates.insert(id, MavuChatReceiptUpdate::read(update));
      }
    }
  }
  page.messages = mavuChatMessages(asRecords(data.value(QStringLiteral("messages"))));
  const QJsonValue nextCursor = data.value(QStringLiteral("cursor"));
  // Paging goes on only with has_more true and a non-empty string cursor. If either is missing,
  // nextCursor stays unset, so a caller can't ask for a next page with an unusable cursor.
  if (data.value(QStringLiteral("has_more")) == QJsonValue(true) && nextCursor.isString() &&
      !nextCursor.toString().isEmpty()) {
    page.nextCursor = nextCursor.toString();
  }
  // Separates "no pin" from "not told". A null pin is known to be absent; a missing key, or an
  // object that _chatPin refused, leaves this false, so the caller need not drop the pin it shows.
  // It reads page.pinnedMessage and so must come after that is set.
  page.pinnedKnown =
      data.contains(QStringLiteral("pinned_message")) &&
      (data.value(QStringLiteral("pinned_message")).isNull() || page.pinnedMessage != nullptr);
  // Removals are optional: a missing or non-array value simply leaves the set empty.
  const QJsonValue removed = data.value(QStringLiteral("removed_message_ids"));
  if (removed.isArray()) {
    for (const QJsonValue& id : removed.toArray()) {
      const QString text = textForm(id);
      if (knownSet.contains(text)) page.removedMessageIds.insert(text);
    }
  }
  page.clearedThroughMessageId =
      integerValue(data.value(QStringLiteral("cleared_through_message_id")));
  page.receiptAck = receiptAck;
  // Kept apart from the value, so that a page without activity data can be told from one that
  // reports on the peer.
  page.peerActivityKnown = data.contains(QStringLiteral("peer_activity"));
  page.peerActivity =
      MavuActivityStatus::from(data.value(QStringLiteral("peer_activity")), siteHost);
  co_return page;
}

// Gives the class access to the file-local sendReceipts. It isn't a coroutine itself: it hands on
// the task, and errors surface when that task is awaited.
QCoro::Task<void> MavuChatOperations::_sendChatReceipts(std::optional<QString> conversationId,
                                                        QList<QPair<qint64, bool>> receipts) {
  return sendReceipts(_api, std::move(conversationId), std::move(receipts));
}

// Fetches the conversation list, repairs custom names and starts acknowledging the previews. The
// other list methods of this class that need conversations go through here, so they get both
// effects.
QCoro::Task<QList<QJsonObject>> MavuChatOperations::conversations() {
  QPointer<MavuApi> self(&_api);
  // Captured before the request, so that the answer can be tied to the account that asked for it.
  const std::optional<QString> token = _api.sessionToken();
  // A local copy keeps the shared state alive across the await without reading a member of this
  // object afterwards.
  const std::shared_ptr<MavuChatPreviewAcknowledgements> previews = _previews;
  const QJsonObject query{{QStringLiteral("offset"), 0},
                          {QStringLiteral("personal_history"), 1},
                          {QStringLiteral("include_receipts"), 1}};
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("chat/conversations"), query);
  const QJsonObject answer = co_await std::move(pending);
  const QJsonValue data = answer.value(QStringLiteral("data"));
  const QString missing = QStringLiteral("Сервер не вернул список переписок");
  if (!data.isArray()) throw failure(missing);
  QList<QJsonObject> list;
  for (const QJsonValue& item : data.toArray()) {
    // One entry that isn't an object fails the whole list; dropping it silently would make a
    // conversation vanish without a trace.
    if (!item.isObject()) throw failure(missing);
    QJsonObject record = item.toObject();
    const QJsonValue customName = record.value(QStringLiteral("custom_name"));
    // Decoded only when the displayed name is the custom one. A name that differs from custom_name
    // is left alone, since an "&amp;" in it may be literal text.
    if (customName.isString() && !customName.toString().isEmpty() &&
        record.value(QStringLiteral("name")) == customName) {
      record.insert(QStringLiteral("name"), decodeEntities(customName.toString()));
    }
    list.append(record);
  }
  // Acknowledges only if the client still exists and the same session is active. After a change of
  // account the receipts would otherwise go out under the wrong one. A list fetched without a
  // token is returned without acknowledgement.
  if (self && token && self->sessionToken() == token) {
    // Runs on its own; the list is not held back for it.
    acknowledgePreviews(self, previews, list, *token);
  }
  co_return list;
}

QCoro::Task<std::optional<MavuChatConversation>> MavuChatOperations::conversationInfo(
    QString conversationId) {
  // An unusable id gives nullopt without a request, the same result as a conversation that wasn't
  // found; conversationForUser throws in the comparable case.
  if (!isActivityId(conversationId)) co_return std::nullopt;
  const QJsonObject query{{QStringLiteral("conversation_id"), conversationId},
                          {QStringLiteral("user_id"), QString()}};
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("chat/conversation"), query);
  const QJsonObject answer = co_await std::move(pending);
  const QJsonValue data = answer.value(QStringLiteral("data"));
  // The answer must name the conversation that was asked for, so a record for another one is not
  // handed to the caller.
  if (!data.isObject() ||
      textForm(data.toObject().value(QStringLiteral("conversation_id"))) != conversationId) {
    co_return std::nullopt;
  }
  co_return MavuChatConversation::read(data.toObject());
}

QCoro::Task<std::optional<MavuChatConversation>> MavuChatOperations::conversationForUser(
    QString userId) {
  // Throws before any request is made. As this is a coroutine, the caller sees the exception on
  // awaiting the task.
  if (!integerAtLeast(userId, 1)) throw failure(QStringLiteral("Некорректный ID собеседника"));
  const QJsonObject query{{QStringLiteral("conversation_id"), QString()},
                          {QStringLiteral("user_id"), userId}};
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("chat/conversation"), query);
  const QJsonObject answer = co_await std::move(pending);
  const QJsonValue data = answer.value(QStringLiteral("data"));
  if (!data.isObject()) co_return std::nullopt;
  const QJsonValue id = data.toObject().value(QStringLiteral("conversation_id"));
  // A record without a conversation id means there is no conversation to open with this user,
  // which is a normal result and not an error.
  if (id.isUndefined() || id.isNull()) co_return std::nullopt;
  co_return MavuChatConversation::read(data.toObject());
}

// Sends text to an existing conversation, to a recipient, or with both ids given. Arguments that
// can't form a request raise std::invalid_argument, apart from the failures of the request itself.
QCoro::Task<MavuChatSent> MavuChatOperations::sendMessage(std::optional<QString> conversationId,
                                                          QString message,
                                                          std::optional<QString> recipientId) {
  // An empty string counts as not given, so two empty ids are refused just like two missing ones.
  const bool hasConversation = conversationId && !conversationId->isEmpty();
  const bool hasRecipient = recipientId && !recipientId->isEmpty();
  if (!hasConversation && !hasRecipient) {
    throw std::invalid_argument("Recipient or conversation is required");
  }
  QJsonValue recipients(QJsonValue::Null);
  if (hasRecipient) {
    const auto id = parseInteger(*recipientId);
    if (!id) throw std::invalid_argument("Recipient id must be an integer");
    // The endpoint gets the recipients as a string that holds a JSON array, not as an array:
    // recipient "42" is sent as the text "[42]". Without a recipient the field is null.
    recipients = QString::fromUtf8(QJsonDocument(QJsonArray{*id}).toJson(QJsonDocument::Compact));
  }
  // An absent conversation id goes out as null, while a present but empty one goes out as an empty
  // string, which can happen when a recipient is given.
  const MavuOrderedObject body{
      {QStringLiteral("conversation_id"),
       conversationId ? QJsonValue(*conversationId) : QJsonValue(QJsonValue::Null)},
      {QStringLiteral("message"), message},
      {QStringLiteral("photo"), QString()},
      {QStringLiteral("video"), QString()},
      {QStringLiteral("voice_note"), QString()},
      {QStringLiteral("recipients"), recipients}};
  auto pending2 = _api.request(QStringLiteral("POST"), QStringLiteral("chat/message"), {}, body);
  const QJsonObject answer = co_await std::move(pending2);
  co_return MavuChatSent::read(answer.value(QStringLiteral("data")));
}

// Uses the same endpoint as sendChatMedia, with the kind fixed to music. The track is named by its
// id, so no upload id is involved.
QCoro::Task<MavuChatSent> MavuChatOperations::sendChatMusic(QString recipientId, QString trackId) {
  const MavuOrderedObject body{{QStringLiteral("recipient_id"), recipientId},
                               {QStringLiteral("kind"), QStringLiteral("music")},
                               {QStringLiteral("track_id"), trackId}};
  auto pending =
      _api.request(QStringLiteral("POST"), QStringLiteral("mavu/chat/media/send"), {}, body);
  const QJsonObject answer = co_await std::move(pending);
  co_return MavuChatSent::read(dataMap(answer));
}

QCoro::Task<MavuChatSent> MavuChatOperations::sendChatMedia(QString recipientId, QString kind,
                                                            QStringList uploadIds,
                                                            QString caption) {
  MavuOrderedObject body{{QStringLiteral("recipient_id"), recipientId},
                         {QStringLiteral("kind"), kind}};
  // A single file goes as the scalar upload_id; other counts go as the array upload_ids. An empty
  // list takes the second path too and is sent as an empty array.
  if (uploadIds.size() == 1) {
    body.insert(QStringLiteral("upload_id"), uploadIds.constFirst());
  } else {
    body.insert(QStringLiteral("upload_ids"), QJsonArray::fromStringList(uploadIds));
  }
  // The key is left out for an empty caption, so the server isn't handed an empty text as if it
  // were one.
  if (!caption.isEmpty()) body.insert(QStringLiteral("caption"), caption);
  auto pending =
      _api.request(QStringLiteral("POST"), QStringLiteral("mavu/chat/media/send"), {}, body);
  const QJsonObject answer = co_await std::move(pending);
  co_return MavuChatSent::read(dataMap(answer));
}

// Accepts several shapes of confirmation, unlike the methods that rely on isSuccess. The edit
// counts as done only if nothing in the answer signals refusal and at least one sign confirms it.
QCoro::Task<void> MavuChatOperations::editChatMessage(QString messageId, QString text) {
  const MavuOrderedObject body{{QStringLiteral("message_id"), messageId},
                               {QStringLiteral("text"), text}};
  auto pending =
      _api.request(QStringLiteral("POST"), QStringLiteral("mavu/chat/messages/edit"), {}, body);
  const QJsonObject answer = co_await std::move(pending);
  const QJsonValue success = answer.value(QLatin1String("success"));
  const QString status = textForm(answer.value(QLatin1String("status"))).toLower();
  static const QStringList failed = {QStringLiteral("error"), QStringLiteral("failed"),
                                     QStringLiteral("fail")};
  static const QStringList confirming = {QStringLiteral("success"), QStringLiteral("ok"),
                                         QStringLiteral("200"), QStringLiteral("201")};
  // Refusal wins over confirmation. An answer with success true and an error key is still refused,
  // even if the error value is null, because only the presence of the key is tested.
  const bool refused = answer.isEmpty() || success == QJsonValue(false) ||
                       failed.contains(status) || answer.contains(QLatin1String("error"));
  // One of three signs is enough: success true, a confirming status in any letter case, or a data
  // object. {"status": "OK"} passes; {"message": "x"} has neither refusal nor confirmation and
  // ends in the exception.
  const bool confirmed = success == QJsonValue(true) || confirming.contains(status) ||
                         answer.value(QLatin1String("data")).isObject();
  if (refused || !confirmed) {
    throw failure(QStringLiteral("Mavu endpoint did not confirm operation"));
  }
}

// Adds or takes back a reaction through one endpoint, with the "do" field choosing the direction.
// The reaction's name is sent in both cases.
QCoro::Task<void> MavuChatOperations::setChatReaction(QString messageId, MavuChatReaction reaction,
                                                      bool removing) {
  const auto id = integerAtLeast(messageId, 1);
  if (!id) throw failure(QStringLiteral("Сообщение недоступно"));
  const MavuOrderedObject body{
      {QStringLiteral("message_id"), *id},
      {QStringLiteral("do"), removing ? QStringLiteral("unreact") : QStringLiteral("react")},
      {QStringLiteral("reaction"), mavuChatReactionName(reaction)}};
  auto pending2 =
      _api.request(QStringLiteral("POST"), QStringLiteral("chat/reactions/react"), {}, body);
  const QJsonObject answer = co_await std::move(pending2);
  if (!isSuccess(answer)) throw failure(QStringLiteral("Не удалось подтвердить изменение реакции"));
}

// Pins the given message, or unpins when messageId is absent. A null result therefore means a
// confirmed unpin; failures throw and don't return null.
QCoro::Task<MavuChatMessage> MavuChatOperations::setChatPinnedMessage(
    QString conversationId, std::optional<QString> messageId) {
  const QString invalid = QStringLiteral("Не удалось определить сообщение или чат");
  const auto conversation = integerAtLeast(conversationId, 1);
  if (!conversation) throw failure(invalid);
  std::optional<qint64> message;
  // A messageId that is given but invalid throws. Treating it as absent would turn a failed pin
  // into an unpin.
  if (messageId) {
    message = integerAtLeast(*messageId, 1);
    if (!message) throw failure(invalid);
  }
  MavuOrderedObject body{{QStringLiteral("conversation_id"), *conversation}};
  if (message) body.insert(QStringLiteral("message_id"), *message);
  auto pending3 = _api.request(
      QStringLiteral("POST"),
      message ? QStringLiteral("chat/actions/pin") : QStringLiteral("chat/actions/unpin"), {},
      body);
  const QJsonObject answer = co_await std::move(pending3);

  const QString unconfirmed = QStringLiteral("Не удалось подтвердить изменение закрепа");
  const QJsonValue dataValue = answer.value(QStringLiteral("data"));
  if (!isSuccess(answer) || !dataValue.isObject()) throw failure(unconfirmed);
  const QJsonObject data = dataValue.toObject();
  // The key itself must be there. Reading a missing key yields undefined, not null, and so says
  // nothing about the state of the pin.
  if (textForm(data.value(QStringLiteral("conversation_id"))) != conversationId ||
      !data.contains(QStringLiteral("pinned_message"))) {
    throw failure(unconfirmed);
  }
  const QJsonValue pinned = data.value(QStringLiteral("pinned_message"));
  // An unpin is confirmed only by an explicit null. If the server still reports a pinned message,
  // the change didn't take effect.
  if (!message) {
    if (pinned.isNull()) co_return MavuChatMessage();
    throw failure(unconfirmed);
  }
  MavuChatMessage pin = _chatPin(pinned, conversationId);
  // The server must return the very message that was asked for; another valid pin in the same
  // conversation is not a confirmation. The null check comes first because the right side
  // dereferences pin.
  if (!pin || textForm(pin->map.value(QStringLiteral("message_id"))) != *messageId) {
    throw failure(unconfirmed);
  }
  co_return pin;
}

// Deletes up to 32 messages for the given scope and returns the ids the server confirms. The
// result may be smaller than the request, so the caller should drop just the returned messages.
QCoro::Task<QSet<QString>> MavuChatOperations::deleteChatMessages(QString conversationId,
                                                                  QStringList messageIds,
                                                                  MavuMessageDeletionScope scope) {
  const QString invalid = QStringLiteral("Не удалось определить сообщения для удаления");
  const auto conversation = integerAtLeast(conversationId, 1);
  if (!conversation) throw failure(invalid);
  QJsonArray ids;
  QSet<QString> requested;
  // Two sets for two purposes: the numbers detect repeats in the request, the texts are matched
  // against the answer and returned in the caller's own spelling.
  QSet<qint64> seen;
  for (const QString& text : messageIds) {
    const auto id = integerAtLeast(text, 1);
    if (!id) throw failure(invalid);
    // Repeats are dropped, not refused: "5", "5", "8" sends [5, 8].
    if (seen.contains(*id)) continue;
    seen.insert(*id);
    requested.insert(text);
    ids.append(*id);
  }
  // Checked after repeats are dropped, so 40 entries with 32 distinct ids pass. An empty request
  // throws as well.
  if (ids.isEmpty() || ids.size() > 32) throw failure(invalid);
  const QString scopeName = mavuMessageDeletionScopeName(scope);
  const MavuOrderedObject body{{QStringLiteral("conversation_id"), *conversation},
                               {QStringLiteral("message_ids"), ids},
                               {QStringLiteral("scope"), scopeName}};
  auto pending4 =
      _api.request(QStringLiteral("POST"), QStringLiteral("mavu/chat/messages/delete"), {}, body);
  const QJsonObject answer = co_await std::move(pending4);

  const QString unconfirmed = QStringLiteral("Сервер не подтвердил удаление");
  const QJsonValue dataValue = answer.value(QStringLiteral("data"));
  if (!isSuccess(answer) || !dataValue.isObject()) throw failure(unconfirmed);
  const QJsonObject data = dataValue.toObject();
  const QJsonValue removed = data.value(QStringLiteral("removed_message_ids"));
  // The echoed conversation and scope must match, so that a deletion for oneself isn't taken for a
  // deletion for everyone, or the reverse.
  if (textForm(data.value(QStringLiteral("conversation_id"))) != conversationId ||
      data.value(QStringLiteral("scope")) != QJsonValue(scopeName) || !removed.isArray()) {
    throw failure(unconfirmed);
  }
  QSet<QString> result;
  for (const QJsonValue& value : removed.toArray()) {
    const QString text = textForm(value);
    // Fewer ids than requested are fine, but an unknown or repeated one voids the whole answer.
    // For a request of 5 and 8, [5] returns the set with 5, while [5, 9] throws.
    if (!requested.contains(text) || result.contains(text)) throw failure(unconfirmed);
    result.insert(text);
  }
  co_return result;
}

// Clears the history for this account up to a message and returns the boundary the server reports.
// That boundary isn't compared with throughMessageId, so callers should go on with the returned
// value.
QCoro::Task<qint64> MavuChatOperations::deleteChatForMe(QString conversationId,
                                                        qint64 throughMessageId) {
  const auto conversation = integerAtLeast(conversationId, 1);
  // Zero is allowed as a boundary; negative values are refused before the request.
  if (!conversation || throughMessageId < 0) throw failure(QStringLiteral("Некорректный ID чата"));
  const MavuOrderedObject body{{QStringLiteral("conversation_id"), *conversation},
                               {QStringLiteral("clear_history"), 1},
                               {QStringLiteral("through_message_id"), throughMessageId}};
  auto pending =
      _api.request(QStringLiteral("POST"), QStringLiteral("chat/actions/leave"), {}, body);
  const QJsonObject answer = co_await std::move(pending);
  const QString unconfirmed = QStringLiteral("Сервер не подтвердил удаление чата");
  const QJsonValue dataValue = answer.value(QStringLiteral("data"));
  if (!isSuccess(answer) || !dataValue.isObject()) throw failure(unconfirmed);
  const QJsonObject data = dataValue.toObject();
  if (textForm(data.value(QStringLiteral("conversation_id"))) != conversationId) {
    throw failure(unconfirmed);
  }
  const QJsonValue cleared = data.value(QStringLiteral("cleared_through_message_id"));
  std::optional<qint64> through;
  // Limited to strings and numbers, so null, a boolean or a missing key leaves through empty and
  // ends in the failure below.
  if (cleared.isString() || cleared.isDouble()) through = integerValue(cleared);
  if (!through || *through < 0) throw failure(unconfirmed);
  co_return *through;
}

MavuChatAutomationSettings MavuChatAutomationSettings::read(const QJsonObject& map) {
  // True, the number 1 and the string "1" switch transcription on. Other values, including the
  // string "true" and a missing key, read as off.
  const QJsonValue transcribe = map.value(QLatin1String("auto_transcribe"));
  return {parseInteger(textForm(map.value(QLatin1String("auto_delete_seconds")))),
          transcribe == QJsonValue(true) || transcribe == QJsonValue(1) ||
              transcribe == QJsonValue(QStringLiteral("1"))};
}

QCoro::Task<MavuChatAutomationSettings> MavuChatOperations::chatAutomationSettings(
    QString conversationId) {
  const QJsonObject query{{QStringLiteral("conversation_id"), conversationId}};
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/chat/automation"), query);
  const QJsonObject answer = co_await std::move(pending);
  co_return MavuChatAutomationSettings::read(dataMap(answer));
}

// Returns the settings read from the answer, not the arguments, so the caller can show what the
// server really stored.
QCoro::Task<MavuChatAutomationSettings> MavuChatOperations::updateChatAutomationSettings(
    QString conversationId, qint64 autoDeleteSeconds, bool autoTranscribe) {
  const MavuOrderedObject body{{QStringLiteral("conversation_id"), conversationId},
                               {QStringLiteral("auto_delete_seconds"), autoDeleteSeconds},
                               {QStringLiteral("auto_transcribe"), autoTranscribe}};
  auto pending2 =
      _api.request(QStringLiteral("POST"), QStringLiteral("mavu/chat/automation"), {}, body);
  const QJsonObject answer = co_await std::move(pending2);
  co_return MavuChatAutomationSettings::read(dataMap(answer));
}

// Shared by chatAttachmentUrl and chatMusicAttachment. It doesn't judge the content; each of them
// checks the fields it needs.
QCoro::Task<QJsonObject> MavuChatOperations::_chatAttachment(QString mediaId) {
  const QJsonObject query{{QStringLiteral("media_id"), mediaId}};
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/chat/media"), query);
  const QJsonObject answer = co_await std::move(pending);
  co_return dataMap(answer);
}

// Accepts only https addresses on the site's own host and throws for others. A subdomain is a
// different host, so it fails too; port and path aren't compared. The original text is returned,
// not a form rebuilt by QUrl.
QString MavuChatOperations::_checkedChatAttachmentUrl(const QJsonValue& value) const {
  const QString text = textForm(value);
  // Strict parsing makes an address with illegal characters invalid, where the tolerant mode would
  // try to repair it.
  const QUrl url(text, QUrl::StrictMode);
  if (text.isEmpty() || !url.isValid() || url.scheme() != QLatin1String("https") ||
      url.host().isEmpty() || url.host() != _api.siteUrl().host()) {
    throw failure(QStringLiteral("Недействительный адрес медиа"));
  }
  return text;
}

QCoro::Task<QString> MavuChatOperations::chatAttachmentUrl(QString mediaId) {
  // The address check reads the site from the API object after the await. This pointer shows
  // whether that object still exists; if not, the method stops before touching it.
  QPointer<MavuApi> self(&_api);
  auto pending = _chatAttachment(mediaId);
  const QJsonObject data = co_await std::move(pending);
  if (!self) throw MavuStateError(QStringLiteral("Клиент закрыт"));
  co_return _checkedChatAttachmentUrl(data.value(QStringLiteral("url")));
}

QCoro::Task<MavuChatMusicDetails> MavuChatOperations::chatMusicAttachment(QString mediaId) {
  QPointer<MavuApi> self(&_api);
  auto pending = _chatAttachment(mediaId);
  const QJsonObject data = co_await std::move(pending);
  if (!self) throw MavuStateError(QStringLiteral("Клиент закрыт"));
  // The same endpoint serves other kinds of media, so a record of another kind is refused before
  // its fields are read as a track.
  if (data.value(QStringLiteral("kind")) != QJsonValue(QStringLiteral("music"))) {
    throw failure(QStringLiteral("Трек недоступен"));
  }
  MavuChatMusicDetails attachment;
  attachment.title = textForm(data.value(QStringLiteral("title"))).trimmed();
  // The title gets a fallback because it is meant to be shown; a missing artist stays empty.
  if (attachment.title.isEmpty()) attachment.title = QStringLiteral("Музыка");
  // Throws on an unacceptable address, so the caller doesn't receive details of a track without a
  // usable url.
  attachment.url = _checkedChatAttachmentUrl(data.value(QStringLiteral("url")));
  attachment.artist = textForm(data.value(QStringLiteral("artist"))).trimmed();
  co_return attachment;
}

QCoro::Task<MavuVoiceTranscriptResult> MavuChatOperations::chatVoiceRecognition(QString mediaId,
                                                                                QString messageId,
                                                                                bool retry) {
  MavuOrderedObject body{{QStringLiteral("message_id"), messageId},
                         {QStringLiteral("media_id"), mediaId}};
  // The key is sent only for a repeated attempt; a first request leaves it out and doesn't send
  // false.
  if (retry) body.insert(QStringLiteral("retry"), true);
  auto pending2 = _api.request(QStringLiteral("POST"),
                               QStringLiteral("mavu/chat/messages/transcribe"), {}, body);
  const QJsonObject answer = co_await std::move(pending2);
  const QJsonValue data = answer.value(QStringLiteral("data"));
  // Raises MavuTypeError, not the failure() used by most checks here, so a handler for one doesn't
  // necessarily cover the other.
  if (!data.isObject()) throw MavuTypeError("Missing recognition result");
  co_return MavuVoiceTranscriptResult::read(data.toObject());
}

MavuVoiceTranscriptResult MavuVoiceTranscriptResult::read(const QJsonObject& map) {
  // Starts from the defaults of the struct; a field that is missing or has an unsuitable type
  // keeps its default instead of failing the whole result.
  MavuVoiceTranscriptResult result;
  const QJsonValue status = map.value(QLatin1String("status"));
  if (!status.isUndefined() && !status.isNull()) result.status = textForm(status);
  const QJsonValue progress = map.value(QLatin1String("progress"));
  // Numbers only, taken without limiting their range; progress sent as text is ignored.
  if (progress.isDouble()) result.progress = progress.toDouble();
  const QJsonValue transcript = map.value(QLatin1String("transcript"));
  if (!transcript.isUndefined() && !transcript.isNull()) result.transcript = textForm(transcript);
  const QJsonValue language = map.value(QLatin1String("language"));
  if (language.isString()) result.language = language.toString();
  // Only a literal true marks the language as uncertain; 1 or "1" doesn't.
  result.languageUncertain = map.value(QLatin1String("language_uncertain")) == QJsonValue(true);
  const QJsonValue message = map.value(QLatin1String("message"));
  if (message.isString()) result.message = message.toString();
  return result;
}

MavuChatSticker MavuChatSticker::read(const QJsonObject& map) {
  MavuChatSticker sticker;
  sticker.id = textForm(map.value(QLatin1String("id")));
  sticker.code = textForm(map.value(QLatin1String("code")));
  sticker.url = textForm(map.value(QLatin1String("url")));
  sticker.title = textForm(map.value(QLatin1String("title"))).trimmed();
  sticker.categoryId = textForm(map.value(QLatin1String("category_id")));
  sticker.category = textForm(map.value(QLatin1String("category"))).trimmed();
  // Stickers are enabled unless the server says otherwise. False, the number 0 and the string "0"
  // disable one; a missing key, null or another string leaves it enabled.
  const QJsonValue enabled = map.value(QLatin1String("enabled"));
  if (enabled.isBool()) {
    sticker.enabled = enabled.toBool();
  } else if (enabled.isDouble()) {
    sticker.enabled = enabled.toDouble() != 0;
  } else {
    sticker.enabled = !(enabled.isString() && enabled.toString() == QLatin1String("0"));
  }
  return sticker;
}

QCoro::Task<QList<MavuChatSticker>> MavuChatOperations::stickers() {
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/stickers"));
  const QList<QJsonObject> maps = dataList(co_await std::move(pending));
  QList<MavuChatSticker> list;
  list.reserve(maps.size());
  // Server order is kept and disabled stickers stay in the list, so filtering by enabled is up to
  // the caller.
  for (const QJsonObject& map : maps) list.append(MavuChatSticker::read(map));
  co_return list;
}

QCoro::Task<QList<QJsonObject>> MavuChatOperations::contacts(QString filter) {
  // The offset is fixed at 0, so this asks for the start of the matching contacts and not for
  // later pages.
  const QJsonObject query{{QStringLiteral("query"), filter}, {QStringLiteral("offset"), 0}};
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("chat/contacts"), query);
  co_return dataList(co_await std::move(pending));
}

// The site is read before the answer is awaited: nothing of this object is
// touched once it is in.
QCoro::Task<QList<MavuChatListRecord>> MavuChatOperations::chatListConversations() {
  const QString site = siteHost();
  auto listing = conversations();
  const QList<QJsonObject> maps = co_await std::move(listing);
  co_return MavuChatListRecord::readAll(maps, MavuChatListRecord::Kind::conversation, site);
}

// Reads contacts as person records, as chatListFriends does with friends, so both lists can be
// handled alike.
QCoro::Task<QList<MavuChatListRecord>> MavuChatOperations::chatListContacts() {
  const QString site = siteHost();
  auto listing = contacts();
  const QList<QJsonObject> maps = co_await std::move(listing);
  co_return MavuChatListRecord::readAll(maps, MavuChatListRecord::Kind::person, site);
}

QCoro::Task<QList<MavuChatListRecord>> MavuChatOperations::chatListFriends() {
  const QString site = siteHost();
  // A local of the coroutine, so it lives until the awaited friends() call has finished. A
  // temporary would be destroyed at the end of its statement, while that call may still be
  // running.
  MavuPeopleOperations people(_api);
  auto listing = people.friends();
  const QList<QJsonObject> maps = co_await std::move(listing);
  co_return MavuChatListRecord::readAll(maps, MavuChatListRecord::Kind::person, site);
}

std::optional<QString> MavuChatOperations::sessionUserId() const {
  return MavuSessionOperations(_api).sessionUserId();
}

// The authority includes a port if the address has one, unlike the host() used in the attachment
// check: for port 8443 this ends in ":8443".
QString MavuChatOperations::siteHost() const { return _api.siteUrl().authority(); }

QUrl MavuChatOperations::siteUrl() const { return _api.siteUrl(); }

// Asks the server through the profile summary, so it needs a request and can throw, whereas
// sessionUserId answers at once.
QCoro::Task<std::optional<QString>> MavuChatOperations::ownUserId() {
  MavuProfileOperations profile(_api);
  auto asking = profile.profileSummary();
  const QJsonObject reply = co_await std::move(asking);
  const QJsonValue user =
      reply.value(QLatin1String("data")).toObject().value(QLatin1String("user"));
  // A missing data or user object turns into an empty object on the way, so an incomplete answer
  // ends as nullopt and not as an exception.
  const QString id = textForm(user.toObject().value(QLatin1String("user_id")));
  if (id.isEmpty()) co_return std::nullopt;
  co_return id;
}

QCoro::Task<std::optional<QString>> MavuChatOperations::accountName() {
  return MavuAccountStorage::accountName(_api);
}

// Streams a file to the server and returns the id of the stored upload. The callbacks and the
// source opener are handed on to uploadPrivateStream; this method checks only the final answer.
QCoro::Task<QString> MavuChatOperations::uploadChatFile(QString mime, QString name,
                                                        std::function<void(double)> onProgress,
                                                        MavuSourceOpener openSource,
                                                        std::function<bool()> shouldContinue,
                                                        qint64 size) {
  // An upload id is 32 lowercase hexadecimal digits. The expression is static, so it is built once
  // and reused by later uploads.
  static const QRegularExpression uploadIdForm(QStringLiteral("^[a-f0-9]{32}$"));
  auto storing = _api.uploadPrivateStream(std::move(mime), std::move(name), std::move(onProgress),
                                          std::move(openSource), std::move(shouldContinue), size);
  const QJsonObject stored = co_await std::move(storing);
  const QJsonValue idValue = stored.value(QLatin1String("id"));
  // An id that isn't a string becomes empty, fails the pattern and is reported as an unconfirmed
  // upload.
  const QString id = idValue.isString() ? idValue.toString() : QString();
  if (!uploadIdForm.match(id).hasMatch()) {
    throw MavuApiException(QStringLiteral("Сервер не подтвердил загрузку файла"));
  }
  co_return id;
}

QCoro::Task<QString> MavuChatOperations::syncDirectText(QString conversationId, QString directId,
                                                        QString text) {
  return MavuChatDirect::sync(_api, std::move(conversationId), std::move(directId),
                              std::move(text));
}

// Each MavuChatOperations keeps its own record of acknowledged previews, so callers should share
// the object obtained here; separately built ones would acknowledge the same ids again.
MavuChatOperations& mavuChatOperations(MavuServices& services) {
  return services.areaObject<MavuChatOperations>(
      [&services] { return std::make_shared<MavuChatOperations>(services.api()); });
}

// Creates a group and returns its conversation id. Member ids are passed on without checks here,
// and the nonce is the caller's to choose.
QCoro::Task<QString> MavuChatOperations::createChatGroup(QString name, QList<qint64> memberIds,
                                                         QString nonce) {
  QJsonArray members;
  for (qint64 id : memberIds) members.append(id);
  const MavuOrderedObject body{{QStringLiteral("name"), name},
                               {QStringLiteral("member_ids"), members},
                               {QStringLiteral("nonce"), nonce}};
  auto pending2 =
      _api.request(QStringLiteral("POST"), QStringLiteral("mavu/chat/groups/create"), {}, body);
  const QJsonObject answer = co_await std::move(pending2);
  const QJsonValue data = answer.value(QStringLiteral("data"));
  const QString id = data.isObject()
                         ? textForm(data.toObject().value(QStringLiteral("conversation_id")))
                         : QString();
  // Success alone isn't enough: without a positive conversation id the caller would have no group
  // to open.
  if (!isSuccess(answer) || !integerAtLeast(id, 1)) {
    throw failure(QStringLiteral("Сервер не подтвердил создание чата"));
  }
  co_return id;
}

namespace {

// Accepts the three forms in which a set flag may arrive; the number 2 or the string "true" counts
// as unset.
bool truthyFlag(const QJsonValue& value) {
  return value == QJsonValue(true) || value == QJsonValue(1) || value == QJsonValue("1");
}

std::optional<QString> memberId(const QJsonValue& value) {
  if (value.isObject()) {
    const QJsonObject map = value.toObject();
    // The presence of user_id decides, not its value: {"user_id": null, "id": 7} gives nullopt,
    // while {"id": 7} goes on to check 7. The recursion also follows an object nested under either
    // key.
    if (map.contains(QLatin1String("user_id")))
      return memberId(map.value(QLatin1String("user_id")));
    return memberId(map.value(QLatin1String("id")));
  }
  if (value.isArray() || value.isUndefined() || value.isNull()) return std::nullopt;
  const QString text = textForm(value).trimmed();
  if (!isActivityId(text)) return std::nullopt;
  return text;
}

}  // namespace

// Builds a conversation from records of differing shapes: it tries alternative keys for the id,
// infers whether it is a group and gathers possible members. Missing fields don't throw; they
// leave empty texts or an empty member list.
MavuChatConversation MavuChatConversation::read(const QJsonObject& map) {
  MavuChatConversation conversation;
  QString id = textForm(map.value(QLatin1String("conversation_id")));
  if (id.isEmpty()) id = textForm(map.value(QLatin1String("conversationId")));
  conversation.id = id.trimmed();
  conversation.plainId = textForm(map.value(QLatin1String("id"))).trimmed();
  conversation.name = displayName(map);
  const QString node = textForm(map.value(QLatin1String("node_id"))).trimmed();
  const QJsonValue recipients = map.value(QLatin1String("recipients"));
  // One of three signs is enough for a group: the flag, a node id other than "0", or at least two
  // recipients. With node_id "0", one recipient and no flag it is a private chat.
  conversation.group = truthyFlag(map.value(QLatin1String("multiple_recipients"))) ||
                       (!node.isEmpty() && node != QLatin1String("0")) ||
                       (recipients.isArray() && recipients.toArray().size() >= 2);
  // The order matters, because peerId returns the first member that isn't the own account. Keys
  // naming the other side come before general ones such as user_id and sender_id, and participants
  // come last.
  QList<QJsonValue> candidates;
  for (const char* key :
       {"other_user_id", "peer_id", "recipient_id", "to_user_id", "receiver_id", "user_id",
        "sender_id", "from_user_id", "peer", "recipient", "user", "participant"}) {
    candidates.append(map.value(QLatin1String(key)));
  }
  const QJsonValue participants = map.value(QLatin1String("participants"));
  if (participants.isArray()) {
    for (const QJsonValue& member : participants.toArray()) candidates.append(member);
  }
  // Unusable candidates are skipped and repeats are kept, so the size of members is not a count of
  // people. A user found under both peer_id and participants is listed twice.
  for (const QJsonValue& candidate : candidates) {
    if (const std::optional<QString> member = memberId(candidate))
      conversation.members.append(*member);
  }
  conversation.person = MavuActivityPerson::conversation(map, QString());
  return conversation;
}

// Keeps the order of the input and gives one conversation per record, so positions in the two
// lists correspond.
QList<MavuChatConversation> MavuChatConversation::readAll(const QList<QJsonObject>& maps) {
  QList<MavuChatConversation> out;
  out.reserve(maps.size());
  for (const QJsonObject& map : maps) out.append(read(map));
  return out;
}

std::optional<QString> MavuChatConversation::peerId(const std::optional<QString>& ownId) const {
  // A group has no single peer: ringing whichever member comes first would
  // call a stranger.
  if (group) return std::nullopt;
  // With own id "7" and members "7", "9" the result is "9". Without an own id the first member is
  // returned, which may be the account itself, so callers should pass the id when they know it.
  for (const QString& member : members) {
    if (!ownId || member != *ownId) return member;
  }
  // Reached when there are no members or the own account is the only one found.
  return std::nullopt;
}

// Built on conversations(), so names arrive decoded and previews get acknowledged here too. After
// the await only the returned records are used, not this object.
QCoro::Task<QList<MavuChatConversation>> MavuChatOperations::conversationRecords() {
  auto listing = conversations();
  co_return MavuChatConversation::readAll(co_await std::move(listing));
}
