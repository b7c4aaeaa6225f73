// The messenger's encrypted store on this device: the chat list, each
// conversation's history and the unsent texts, so a chat opens at once and a
// text survives a restart.
//
// Files live in <application support>/mavu_messages_v1/, one per key, named
// SHA-256(scope + "|" + key) + ".enc". A file is the JSON text
// {"n":nonce,"c":cipher text,"m":tag} (padded base64 each); the plain text is
// the gzip form of the payload's UTF-8 JSON, sealed with AES-256-GCM under a
// 12-byte random nonce per write, no associated data, a 16-byte tag.
//
// The scope is SHA-256 hex of host + "|" + the account's storage name
// (MavuAccountStorage): every sign-in of one account finds its data, another
// account on the same computer neither finds nor reads it. The key is 32
// random bytes per scope in the secure store ("mavu_chat_local_aes_" + scope).
//
// Reads never fail: damaged, foreign or undecryptable files read as nothing,
// except for the outgoing queue, whose reader tells a file it could not read
// from one that is not there.
// Writes of one file run in order, each replacing the file whole (temporary
// file, flush to disk, rename, folder flush); encoding and disk work run off
// the calling thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "services/gateway/mavu_json.h"
#include "services/messenger/mavu_chat_list_record.h"
#include "services/messenger/mavu_chat_message_presentation.h"
#include "services/messenger/mavu_outgoing_text.h"

class MavuApi;
class MavuSerialQueue;

// A conversation's stored history.
struct MavuCachedHistory {
  // The rows carry an older-cursor entry (text or null).
  bool hasPagination = false;
  QList<QJsonObject> items;
  std::optional<QString> olderCursor;
};

// What a read of a stored file found. `unreadable`: a file may be there but
// could not be read (a locked or late secure store, a missing or replaced
// key, a damaged file, no account to name it); whoever rewrites the file
// never does so on the strength of such a read.
enum class MavuStoredRead { absent, read, unreadable };

// The stored outgoing queue; `entries` only when `state` is read.
struct MavuStoredOutgoing {
  MavuStoredRead state = MavuStoredRead::absent;
  QList<MavuOutgoingEntry> entries;
  bool unreadable() const { return state == MavuStoredRead::unreadable; }
};

// A stored history as the conversation shows it, each row read once.
struct MavuStoredHistory {
  bool hasPagination = false;
  QList<MavuChatMessage> messages;
  std::optional<QString> olderCursor;
};

class MavuLocalChatCache {
 public:
  static constexpr int kMaxRows = 120;
  static constexpr qsizetype kMaxPayloadBytes = 300'000;
  static constexpr int kMinRowsForByteCut = 10;
  static const QString kInboxKey;  // "inbox:dialogs"

  // Keys and remembered conversations go to the client's secure store.
  // `folder` defaults to the application-support folder + "/mavu_messages_v1".
  explicit MavuLocalChatCache(MavuApi& api, QString folder = {});
  ~MavuLocalChatCache();
  MavuLocalChatCache(const MavuLocalChatCache&) = delete;
  MavuLocalChatCache& operator=(const MavuLocalChatCache&) = delete;

  // The chat list, newest first (the first 120 are kept): each record's map
  // as it was read, so a later reading finds every key again.
  QCoro::Task<void> saveInbox(QList<MavuChatListRecord> conversations);
  // Each stored map read as a conversation; none when the stored payload is
  // not a list (nothing stored, signed out, unreadable).
  QCoro::Task<std::optional<QList<MavuChatListRecord>>> readInbox();
  // A history, oldest first, with the cursor of the next older page; kept
  // with the cursor while no row is trimmed.
  QCoro::Task<void> saveHistory(QString conversationId, QList<QJsonObject> messages,
                                std::optional<QString> olderCursor);
  QCoro::Task<MavuCachedHistory> readHistory(QString conversationId);
  // Plain lists of rows (queues, inboxes); the last rows are kept. Ordered
  // rows keep their key order in the file. `keepAll` skips the row and byte
  // limits, for a caller that trims by its own rules (the outgoing queue
  // never drops a text the server may not hold).
  QCoro::Task<void> saveRows(QString key, QList<MavuOrderedObject> rows, bool keepAll = false);
  QCoro::Task<void> saveRows(QString key, QList<QJsonObject> rows);
  QCoro::Task<QList<QJsonObject>> readMessages(QString key);

  // ---- The conversation's records over the rows above ----
  // A shown history, each message stored as its whole map.
  QCoro::Task<void> saveShownHistory(QString conversationId, QList<MavuChatMessage> messages,
                                     std::optional<QString> olderCursor);
  QCoro::Task<MavuStoredHistory> readShownHistory(QString conversationId);
  // The texts the direct channel brought whose server copy has not come yet
  // ("direct-inbox:" + conversation id), stored by arrival; a row without a
  // text `mavu_direct_id` reads as nothing.
  QCoro::Task<void> saveDirectInbox(QString conversationId, QList<MavuChatMessage> rows);
  QCoro::Task<QList<MavuChatMessage>> readDirectInbox(QString conversationId);
  // The row of a text that came over the direct channel at `arrived`.
  static MavuChatMessage directInboxRow(const QString& directId, const QString& text,
                                        const QString& userId, const QDateTime& arrived);
  // The outgoing queue under `key`, by MavuOutgoingTexts' row rules and
  // without the row limits (they trim by their own); entries read back as
  // MavuOutgoingTexts::restored gives them. A stored payload that is not a
  // list reads as unreadable.
  QCoro::Task<void> saveOutgoing(QString key, QList<MavuOutgoingEntry> queue);
  QCoro::Task<MavuStoredOutgoing> readOutgoing(QString key);

  // The conversation of a peer, in the secure store. Remembering passes the
  // store's failures on; the lookup gives none for every failure.
  QCoro::Task<void> rememberConversation(QString peerUserId, QString conversationId);
  QCoro::Task<std::optional<QString>> rememberedConversation(QString peerUserId);

  // Completes when every write started so far has ended (quit waits for it).
  // Writes and reads already started finish after the cache has gone.
  QCoro::Task<void> whenWritesDone();
  int pendingWrites() const;
  // Expires with the cache: a loop that outlives its owner checks it before
  // it starts another write.
  std::weak_ptr<const void> lifetime() const { return _lifetime; }

  // ---- The format, for tests and tools ----
  struct Snapshot {
    QString key;
    // Encoded rows (compact JSON objects).
    QList<QByteArray> rows;
    bool history = false;
    std::optional<QString> olderCursor;
    bool newestFirst = false;
    bool keepAll = false;
  };
  // The payload JSON after the row and byte limits.
  static QByteArray encodePayload(Snapshot snapshot);
  // The file text for a payload; fails with std::runtime_error.
  static QByteArray sealFile(const QByteArray& payload, const QByteArray& key);
  // The payload of a file text; none for anything damaged.
  static std::optional<QByteArray> openFile(const QByteArray& fileText, const QByteArray& key);
  // Strict padded base64 (no blanks or junk); none otherwise.
  static std::optional<QByteArray> strictBase64(const QByteArray& text);
  static QString sha256Hex(const QString& text);

  // Where a key's file of a scope lives; the scope of the signed-in account
  // (none when signed out; fails when the secure store cannot name it).
  QString fileFor(const QString& scope, const QString& key) const;
  QCoro::Task<std::optional<QString>> scope();
  QString folder() const { return _folder; }

 private:
  struct Shared;
  struct StoredPayload {
    MavuStoredRead state = MavuStoredRead::absent;
    QJsonValue value;
  };
  // The cache may go while these wait: each holds what it needs in `shared`.
  static QCoro::Task<std::optional<QString>> scopeOf(std::shared_ptr<Shared> shared);
  static QCoro::Task<void> saveJob(std::shared_ptr<Shared> shared, Snapshot snapshot,
                                   QList<QJsonObject> objects, QList<MavuOrderedObject> ordered);
  static QCoro::Task<StoredPayload> readSnapshot(std::shared_ptr<Shared> shared, QString key);
  static QCoro::Task<QByteArray> key(std::shared_ptr<Shared> shared, QString scope);
  static QString pathIn(const QString& folder, const QString& scope, const QString& key);

  MavuApi& _api;
  QString _folder;
  std::shared_ptr<Shared> _shared;
  std::shared_ptr<const int> _lifetime = std::make_shared<const int>(0);
};
