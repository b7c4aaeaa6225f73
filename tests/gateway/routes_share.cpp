// mavu/share: the inbox of stored files and nearby requests, the people one
// may send to, sending an uploaded file, accepting (a download link, or a
// pairing code for a nearby request) and declining.
//
// state("share"): `entries`, the stored entries with their `owner` (whose
// inbox lists them) and `upload_id`; switches `data` (answered instead of
// every action's data, e.g. a list), `bad_sha256` (accept answers a digest
// in upper case) and `link` (accept answers this address instead).
// Failures and holds come from the gateway's fault switch on "mavu/share".
#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QRegularExpression>

#include "mavu_service_model.h"
#include "mavu_test_gateway.h"
#include "routes.h"
#include "routes_share.h"

namespace {

using Model = MavuServiceModel;

// How long the service keeps a shared file.
constexpr qint64 kKeptFor = 7 * 24 * 3600;

// One table for all gateways, keyed by address and created on first use. It is returned by
// reference because callers insert into it and remove from it.
QHash<const MavuTestGateway*, MavuSharePairingHandler>& pairingHandlers() {
  static QHash<const MavuTestGateway*, MavuSharePairingHandler> handlers;
  return handlers;
}

// Returns a copy, empty when nothing was stored. Changes to it reach the state only through
// setEntries.
QJsonArray entries(MavuTestGateway& gateway) {
  return gateway.state(QStringLiteral("share")).value(QLatin1String("entries")).toArray();
}

// Replaces only the list; the test switches beside it in the same state object stay as they are.
void setEntries(MavuTestGateway& gateway, const QJsonArray& list) {
  gateway.state(QStringLiteral("share")).insert(QStringLiteral("entries"), list);
}

// The entry of `me` with `id`, or -1.
qsizetype findEntry(const QJsonArray& list, qint64 me, const QString& id) {
  // The id alone is not enough: the owner must match too, so a user cannot reach an entry in
  // another inbox, and the same id may stand in two inboxes.
  for (qsizetype i = 0; i < list.size(); ++i) {
    const QJsonObject entry = list[i].toObject();
    if (mavuText(entry.value(QLatin1String("id"))) == id &&
        entry.value(QLatin1String("owner")).toInteger() == me) {
      return i;
    }
  }
  return -1;
}

// Works on its own copy, so the stored entry keeps the fields removed here. Sender names are
// looked up on each call and are simply absent when the sender has no account. Owner, upload id
// and pairing code are internal and do not go out to the client.
QJsonObject inboxView(Model& model, QJsonObject entry) {
  const qint64 sender = mavuInteger(entry.value(QLatin1String("sender")));
  if (const Model::Account* account = model.account(sender)) {
    entry.insert(QStringLiteral("user_firstname"), account->firstName);
    entry.insert(QStringLiteral("user_lastname"), account->lastName);
    entry.insert(QStringLiteral("user_name"), account->username);
  }
  entry.remove(QStringLiteral("owner"));
  entry.remove(QStringLiteral("upload_id"));
  entry.remove(QStringLiteral("pairing"));
  return entry;
}

// Scans the "storage" state, not "share". An unknown id gives an empty object, which callers test
// with isEmpty.
QJsonObject storedFile(MavuTestGateway& gateway, const QString& uploadId) {
  for (const QJsonValue& file :
       gateway.state(QStringLiteral("storage")).value(QLatin1String("files")).toArray()) {
    if (file.toObject().value(QLatin1String("id")).toString() == uploadId) return file.toObject();
  }
  return {};
}

// Every successful answer of mavu/share passes through here, so the `data` switch replaces them
// all. By then the action has taken effect: a send answered with a list has still stored its
// entry. Refusals are returned directly and are not affected. The test is for the key's presence,
// so a null can be answered as well.
MavuGatewayReply answer(MavuTestGateway& gateway, const QJsonValue& data) {
  const QJsonObject& switches = gateway.state(QStringLiteral("share"));
  if (switches.contains(QLatin1String("data"))) {
    return MavuGatewayReply::success(switches.value(QLatin1String("data")));
  }
  return MavuGatewayReply::success(data);
}

}  // namespace

// Each gateway has one handler; registering another replaces it.
void mavuOnSharePairing(MavuTestGateway& gateway, MavuSharePairingHandler handler) {
  pairingHandlers().insert(&gateway, std::move(handler));
}

// Appends the entry as given, without the checks that a send makes. It needs at least `id` and
// `owner`, since findEntry looks for both, and `mode` must be "nearby" if it is to be accepted
// with a pairing code.
QJsonObject mavuAddShareEntry(MavuTestGateway& gateway, QJsonObject entry) {
  QJsonArray list = entries(gateway);
  list.append(entry);
  setEntries(gateway, list);
  return entry;
}

// All actions share one route and are told apart by `action` in the body. Inbox and recipients
// only read, send adds an entry to the recipient's inbox, and decline and accept work on an entry
// in the caller's own inbox.
void registerShareRoutes(MavuTestGateway& gateway) {
  // Drops the handler with its gateway; otherwise a later gateway created at the same address
  // would inherit it. The pointer is captured only as a key and must not be dereferenced, because
  // `destroyed` is emitted when the derived object is already gone.
  QObject::connect(&gateway, &QObject::destroyed,
                   [key = &gateway] { pairingHandlers().remove(key); });
  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/share"),
      [&gateway](Model& model, qint64 me, const MavuGatewayCall& call) {
        const QString action = call.body.value(QLatin1String("action")).toString();
        const QString id = mavuText(call.body.value(QLatin1String("id")));
        // A working copy for this call. The branches that change it must call setEntries before
        // they answer.
        QJsonArray list = entries(gateway);
        if (action == QLatin1String("inbox")) {
          QJsonArray items;
          for (const QJsonValue& value : list) {
            // Expiry is not checked, so an entry whose expires_at has passed is still listed and
            // the client has to deal with it.
            if (value.toObject().value(QLatin1String("owner")).toInteger() == me) {
              items.append(inboxView(model, value.toObject()));
            }
          }
          return answer(gateway, QJsonObject{{QStringLiteral("items"), items}});
        }
        if (action == QLatin1String("recipients")) {
          QJsonArray items;
          for (const qint64 friendId : model.friendsOf(me)) {
            const Model::Account* account = model.account(friendId);
            // A friend id without an account is left out instead of giving a row without a name.
            if (!account) continue;
            items.append(QJsonObject{{QStringLiteral("user_id"), account->id},
                                     {QStringLiteral("user_firstname"), account->firstName},
                                     {QStringLiteral("user_lastname"), account->lastName},
                                     {QStringLiteral("user_name"), account->username},
                                     {QStringLiteral("user_picture"), account->picture}});
          }
          return answer(gateway, QJsonObject{{QStringLiteral("items"), items}});
        }
        if (action == QLatin1String("send")) {
          // The client picks the transfer id, which is what lets it repeat a send. It must be
          // exactly 32 lowercase hex digits; the same digits in upper case are refused.
          static const QRegularExpression transferId(QStringLiteral("^[a-f0-9]{32}$"));
          if (!transferId.match(id).hasMatch()) {
            return mavuBadRequest(QStringLiteral("Недопустимый идентификатор передачи"));
          }
          const QString recipientText = mavuText(call.body.value(QLatin1String("recipient")));
          // A recipient of "0" means the sender's own inbox: for user 1001 the entry gets owner
          // 1001 and is_self true. It is matched as text before the value is read as an account
          // id.
          const qint64 recipient = recipientText == QLatin1String("0")
                                       ? me
                                       : mavuInteger(call.body.value(QLatin1String("recipient")));
          if (!model.account(recipient))
            return mavuNotFound(QStringLiteral("Пользователь не найден"));
          const QString uploadId = mavuText(call.body.value(QLatin1String("upload_id")));
          const QJsonObject file = storedFile(gateway, uploadId);
          // A file of another user gets the same answer as one that does not exist.
          if (file.isEmpty() || file.value(QLatin1String("owner")).toInteger() != me) {
            return mavuNotFound(QStringLiteral("Файл не найден"));
          }
          // A retried send of the same transfer is the same entry.
          if (findEntry(list, recipient, id) < 0) {
            // Name and size are copied from the stored file, and upload_id is what accept later
            // uses to find the bytes. The entry expires 604800 seconds, seven days, from now.
            // Since a retry does not come here, it neither extends that time nor changes the file.
            list.append(QJsonObject{
                {QStringLiteral("id"), id},
                {QStringLiteral("mode"), QStringLiteral("remote")},
                {QStringLiteral("is_self"), recipient == me},
                {QStringLiteral("status"), QStringLiteral("pending")},
                {QStringLiteral("filename"), file.value(QLatin1String("name"))},
                {QStringLiteral("bytes"), file.value(QLatin1String("size"))},
                {QStringLiteral("expires_at"), QDateTime::currentSecsSinceEpoch() + kKeptFor},
                {QStringLiteral("sender"), me},
                {QStringLiteral("owner"), recipient},
                {QStringLiteral("upload_id"), uploadId}});
            setEntries(gateway, list);
          }
          return answer(gateway, QJsonObject{});
        }
        // Searched among the caller's own entries only. A miss gives -1, which decline and accept
        // each check before using it as an index.
        const qsizetype index = findEntry(list, me, id);
        if (action == QLatin1String("decline")) {
          if (index < 0) return mavuNotFound(QStringLiteral("Передача не найдена"));
          // Only the inbox entry goes; the uploaded bytes are left alone.
          list.removeAt(index);
          setEntries(gateway, list);
          return answer(gateway, QJsonObject{});
        }
        if (action == QLatin1String("accept")) {
          if (index < 0) return mavuNotFound(QStringLiteral("Передача не найдена"));
          QJsonObject entry = list[index].toObject();
          // The presence of `pairing` selects the nearby path, in which no link is answered.
          // Without it, accept is a download.
          if (call.body.contains(QLatin1String("pairing"))) {
            if (entry.value(QLatin1String("mode")).toString() != QLatin1String("nearby")) {
              return mavuBadRequest(QStringLiteral("Это не запрос на передачу рядом"));
            }
            const QString pairing = call.body.value(QLatin1String("pairing")).toString();
            entry.insert(QStringLiteral("status"), QStringLiteral("accepted"));
            entry.insert(QStringLiteral("pairing"), pairing);
            // `entry` is a copy, so it has to be put back into the list and the list into the
            // state. This is done before the handler runs, so a handler that reads the state finds
            // the entry already accepted.
            list[index] = entry;
            setEntries(gateway, list);
            // Without a registered handler, value() gives an empty one and the call is skipped.
            // The handler gets the full entry with owner and pairing code, not the trimmed view
            // from the inbox.
            if (const auto handler = pairingHandlers().value(&gateway)) handler(pairing, entry);
            return answer(gateway, QJsonObject{});
          }
          const QString uploadId = entry.value(QLatin1String("upload_id")).toString();
          // The digest is computed from the bytes held at this moment, under the same "upload:"
          // key that storeDemoFile uses. The entry is not changed, so a download can be accepted
          // repeatedly.
          const QByteArray& bytes = gateway.blob(QStringLiteral("upload:") + uploadId);
          QString digest = QString::fromLatin1(
              QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
          const QJsonObject& switches = gateway.state(QStringLiteral("share"));
          // toHex writes lowercase, so this changes only the letters: "3fa0" becomes "3FA0", still
          // the same digest to a reader that ignores case.
          if (switches.value(QLatin1String("bad_sha256")).toBool()) digest = digest.toUpper();
          QString link = mavuStoredFileLink(gateway, uploadId);
          // Tested by presence, so whatever the switch holds replaces the real link, while the
          // digest still belongs to the stored bytes.
          if (switches.contains(QLatin1String("link"))) {
            link = switches.value(QLatin1String("link")).toString();
          }
          return answer(gateway, QJsonObject{{QStringLiteral("url"), link},
                                             {QStringLiteral("sha256"), digest}});
        }
        return mavuBadRequest(QStringLiteral("Неизвестное действие"));
      });
}

namespace {

// A repeatable pattern instead of random data, so a received file can be compared byte for byte.
// With seed 7 it starts 7, 38, 69, and at i = 8 the sum 255 wraps to 4. It repeats every 251
// bytes, and different small seeds give different content.
QByteArray demoBytes(qsizetype size, int seed) {
  QByteArray bytes(size, '\0');
  for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed) % 251);
  return bytes;
}

// The bytes of a shared file where the media address finds them. Not listed
// among the account's stored files: the suites count those.
QString storeDemoFile(MavuTestGateway& gateway, const QString& key, const QByteArray& bytes) {
  // The id is the MD5 of the key in hex, so it is the same on every run and has the 32-digit form
  // that send demands of transfer ids.
  const QString id =
      QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Md5).toHex());
  gateway.blob(QStringLiteral("upload:") + id) = bytes;
  return id;
}

}  // namespace

// 49152 bytes, built anew but identical on each call, so both ends of a nearby transfer can obtain
// them independently.
QByteArray mavuShareDemoNearbyBytes() { return demoBytes(48 * 1024, 7); }

// Fills the inbox of user 1001. Entries are appended, so it is meant to run once per gateway. The
// nearby entry has no upload_id, because its bytes do not come from the gateway, and its size is
// taken from mavuShareDemoNearbyBytes so that the two agree.
void seedShareDemoData(MavuTestGateway& gateway) {
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  struct Demo {
    // Hashed as it stands for the entry id and with "upload-" in front for the upload id, so the
    // two ids differ.
    const char* key;
    QString name;
    qsizetype size;
    qint64 sender;
    qint64 expiresAt;
  };
  const Demo stored[] = {
      // Own files: one the service drops in three hours, one already gone.
      {"share-own-expiring", QStringLiteral("Договор аренды.pdf"), 180 * 1024, 1001,
       now + 3 * 3600},
      {"share-own-expired", QStringLiteral("Старые фото.zip"), 640 * 1024, 1001, now - 3600},
      // A file ivan sent.
      {"share-from-ivan", QStringLiteral("Билеты в кино.pdf"), 96 * 1024, 1003, now + 6 * 86400},
  };
  int seed = 0;
  for (const Demo& demo : stored) {
    // The seed grows before use, so the files get 1, 2 and 3 in table order; reordering the table
    // changes their contents.
    const QString upload =
        storeDemoFile(gateway, QStringLiteral("upload-") + QString::fromLatin1(demo.key),
                      demoBytes(demo.size, ++seed));
    // Added directly, not through the send action: send looks files up in the storage list, where
    // these are not, and could not create an entry that has already expired.
    mavuAddShareEntry(
        gateway,
        QJsonObject{{QStringLiteral("id"),
                     QString::fromLatin1(
                         QCryptographicHash::hash(demo.key, QCryptographicHash::Md5).toHex())},
                    {QStringLiteral("mode"), QStringLiteral("remote")},
                    {QStringLiteral("is_self"), demo.sender == 1001},
                    {QStringLiteral("status"), QStringLiteral("pending")},
                    {QStringLiteral("filename"), demo.name},
                    {QStringLiteral("bytes"), qint64(demo.size)},
                    {QStringLiteral("expires_at"), demo.expiresAt},
                    {QStringLiteral("sender"), demo.sender},
                    {QStringLiteral("owner"), 1001},
                    {QStringLiteral("upload_id"), upload}});
  }
  // ivan's phone asks to send a photo directly.
  mavuAddShareEntry(gateway,
                    QJsonObject{{QStringLiteral("id"), QStringLiteral("nearby-ivan-1")},
                                {QStringLiteral("mode"), QStringLiteral("nearby")},
                                {QStringLiteral("is_self"), false},
                                {QStringLiteral("status"), QStringLiteral("pending")},
                                {QStringLiteral("filename"), QStringLiteral("Прогулка.jpg")},
                                {QStringLiteral("bytes"), mavuShareDemoNearbyBytes().size()},
                                {QStringLiteral("sender"), 1003},
                                {QStringLiteral("owner"), 1001}});
}
