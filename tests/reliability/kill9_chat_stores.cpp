/*
 * Writes numbered generations into the messenger's cache files and judges whether what comes back
 * is exactly one of them. Each write() derives its rows from the generation and the row's place
 * alone, so read() needs no record of what was written. Each read() flattens the cache's answer
 * into rows of texts and hands them to the shared inspect(), which takes the generation from the
 * first id and recomputes the rest. The file key given to the base constructor must be the one the
 * cache saves under, because inspect() uses it to tell an absent file from one that reads as
 * nothing.
 */
#include "kill9_chat_stores.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTimeZone>

#include "kill9_environment.h"
#include "kill9_generation.h"

const QString Kill9ChatStore::kConversation = QStringLiteral("kill9-conversation");

namespace {

const QString kOutgoingKey = QStringLiteral("outgoing-text:chat:kill9-conversation");

// Row counts for positive generations are at least 1, so a landed generation cannot pass for an
// empty store. Neighbouring generations differ in length, which helps a cut or mixed file to show:
// history has 47 rows for generation 1, 84 for generation 2 and 10 for generation 3, where 111 %
// 111 is 0.
int historyRows(int generation) { return 10 + (generation * 37) % 111; }
int outgoingTexts(int generation) { return 1 + (generation * 7) % 40; }
int conversations(int generation) { return 1 + (generation * 29) % 120; }
int directTexts(int generation) { return 1 + (generation * 11) % 60; }

QStringList messageRow(int generation, int row) {
  return {kill9RowId(generation, row), kill9RowText(generation, row)};
}

// The time goes through the same timeText() call as in Kill9OutgoingStore::write(), so the two
// texts must match to the character.
QStringList outgoingRow(int generation, int row) {
  return messageRow(generation, row) << MavuOutgoingTexts::timeText(kill9Micros(generation, row));
}

// A key missing from the map gives an empty text, which then fails the comparison in inspect()
// instead of stopping the read.
QStringList shownRow(const MavuChatMessage& message, const char* idKey) {
  return {message->map.value(QLatin1String(idKey)).toString(),
          message->map.value(QLatin1String("message")).toString()};
}

// The generation the first row's "<generation>-<row>" names; none otherwise.
std::optional<int> generationOfRow(const QString& id) {
  // "12-0" gives 12, while "12", "0-3" and "-1-3" (three parts) give none. The row part is not
  // parsed: "12-x" still gives 12 and fails later, when inspect() compares the whole row.
  const QStringList parts = id.split(QLatin1Char('-'));
  if (parts.size() != 2) return std::nullopt;
  bool ok = false;
  const int generation = parts.first().toInt(&ok);
  return ok && generation > 0 ? std::optional<int>(generation) : std::nullopt;
}

}  // namespace

Kill9ChatStore::Kill9ChatStore(Kill9Environment& environment, QString fileKey)
    : _cache(environment.api(),
             QDir(environment.folder()).filePath(QStringLiteral("mavu_messages_v1"))),
      _fileKey(std::move(fileKey)) {}

// Rows are compared by position, so the cache must return them in the order they were written.
// `rows` is taken by value and so lives in the coroutine's own frame across the co_await below.
QCoro::Task<Kill9Reading> Kill9ChatStore::inspect(Rows rows, int (*count)(int),
                                                  QStringList (*expected)(int, int)) {
  auto naming = _cache.scope();
  const std::optional<QString> scope = co_await std::move(naming);
  // Without a scope no file can be named, and the store then counts as having no file.
  const bool exists = scope && QFile::exists(_cache.fileFor(*scope, _fileKey));
  Kill9Check check;
  if (rows.isEmpty()) {
    check.expect(!exists, QStringLiteral("the file is there but reads as nothing"));
    co_return check.reading(std::nullopt);
  }
  // A row may hold no texts at all; first() on such a list would be invalid, so it is treated as a
  // missing id.
  const std::optional<QString> first =
      rows.first().isEmpty() ? std::nullopt : std::optional<QString>(rows.first().first());
  const std::optional<int> generation = generationOfRow(first.value_or(QString()));
  if (!check.expect(generation.has_value(),
                    QStringLiteral("the first row is ") + first.value_or(QString()))) {
    co_return check.reading(std::nullopt);
  }
  check.expect(rows.size() == count(*generation),
               QStringLiteral("%1 rows of generation %2").arg(rows.size()).arg(*generation));
  // Stops at the first wrong row, so the report names where the damage begins. The text is cut to
  // 80 characters because a row can carry up to 199 characters of padding.
  for (qsizetype row = 0; row < rows.size() && !check.failed(); ++row) {
    check.expect(rows.at(row) == expected(*generation, int(row)),
                 QStringLiteral("row %1 of generation %2 is %3")
                     .arg(row)
                     .arg(*generation)
                     .arg(rows.at(row).join(QLatin1Char('|')).left(80)));
  }
  // The generation is returned even when a check failed, so callers must look at `damage` before
  // they rely on it.
  co_return check.reading(generation);
}

// ---- History ----

Kill9HistoryStore::Kill9HistoryStore(Kill9Environment& environment)
    : Kill9ChatStore(environment, kConversation) {}

QCoro::Task<void> Kill9HistoryStore::write(int generation) {
  QList<QJsonObject> rows;
  for (int row = 0; row < historyRows(generation); ++row) {
    rows.append(QJsonObject{{QStringLiteral("message_id"), kill9RowId(generation, row)},
                            {QStringLiteral("message"), kill9RowText(generation, row)}});
  }
  // The cursor names the generation too, so read() can notice new rows stored beside an old
  // cursor.
  auto saving = _cache.saveHistory(kConversation, std::move(rows), kill9Cursor(generation));
  co_await std::move(saving);
}

QCoro::Task<Kill9Reading> Kill9HistoryStore::read() {
  auto reading = _cache.readShownHistory(kConversation);
  const MavuStoredHistory history = co_await std::move(reading);
  Rows rows;
  for (const MavuChatMessage& message : history.messages) {
    rows.append(shownRow(message, "message_id"));
  }
  auto inspecting = inspect(std::move(rows), historyRows, messageRow);
  Kill9Reading read = co_await std::move(inspecting);
  // inspect() sees only the rows, so the cursor is compared here. Damage it already found is kept,
  // and with no generation there is no cursor to expect.
  if (read.generation && read.damage.isEmpty() &&
      (!history.hasPagination || history.olderCursor != kill9Cursor(*read.generation))) {
    read.damage = QStringLiteral("the cursor of generation %1 is %2")
                      .arg(*read.generation)
                      .arg(history.olderCursor.value_or(QStringLiteral("none")));
  }
  co_return read;
}

// ---- Chat list ----

Kill9ChatListStore::Kill9ChatListStore(Kill9Environment& environment)
    : Kill9ChatStore(environment, MavuLocalChatCache::kInboxKey),
      _siteHost(environment.api().siteUrl().authority()) {}

QCoro::Task<void> Kill9ChatListStore::write(int generation) {
  QList<MavuChatListRecord> records;
  for (int row = 0; row < conversations(generation); ++row) {
    // The name field carries the row's text, so that messageRow() can serve as the expectation for
    // this list as well.
    records.append(MavuChatListRecord::read(
        QJsonObject{{QStringLiteral("conversation_id"), kill9RowId(generation, row)},
                    {QStringLiteral("name"), kill9RowText(generation, row)}},
        MavuChatListRecord::Kind::conversation, _siteHost));
  }
  auto saving = _cache.saveInbox(std::move(records));
  co_await std::move(saving);
}

QCoro::Task<Kill9Reading> Kill9ChatListStore::read() {
  auto reading = _cache.readInbox();
  const std::optional<QList<MavuChatListRecord>> records = co_await std::move(reading);
  // An inbox the cache returns as none becomes zero rows here; inspect() then decides by the
  // file's existence whether that is an empty start or damage.
  Rows rows;
  for (const MavuChatListRecord& record : records.value_or(QList<MavuChatListRecord>())) {
    // As stored: the list's own reading wants numeric ids.
    rows.append({record.stored.value(QLatin1String("conversation_id")).toString(),
                 record.stored.value(QLatin1String("name")).toString()});
  }
  auto inspecting = inspect(std::move(rows), conversations, messageRow);
  co_return co_await std::move(inspecting);
}

// ---- Outgoing queue ----

Kill9OutgoingStore::Kill9OutgoingStore(Kill9Environment& environment)
    : Kill9ChatStore(environment, kOutgoingKey) {}

QCoro::Task<void> Kill9OutgoingStore::write(int generation) {
  QList<MavuOutgoingEntry> queue;
  for (int row = 0; row < outgoingTexts(generation); ++row) {
    auto entry = std::make_shared<MavuOutgoingText>();
    entry->id = kill9RowId(generation, row);
    entry->text = kill9RowText(generation, row);
    entry->time = MavuOutgoingTexts::timeText(kill9Micros(generation, row));
    entry->status = MavuOutgoingStatus::queued;
    queue.append(entry);
  }
  auto saving = _cache.saveOutgoing(kOutgoingKey, std::move(queue));
  co_await std::move(saving);
}

QCoro::Task<Kill9Reading> Kill9OutgoingStore::read() {
  auto reading = _cache.readOutgoing(kOutgoingKey);
  const MavuStoredOutgoing queue = co_await std::move(reading);
  // Reported at once: with no entries to show, an unreadable queue would otherwise reach inspect()
  // as zero rows.
  if (queue.unreadable())
    co_return Kill9Reading{std::nullopt, QStringLiteral("the queue could not be read")};
  Rows rows;
  for (const MavuOutgoingEntry& entry : queue.entries) {
    rows.append({entry->id, entry->text, entry->time});
  }
  auto inspecting = inspect(std::move(rows), outgoingTexts, outgoingRow);
  Kill9Reading read = co_await std::move(inspecting);
  // An absent queue is one no generation has reached.
  if (read.damage.isEmpty() && (queue.state == MavuStoredRead::absent) != !read.generation) {
    // Absence and a found generation must exclude each other. The number printed is 0 when the
    // rows named no generation.
    read.damage = QStringLiteral("the queue reads as absent and as generation %1")
                      .arg(read.generation.value_or(0));
  }
  co_return read;
}

// ---- Direct inbox ----

Kill9DirectInboxStore::Kill9DirectInboxStore(Kill9Environment& environment)
    : Kill9ChatStore(environment, QStringLiteral("direct-inbox:") + kConversation) {}

QCoro::Task<void> Kill9DirectInboxStore::write(int generation) {
  QList<MavuChatMessage> rows;
  for (int row = 0; row < directTexts(generation); ++row) {
    // The division loses nothing, as kill9Micros() steps by whole milliseconds: generation 1, row
    // 2 is 1700000001002000 microseconds, or 1700000001002 milliseconds.
    rows.append(MavuLocalChatCache::directInboxRow(
        kill9RowId(generation, row), kill9RowText(generation, row), QStringLiteral("77"),
        QDateTime::fromMSecsSinceEpoch(kill9Micros(generation, row) / 1000, QTimeZone::utc())));
  }
  auto saving = _cache.saveDirectInbox(kConversation, std::move(rows));
  co_await std::move(saving);
}

QCoro::Task<Kill9Reading> Kill9DirectInboxStore::read() {
  auto reading = _cache.readDirectInbox(kConversation);
  const QList<MavuChatMessage> messages = co_await std::move(reading);
  Rows rows;
  for (const MavuChatMessage& message : messages) {
    rows.append(shownRow(message, "mavu_direct_id"));
  }
  // Only the id and the text of each row are compared; the sender and the time given in write()
  // are not part of the expectation.
  auto inspecting = inspect(std::move(rows), directTexts, messageRow);
  co_return co_await std::move(inspecting);
}
