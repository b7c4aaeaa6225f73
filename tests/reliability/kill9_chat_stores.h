// The messenger's encrypted stores: the chat list, a conversation's history,
// its outgoing queue and its direct inbox, each one file of the local chat
// cache.
#pragma once

#include <QString>

#include "kill9_store.h"
#include "services/messenger/mavu_local_chat_cache.h"

class Kill9ChatStore : public Kill9Store {
 protected:
  // `fileKey`: the cache's key of the file the store writes.
  Kill9ChatStore(Kill9Environment& environment, QString fileKey);
  // Each row read as the texts that name it, its id ("<generation>-<row>")
  // first.
  using Rows = QList<QStringList>;
  // What `rows` hold against the generation the first id names: `count(g)`
  // rows, row r equal to `expected(g, r)`. No rows while the file is there is
  // a damaged file read as nothing.
  QCoro::Task<Kill9Reading> inspect(Rows rows, int (*count)(int),
                                    QStringList (*expected)(int, int));

  static const QString kConversation;
  MavuLocalChatCache _cache;

 private:
  QString _fileKey;
};

// A history of 10 to 120 rows and its older cursor, each naming the generation.
class Kill9HistoryStore : public Kill9ChatStore {
 public:
  explicit Kill9HistoryStore(Kill9Environment& environment);
  QCoro::Task<void> write(int generation) override;
  QCoro::Task<Kill9Reading> read() override;
};

// The chat list: 1 to 120 conversations, newest first.
class Kill9ChatListStore : public Kill9ChatStore {
 public:
  explicit Kill9ChatListStore(Kill9Environment& environment);
  QCoro::Task<void> write(int generation) override;
  QCoro::Task<Kill9Reading> read() override;

 private:
  QString _siteHost;
};

// A queue of 1 to 40 unsent texts.
class Kill9OutgoingStore : public Kill9ChatStore {
 public:
  explicit Kill9OutgoingStore(Kill9Environment& environment);
  QCoro::Task<void> write(int generation) override;
  QCoro::Task<Kill9Reading> read() override;
};

// 1 to 60 texts that came over the direct channel.
class Kill9DirectInboxStore : public Kill9ChatStore {
 public:
  explicit Kill9DirectInboxStore(Kill9Environment& environment);
  QCoro::Task<void> write(int generation) override;
  QCoro::Task<Kill9Reading> read() override;
};
