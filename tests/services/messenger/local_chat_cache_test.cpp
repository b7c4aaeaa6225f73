// The encrypted chat store against real files, real codecs, an independent
// reader and writer, and the local gateway's sign-ins.
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "base/mavu_signal_wait.h"
#include "flaky_secure_store.h"
#include "gated_secure_store.h"
#include "operations_fixture.h"
#include "services/gateway/mavu_keychain_store.h"
#include "services/messenger/mavu_local_chat_cache.h"
#include "services/session/mavu_account_storage.h"
#include "support/test_time.h"

namespace {

// The ids count up from `from`, so the oldest row comes first: messages(3) gives "1", "2", "3".
// The text is plain 'x', one byte a character in the JSON, so a row's encoded size follows from
// textBytes.
QList<QJsonObject> messages(int count, int textBytes = 4, int from = 1) {
  QList<QJsonObject> out;
  for (int i = from; i < from + count; ++i) {
    out.append(QJsonObject{{"message_id", QString::number(i)},
                           {"message", QString(textBytes, QLatin1Char('x'))}});
  }
  return out;
}

// A row without an id still takes a place, as an empty text, so positions in the result match
// positions in the rows.
QStringList idsOf(const QList<QJsonObject>& rows) {
  QStringList out;
  for (const QJsonObject& row : rows) out.append(row.value("message_id").toString());
  return out;
}

// The chat list's rows with conversation ids from `from` on.
QList<MavuChatListRecord> dialogs(int count, int from = 1) {
  QList<MavuChatListRecord> out;
  for (int i = from; i < from + count; ++i) {
    out.append(MavuChatListRecord::read(
        QJsonObject{{"conversation_id", QString::number(i)}, {"name", "x"}},
        MavuChatListRecord::Kind::conversation, QStringLiteral("site.test")));
  }
  return out;
}

QStringList idsOf(const QList<MavuChatListRecord>& rows) {
  QStringList out;
  // A record without a dialog id gives an empty text rather than being left out.
  for (const MavuChatListRecord& row : rows) out.append(row.dialogId.value_or(QString()));
  return out;
}

// Runs the event loop until the child writes to its output or ends, or the
// limit passes; whether it wrote.
bool waitForOutput(QProcess& child, int limitMs) {
  // A nested loop keeps the test's own event loop turning while it waits. Output, the child's end
  // and the limit all quit it, but only output sets `wrote`, so false covers both an ended child
  // and a timeout.
  QEventLoop loop;
  QTimer limit;
  limit.setSingleShot(true);
  bool wrote = false;
  // The signal tells of bytes, not of lines: the caller has to check for a whole line again and
  // may need to wait once more.
  QObject::connect(&child, &QProcess::readyReadStandardOutput, &loop, [&] {
    wrote = true;
    loop.quit();
  });
  QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  limit.start(limitMs);
  // An ended child sends no further signal, so entering the loop then would only burn the whole
  // limit. Output it left unread is not reported here; the caller has to look at its buffer before
  // calling.
  if (child.state() != QProcess::NotRunning) loop.exec();
  return wrote;
}

}  // namespace

// Each test gets its own temporary folder and a signed-in demo account. The tests build further
// caches over the same folder to stand for a later run of the program: such a cache shares the
// files and the key store with cache(), but starts with nothing in memory.
class LocalChatCache : public OperationsFixture {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // folder.
    ASSERT_TRUE(folder.isValid());
    signInDemo();
  }
  // Built on first use, after SetUp has signed in, and then kept for the whole test. A test that
  // needs a cache without a past makes its own.
  MavuLocalChatCache& cache() {
    if (!_cache) _cache = std::make_unique<MavuLocalChatCache>(api(), folder.path());
    return *_cache;
  }
  // The path depends on the scope of the account signed in at the moment of the call. Tests that
  // sign out later therefore take the path first; without a scope the expectation fails and the
  // path is built from an empty one.
  QString fileOf(const QString& key) {
    const auto scope = wait(cache().scope());
    EXPECT_TRUE(scope.has_value());
    return cache().fileFor(scope.value_or(QString()), key);
  }
  // Finds the entry by its prefix, as the rest of its name varies with the scope. It gives the
  // first match, or an empty text before any key was stored, so call it after a first save.
  QString keyEntry() {
    for (auto it = store.values().constBegin(); it != store.values().constEnd(); ++it) {
      if (it.key().startsWith("mavu_chat_local_aes_")) return it.key();
    }
    return {};
  }
  // EXPECT is used since ASSERT cannot stand in a function that returns a value. A file that does
  // not open fails the test, which still goes on with empty bytes.
  QByteArray readFile(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
  }
  // The file is closed, and so flushed, when `file` leaves the function, so a read right after the
  // call sees the new bytes. A failing ASSERT leaves only this helper, not the test that called
  // it.
  void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }

  QTemporaryDir folder;
  // Declared after the folder, so it is destroyed before the folder is removed.
  std::unique_ptr<MavuLocalChatCache> _cache;
};

// Walks one conversation through three saves: 50 rows with a cursor, 3 rows with a null cursor,
// and 150 rows, which are more than the 120 a file keeps. Each save replaces the one before it.
TEST_F(LocalChatCache, HistoriesKeepTheirCursorWhileWholeAndFilesHaveTheSealedForm) {
  wait(cache().saveHistory("5", messages(50), QStringLiteral("cur-1")));
  MavuCachedHistory history = wait(cache().readHistory("5"));
  EXPECT_TRUE(history.hasPagination);
  EXPECT_EQ(history.items.size(), 50);
  EXPECT_EQ(history.olderCursor, "cur-1");

  const QByteArray text = readFile(fileOf("5"));
  // The anchored pattern fixes the member order n, c, m and allows no white space. A QJsonObject
  // would write its keys sorted as c, m, n, so the order has to come from the writer itself.
  static const QRegularExpression form(
      R"re(^\{"n":"([A-Za-z0-9+/]+={0,2})","c":"([A-Za-z0-9+/]+={0,2})","m":"([A-Za-z0-9+/]+={0,2})"\}$)re");
  const auto match = form.match(QString::fromLatin1(text));
  ASSERT_TRUE(match.hasMatch()) << text.left(80).toStdString();
  // The decoded lengths are checked, not only the Base64 form: a 12-byte nonce and a 16-byte tag.
  EXPECT_EQ(QByteArray::fromBase64(match.captured(1).toLatin1()).size(), 12);
  EXPECT_EQ(QByteArray::fromBase64(match.captured(3).toLatin1()).size(), 16);
  EXPECT_TRUE(fileOf("5").endsWith(".enc"));
  // Once the save has been waited for, no temporary neighbour of the file may be left.
  EXPECT_FALSE(QFile::exists(fileOf("5") + ".tmp"));

  // nullopt as a cursor says that nothing older exists, which differs from having no cursor entry
  // at all. The two show in hasPagination, so a caller has to check it before trusting an empty
  // olderCursor.
  wait(cache().saveHistory("5", messages(3), std::nullopt));
  history = wait(cache().readHistory("5"));
  EXPECT_TRUE(history.hasPagination) << "a null cursor is a cursor entry";
  EXPECT_FALSE(history.olderCursor.has_value());

  // Of 150 rows the newest 120 stay, so ids 1 to 30 go and 31 becomes the first. The cursor
  // belonged to the page that began at 1; kept beside rows that begin at 31, it would skip those
  // 30 messages.
  wait(cache().saveHistory("5", messages(150), QStringLiteral("cur-1")));
  history = wait(cache().readHistory("5"));
  EXPECT_FALSE(history.hasPagination) << "trimmed rows lose the cursor";
  ASSERT_EQ(history.items.size(), 120);
  EXPECT_EQ(idsOf(history.items).first(), "31");

  // The chat list keeps its first (newest) rows.
  wait(cache().saveInbox(dialogs(130)));
  // The inbox is cut from the other end than a history: of 130 rows ids 1 to 120 stay, as its
  // first rows are the newest.
  const auto inbox = wait(cache().readInbox());
  ASSERT_TRUE(inbox.has_value());
  EXPECT_EQ(idsOf(*inbox).first(), "1");
  EXPECT_EQ(inbox->size(), 120);
  EXPECT_FALSE(wait(cache().readInbox()) == std::nullopt);
  // readMessages gives the rows of a history file too, without its paging.
  EXPECT_TRUE(wait(cache().readMessages("5")).size() == 120);
}

// One cut drops a third of the rows, rounded down: 120 - 40 = 80, then 80 - 26 = 54, and 11 - 3 =
// 8. Cutting goes on while the payload is over the budget and more than 10 rows are left.
TEST_F(LocalChatCache, TheByteBudgetDropsAThirdAtATime) {
  // A row is its text plus some 33 bytes. The cases so bracket the budget: 120 rows of 2950 make
  // about 358,000 bytes and are cut, 80 rows of 4500 make about 363,000 and are cut again, while
  // 54 of them, about 245,000, stay.
  struct Case {
    int rows;
    int textBytes;
    bool newestFirst;
    qsizetype kept;
  } cases[] = {
      {120, 2950, false, 80},  // about 360,000 bytes: one cut
      {120, 4500, false, 54},  // two cuts
      {11, 40000, false, 8},   // once to 8, then whatever the size
      {10, 40000, false, 10},  // 10 rows are never cut
      {120, 4500, true, 54},
  };
  for (const Case& c : cases) {
    MavuLocalChatCache::Snapshot snapshot;
    for (const QJsonObject& row : messages(c.rows, c.textBytes)) {
      // The snapshot holds rows that are already encoded, so their byte sizes are known before the
      // payload is put together.
      snapshot.rows.append(QJsonDocument(row).toJson(QJsonDocument::Compact));
    }
    snapshot.history = true;
    snapshot.newestFirst = c.newestFirst;
    const QByteArray payload = MavuLocalChatCache::encodePayload(snapshot);
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    // A history that lost rows comes out as a bare array, since its cursor went with them. Only
    // the case where no row is cut may come out as an object with "items".
    ASSERT_TRUE(document.isArray() || c.kept == c.rows) << c.rows << " " << c.textBytes;
    const QList<QJsonObject> rows = document.isArray()
                                        ? asRecords(document.array())
                                        : asRecords(document.object().value("items"));
    EXPECT_EQ(rows.size(), c.kept) << c.rows << " " << c.textBytes;
    // Newest-first rows lose their tail, so "1" stays first. Otherwise the head goes: 80 of 120
    // rows kept begin at 41, 54 of 120 at 67, and 8 of 11 at 4.
    EXPECT_EQ(idsOf(rows).first(), c.newestFirst ? "1" : QString::number(c.rows - c.kept + 1));
  }
}

// Each damaged form is written over one good file and read through the same cache. A bad file has
// to read as an empty list and must not throw, since wait would pass the exception on and end the
// test.
TEST_F(LocalChatCache, DamagedFilesReadAsNothing) {
  wait(cache().saveRows("q", messages(3)));
  const QString path = fileOf("q");
  const QByteArray good = readFile(path);
  ASSERT_EQ(wait(cache().readMessages("q")).size(), 3);
  const auto document = QJsonDocument::fromJson(good).object();
  // Replaces one member and leaves the other two as they were, so that each case has a single
  // cause.
  const auto withMember = [&](const char* name, const QString& value) {
    QJsonObject copy = document;
    copy.insert(name, value);
    return QJsonDocument(copy).toJson(QJsonDocument::Compact);
  };
  // Flips the lowest bit of the middle byte, index 6 of the 12-byte nonce or 8 of the 16-byte tag.
  // Length and Base64 form stay valid, so only the check of the tag can notice the change.
  const auto flipped = [&](const char* name) {
    QByteArray bytes = QByteArray::fromBase64(document.value(name).toString().toLatin1());
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 1);
    return withMember(name, QString::fromLatin1(bytes.toBase64()));
  };
  // Some cases pass a lenient decoder. QByteArray::fromBase64 by default skips a stray space and
  // accepts missing '=' signs, so the reader has to be strict to refuse them. The 12-byte tag is
  // valid Base64 without padding, which leaves its length as the only thing wrong.
  const QList<std::pair<const char*, QByteArray>> damaged = {
      {"cipher byte", flipped("c")},
      {"tag byte", flipped("m")},
      {"nonce byte", flipped("n")},
      {"truncated file", good.left(good.size() - 10)},
      {"short tag", withMember("m", QString::fromLatin1(QByteArray(12, 'a').toBase64()))},
      {"junk in base64", withMember("c", " " + document.value("c").toString())},
      {"unpadded base64", withMember("m", document.value("m").toString().remove(QLatin1Char('=')))},
      {"missing member",
       QJsonDocument(QJsonObject{{"n", document.value("n")}, {"c", document.value("c")}}).toJson()},
      {"not an object", "[1,2]"},
      {"empty", ""},
  };
  for (const auto& [name, bytes] : damaged) {
    writeFile(path, bytes);
    EXPECT_TRUE(wait(cache().readMessages("q")).isEmpty()) << name;
  }
  // With the good bytes back the same cache reads all three rows. So the empty answers came from
  // the files, and a failed read leaves nothing behind that spoils the next one.
  writeFile(path, good);
  EXPECT_EQ(wait(cache().readMessages("q")).size(), 3);
  // A different key: files of a replaced key read as nothing.
  MavuLocalChatCache other(api(), folder.path());
  // The 16-byte value is well-formed Base64 but too short for a key. `other` has not read the
  // entry yet, so it meets this value at its first use.
  store.write(keyEntry(), QString::fromLatin1(QByteArray(16, 'k').toBase64()));
  EXPECT_TRUE(wait(other.readMessages("q")).isEmpty());
  EXPECT_EQ(QByteArray::fromBase64(store.values().value(keyEntry()).toLatin1()).size(), 32)
      << "a 16-byte entry is replaced by a new 32-byte key";
}

// Checks the file form with a separate Python tool, once in each direction. If the cache alone
// wrote and read the files, a mistake made the same way on both sides would go unnoticed.
TEST_F(LocalChatCache, AnIndependentReaderAndWriterAgree) {
  wait(cache().saveHistory("7", messages(4, 10), QStringLiteral("c")));
  // The key goes to the tool as the Base64 text the store holds. It exists only because the save
  // above made it.
  const QString key = store.values().value(keyEntry());
  QProcess tool;
  tool.start("/usr/bin/python3", {MAVU_CHAT_CACHE_TOOL, "read", fileOf("7"), key});
  ASSERT_TRUE(tool.waitForFinished(mavu::test::limitMs(20000)));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  const QJsonObject payload = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
  EXPECT_EQ(payload.value("older_cursor").toString(), "c");
  EXPECT_EQ(payload.value("items").toArray().size(), 4);

  // The same QProcess can start again because its first run has ended. Conversation "8" was not
  // saved before, so what is read below can come only from the tool.
  tool.start("/usr/bin/python3",
             {MAVU_CHAT_CACHE_TOOL, "write", fileOf("8"), key,
              R"({"items":[{"id":"1","message":"из питона"}],"older_cursor":null})"});
  ASSERT_TRUE(tool.waitForFinished(mavu::test::limitMs(20000)));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  const MavuCachedHistory history = wait(cache().readHistory("8"));
  ASSERT_EQ(history.items.size(), 1);
  EXPECT_EQ(history.items.first().value("message").toString(), "из питона");
  // The null older_cursor in the tool's payload counts as a cursor entry, as it does for a file
  // the cache wrote.
  EXPECT_TRUE(history.hasPagination);
}

// The chat list's rows go to the file as the maps they were read from, and
// a file another writer made (as earlier builds did) reads into records.
TEST_F(LocalChatCache, TheChatListKeepsItsMapsWholeAndReadsFilesWrittenElsewhere) {
  // The values mix types on purpose: an id as a number and as a text, a count as "2", an explicit
  // null and a nested unknown key. Whole objects are compared below, so a save that tidied any of
  // them, such as "2" to 2, would fail.
  const QList<QJsonObject> maps = {
      QJsonObject{{"conversation_id", 4},
                  {"name", "Иван"},
                  {"unread_count", "2"},
                  {"receipt_preview_id", 91},
                  {"later_key", QJsonObject{{"a", QJsonArray{1, "2"}}}}},
      QJsonObject{{"conversation_id", "0"}, {"last_message", QJsonValue::Null}}};
  wait(cache().saveInbox(MavuChatListRecord::readAll(maps, MavuChatListRecord::Kind::conversation,
                                                     QStringLiteral("site.test"))));
  const QString key = store.values().value(keyEntry());
  QProcess tool;
  tool.start("/usr/bin/python3",
             {MAVU_CHAT_CACHE_TOOL, "read", fileOf(MavuLocalChatCache::kInboxKey), key});
  ASSERT_TRUE(tool.waitForFinished(mavu::test::limitMs(20000)));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  // The inbox is a bare array; it has no cursor and so no object around its rows.
  const QJsonArray written = QJsonDocument::fromJson(tool.readAllStandardOutput()).array();
  ASSERT_EQ(written.size(), 2);
  EXPECT_EQ(written.at(0).toObject(), maps.at(0));
  EXPECT_EQ(written.at(1).toObject(), maps.at(1));

  // The second row's id "x" is not usable. The row still has to be read, as a record without a
  // dialog id.
  tool.start("/usr/bin/python3",
             {MAVU_CHAT_CACHE_TOOL, "write", fileOf(MavuLocalChatCache::kInboxKey), key,
              R"([{"conversation_id":"9","user_id":1003,"name":"Из питона",)"
              R"("picture":"/up/p.png","last_message":{"message":"Привет","time":1767258000},)"
              R"("unknown":true},{"conversation_id":"x"}])"});
  ASSERT_TRUE(tool.waitForFinished(mavu::test::limitMs(20000)));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  const auto inbox = wait(cache().readInbox());
  ASSERT_TRUE(inbox.has_value());
  ASSERT_EQ(inbox->size(), 2);
  const MavuChatListRecord& first = inbox->first();
  EXPECT_TRUE(first.isConversation());
  EXPECT_EQ(first.dialogId, QStringLiteral("9"));
  EXPECT_EQ(first.recipientId, QStringLiteral("1003"));
  EXPECT_EQ(first.name, QStringLiteral("Из питона"));
  // The file holds the site-relative "/up/p.png"; the record gets a full address on the host of
  // the client's site.
  EXPECT_EQ(first.picture, "https://" + api().siteUrl().authority() + "/up/p.png");
  EXPECT_EQ(first.lastBody, QStringLiteral("Привет"));
  // The file gives seconds and the record milliseconds, 1767258000 becoming 1767258000000. The
  // product does not fit an int, hence qint64 before the multiplication.
  EXPECT_EQ(first.timeMs, qint64(1767258000) * 1000);
  // Keys the record has no field for stay reachable in its stored map, which is what lets a later
  // save write them back.
  EXPECT_TRUE(first.stored.value("unknown").toBool());
  EXPECT_FALSE(inbox->at(1).dialogId.has_value());
}

// The conversation hands the store records; the files keep the rows as
// they were, and rows a file of today's shape holds read back as records.
TEST_F(LocalChatCache, ConversationRecordsKeepTheStoredRowsOfToday) {
  // The 125 milliseconds show that the fraction survives both the save and the read.
  const QDateTime early = QDateTime::fromString("2026-03-01T10:00:00.125Z", Qt::ISODateWithMs);
  const QDateTime late = early.addSecs(30);
  // Saved out of order: the file keeps them by arrival.
  wait(cache().saveDirectInbox(
      "5", {MavuLocalChatCache::directInboxRow("bb", "второй", "1003", late),
            MavuLocalChatCache::directInboxRow("aa", "первый", "1003", early)}));
  const QString key = store.values().value(keyEntry());
  // Each call runs its own process and returns the decrypted payload. The lambda returns a value,
  // so its checks are EXPECTs, and a failed run gives an empty document.
  const auto readByTool = [&](const QString& storageKey) {
    QProcess tool;
    tool.start("/usr/bin/python3", {MAVU_CHAT_CACHE_TOOL, "read", fileOf(storageKey), key});
    EXPECT_TRUE(tool.waitForFinished(mavu::test::limitMs(20000)));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(tool.readAllStandardOutput());
  };
  // The ASSERTs leave only the lambda. After a failed write the test goes on and then fails at the
  // reads that follow.
  const auto writeByTool = [&](const QString& storageKey, const char* payload) {
    QProcess tool;
    tool.start("/usr/bin/python3", {MAVU_CHAT_CACHE_TOOL, "write", fileOf(storageKey), key,
                                    QString::fromUtf8(payload)});
    ASSERT_TRUE(tool.waitForFinished(mavu::test::limitMs(20000)));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  };
  const QJsonArray inbox = readByTool("direct-inbox:5").array();
  ASSERT_EQ(inbox.size(), 2);
  // The whole object is compared, so an extra or missing key fails too. The message id is built
  // from the direct id, "aa" giving "remote-direct-aa".
  EXPECT_EQ(inbox.at(0).toObject(), QJsonObject({{"message_id", "remote-direct-aa"},
                                                 {"mavu_direct_id", "aa"},
                                                 {"message", "первый"},
                                                 {"user_id", "1003"},
                                                 {"is_mine", false},
                                                 {"created_at", "2026-03-01T10:00:00.125Z"}}));
  EXPECT_EQ(inbox.at(1).toObject().value("mavu_direct_id"), QJsonValue("bb"));

  writeByTool("direct-inbox:6",
              R"([{"message_id":"remote-direct-c1","mavu_direct_id":"c1","message":"Привет",)"
              R"("user_id":"1003","is_mine":false,"created_at":"2026-03-01T10:00:00.125Z"},)"
              R"({"message_id":"remote-direct-7","mavu_direct_id":7,"message":"число"},)"
              R"({"message_id":"x","message":"без метки"}])");
  const QList<MavuChatMessage> direct = wait(cache().readDirectInbox("6"));
  // Only the first row is left: the second has the number 7 as its direct id and the third has
  // none. A row needs a direct id that is a text to become a direct message.
  ASSERT_EQ(direct.size(), 1);
  EXPECT_EQ(direct.first()->id, QStringLiteral("remote-direct-c1"));
  EXPECT_EQ(direct.first()->directId, QStringLiteral("c1"));
  EXPECT_EQ(direct.first()->text, QStringLiteral("Привет"));
  EXPECT_EQ(direct.first()->authorId, QStringLiteral("1003"));
  EXPECT_EQ(direct.first()->instant, early);
  EXPECT_FALSE(direct.first()->mine(QStringLiteral("1001")));

  writeByTool("9", R"({"items":[{"message_id":"41","message":"раз","user_id":1001,)"
                   R"("page_id":0,"i_reaction":"like","reactions":{"like":1},"extra":[1]},)"
                   R"({"message_id":"42","message":"два","page_id":"12"}],"older_cursor":"c-9"})");
  const MavuStoredHistory history = wait(cache().readShownHistory("9"));
  EXPECT_TRUE(history.hasPagination);
  EXPECT_EQ(history.olderCursor, QStringLiteral("c-9"));
  ASSERT_EQ(history.messages.size(), 2);
  EXPECT_EQ(history.messages.at(0)->ownReaction, MavuChatReaction::like);
  EXPECT_EQ(history.messages.at(0)->pageId, 0);
  // A page id written as the text "12" reads as the number 12, like one written as a number.
  EXPECT_EQ(history.messages.at(1)->pageId, 12);
  // Written back whole, unknown keys too.
  wait(cache().saveShownHistory("9", history.messages, history.olderCursor));
  const QJsonObject again = readByTool("9").object();
  EXPECT_EQ(again.value("older_cursor"), QJsonValue("c-9"));
  // "extra" has no field in the record, so its return shows that saving writes the kept map and
  // not only the known fields.
  EXPECT_EQ(again.value("items").toArray().at(0).toObject().value("extra"), QJsonArray{1});

  writeByTool(
      "outgoing:9",
      R"([{"id":"local-1767258000000000-1","text":"в пути","time":"2026-01-01T09:00:00.000Z",)"
      R"("after_id":41,"has_history_baseline":true,"attempted_at":null,"server_id":null,)"
      R"("status":"sending"},{"id":"local-2","text":"без времени"}])");
  const MavuStoredOutgoing stored = wait(cache().readOutgoing("outgoing:9"));
  ASSERT_EQ(stored.state, MavuStoredRead::read);
  const QList<MavuOutgoingEntry>& queue = stored.entries;
  // The second row has no time and is left out. The first keeps its place in the queue and its
  // baseline message 41.
  ASSERT_EQ(queue.size(), 1);
  EXPECT_EQ(queue.first()->text, QStringLiteral("в пути"));
  EXPECT_EQ(queue.first()->afterId, 41);
  // The file said "sending", but the run that was sending is gone and its outcome unknown. The
  // entry comes back as unconfirmed, and the next save writes that status.
  EXPECT_EQ(queue.first()->status, MavuOutgoingStatus::unconfirmed);
  wait(cache().saveOutgoing("outgoing:9", queue));
  const QJsonArray rows = readByTool("outgoing:9").array();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows.first().toObject().value("time"), QJsonValue("2026-01-01T09:00:00.000Z"));
  EXPECT_EQ(rows.first().toObject().value("status"), QJsonValue("unconfirmed"));
}

// The three saves start without waiting for one another. Their row counts 1, 2 and 3 show which
// came last, and it has to be the one asked for last.
TEST_F(LocalChatCache, WritesOfOneFileEndInTheirOrder) {
  auto first = cache().saveRows("q", messages(1));
  auto second = cache().saveRows("q", messages(2));
  auto third = cache().saveRows("q", messages(3));
  // All three count as pending as soon as the calls return, before anything waits for them.
  EXPECT_EQ(cache().pendingWrites(), 3);
  wait(cache().whenWritesDone());
  // whenWritesDone has already finished here; waiting for each save as well brings out an
  // exception that one of them may hold.
  wait(std::move(first));
  wait(std::move(second));
  wait(std::move(third));
  EXPECT_EQ(wait(cache().readMessages("q")).size(), 3);
  EXPECT_EQ(cache().pendingWrites(), 0);
}

TEST_F(LocalChatCache, TheScopeFollowsTheAccountNotTheToken) {
  wait(cache().saveRows("q", messages(2)));
  wait(cache().rememberConversation("1002", "77"));
  const QString tokenBefore = api().sessionToken().value_or(QString());
  // A new sign-in of the same account finds the data.
  signInDemo();
  // Without a changed token the reads below would prove nothing about what the scope depends on.
  ASSERT_NE(api().sessionToken(), tokenBefore);
  // A new cache has to work out the scope again; the old one might still hold it in memory.
  MavuLocalChatCache again(api(), folder.path());
  EXPECT_EQ(wait(again.readMessages("q")).size(), 2);
  EXPECT_EQ(wait(again.rememberedConversation("1002")), "77");
  for (const QString& name : QDir(folder.path()).entryList(QDir::Files)) {
    // No file name may carry the start of the session token. An empty token would fail here as
    // well, since every text contains the empty one.
    EXPECT_FALSE(name.contains(tokenBefore.left(16)));
  }
  // Another account neither finds nor reads it.
  signInAs("ivan");
  // Ivan's cache uses the same folder and store, so only the scope keeps the two accounts apart.
  MavuLocalChatCache ivan(api(), folder.path());
  EXPECT_TRUE(wait(ivan.readMessages("q")).isEmpty());
  EXPECT_FALSE(wait(ivan.rememberedConversation("1002")).has_value());
  // Signed out: nothing is written or read.
  api().setSessionToken(std::nullopt);
  // Both copies of the token go, the client's and the stored one, before a cache is made for the
  // signed-out state.
  store.remove(MavuSessionOperations::kSessionTokenKey);
  const int files = int(QDir(folder.path()).entryList(QDir::Files).size());
  MavuLocalChatCache out(api(), folder.path());
  // The save has to end without an exception and without a file; the file count taken before it
  // shows the latter.
  wait(out.saveRows("q", messages(1)));
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), files);
  EXPECT_TRUE(wait(out.readMessages("q")).isEmpty());
  // Signed out, the inbox is nullopt and not an empty list, which would say that the account has
  // no chats.
  EXPECT_FALSE(wait(out.readInbox()).has_value());
}

// The failing store wraps the fixture's own store, so the test can make single operations fail and
// still look at what is really stored. A second client with the same session token uses it.
TEST_F(LocalChatCache, AStoreFailingAtFirstUseKeepsTheKeyAndTheFiles) {
  wait(cache().saveRows("q", messages(2)));
  const QString key = store.values().value(keyEntry());
  ASSERT_FALSE(key.isEmpty());

  // A fresh run whose keyring is locked at first: the write fails and the
  // read gives nothing, but no new key replaces the stored one.
  FlakyStore flaky(store);
  MavuApiOptions opts = options();
  // The options hold a plain pointer, so the wrapper has to outlive the client; it is declared
  // first for that.
  opts.secureStore = &flaky;
  MavuApi client(opts);
  client.setSessionToken(api().sessionToken());
  MavuLocalChatCache later(client, folder.path());
  flaky.failReads = true;
  // A write that cannot get the key throws, while a read in the same state gives an empty list.
  // Code that saves therefore has to handle the exception.
  EXPECT_THROW(wait(later.saveRows("q", messages(5))), MavuSecureStoreException);
  EXPECT_TRUE(wait(later.readMessages("q")).isEmpty());
  flaky.failReads = false;
  EXPECT_EQ(store.values().value(keyEntry()), key);
  EXPECT_EQ(wait(later.readMessages("q")).size(), 2) << "a failed request is tried again";

  // A new key is used only once it is stored.
  store.remove(keyEntry());
  // The key entry was just removed, so this cache has to make a new key, and storing it is what
  // fails next.
  MavuLocalChatCache fresh(client, folder.path());
  flaky.failWrites = true;
  EXPECT_THROW(wait(fresh.saveRows("r", messages(1))), MavuSecureStoreException);
  // A file sealed with a key that was not stored could not be opened by a later run, so none may
  // appear.
  EXPECT_FALSE(QFile::exists(fileOf("r")));
  flaky.failWrites = false;
  wait(fresh.saveRows("r", messages(1)));
  EXPECT_EQ(wait(fresh.readMessages("r")).size(), 1);
}

// The outgoing queue tells a file it could not read from one that is not
// there, so its owner never writes over texts it could not see.
TEST_F(LocalChatCache, TheOutgoingQueueTellsUnreadableFromAbsent) {
  const QString queueKey = QStringLiteral("outgoing:5");
  EXPECT_EQ(wait(cache().readOutgoing(queueKey)).state, MavuStoredRead::absent);
  // The entry is made through the same reader that restores a saved queue, with no ids known
  // beforehand.
  const QList<MavuOutgoingEntry> queue = MavuOutgoingTexts::restored(
      asRecords(QJsonDocument::fromJson(R"([{"id":"local-1","text":"раз",)"
                                        R"("time":"2026-01-01T09:00:00.000Z"}])")
                    .array()),
      {});
  ASSERT_EQ(queue.size(), 1);
  wait(cache().saveOutgoing(queueKey, queue));
  const MavuStoredOutgoing stored = wait(cache().readOutgoing(queueKey));
  EXPECT_EQ(stored.state, MavuStoredRead::read);
  ASSERT_EQ(stored.entries.size(), 1);
  EXPECT_EQ(stored.entries.first()->text, QStringLiteral("раз"));
  const QString path = fileOf(queueKey);
  const QByteArray good = readFile(path);
  // Name and value are kept aside because a case below removes the entry, and keyEntry() could not
  // find it then.
  const QString keyName = keyEntry();
  const QString key = store.values().value(keyName);

  FlakyStore flaky(store);
  const std::unique_ptr<MavuApi> client = clientOver(flaky);
  // Seals a payload with the right key. The file then opens without fault, and only the form of
  // its content is wrong.
  const auto sealed = [&](const QByteArray& payload) {
    return MavuLocalChatCache::sealFile(payload, QByteArray::fromBase64(key.toLatin1()));
  };
  // The first two cases keep the good file and fail on the key; the other three have the key and
  // fail on the file. All five have to end as unreadable, since a queue taken for absent could be
  // saved over.
  const struct Case {
    const char* name;
    QByteArray file;
    bool locked;
    bool keyMissing;
  } cases[] = {
      {"a locked keyring", good, true, false},
      {"a missing key", good, false, true},
      {"a damaged file", good.left(good.size() / 2), false, false},
      {"a payload that is no list", sealed(R"({"items":[]})"), false, false},
      {"an empty file", QByteArray(), false, false},
  };
  for (const Case& c : cases) {
    writeFile(path, c.file);
    if (c.keyMissing) store.remove(keyName);
    flaky.failReads = c.locked;
    // A new cache for each case, so no key or answer from the case before can hide the fault.
    MavuLocalChatCache later(*client, folder.path());
    const MavuStoredOutgoing read = wait(later.readOutgoing(queueKey));
    EXPECT_TRUE(read.unreadable()) << c.name;
    EXPECT_TRUE(read.entries.isEmpty()) << c.name;
    // The read must leave the bytes as it found them, so the texts can still be read once the
    // keyring opens.
    EXPECT_EQ(readFile(path), c.file) << c.name;
    flaky.failReads = false;
    // Undone inside the loop, so that each case starts with a readable store and the same key.
    store.write(keyName, key);
  }
  // Signed out, the file cannot be named: not known absent either.
  writeFile(path, good);
  api().setSessionToken(std::nullopt);
  store.remove(MavuSessionOperations::kSessionTokenKey);
  MavuLocalChatCache out(api(), folder.path());
  EXPECT_TRUE(wait(out.readOutgoing(queueKey)).unreadable());
}

// Sign-out or quit takes the cache while its writes and reads still wait on a
// slow keyring: each goes on by itself and the write still lands whole.
TEST_F(LocalChatCache, WritesAndReadsOutliveTheCache) {
  wait(cache().saveRows("q", messages(2)));
  const QString written = fileOf("q");
  // Holds back reads of entries whose names begin with this prefix. The save and the reads below
  // so stop at the point where they need the key.
  GatedStore gated(store, QStringLiteral("mavu_chat_local_aes_"));
  const std::unique_ptr<MavuApi> client = clientOver(gated);
  auto later = std::make_unique<MavuLocalChatCache>(*client, folder.path());
  auto writing = later->saveRows("q", messages(5));
  // The save has to be waiting at the gate before the cache goes; otherwise it might not have
  // started its key read, and the test would miss the case it is for.
  ASSERT_TRUE(waitForHeldRead(gated, 1));
  auto reading = later->readOutgoing("q");
  auto readingRows = later->readMessages("q");
  // All three operations are still unfinished here, so they may no longer use the cache object
  // itself, only what they hold on their own.
  later.reset();
  gated.open();
  wait(std::move(writing));
  (void)wait(std::move(reading));
  // The read and the write do not wait for each other: either generation, whole.
  const qsizetype rows = wait(std::move(readingRows)).size();
  // 2 rows are the old file and 5 the new one. Any other count would mean a mixed or broken read.
  EXPECT_TRUE(rows == 2 || rows == 5) << rows;
  EXPECT_EQ(wait(cache().readMessages("q")).size(), 5);
  // The path is the same as before, so the late write landed in the file the account reads.
  EXPECT_EQ(fileOf("q"), written);
}

// The same for the remembered conversations, waiting on the account's name.
TEST_F(LocalChatCache, RememberedConversationsOutliveTheCache) {
  GatedStore gated(store, MavuAccountStorage::kNamingKeyName);
  const std::unique_ptr<MavuApi> client = clientOver(gated);
  auto later = std::make_unique<MavuLocalChatCache>(*client, folder.path());
  auto remembering = later->rememberConversation("1002", "77");
  auto looking = later->rememberedConversation("1002");
  ASSERT_TRUE(waitForHeldRead(gated, 1));
  later.reset();
  gated.open();
  wait(std::move(remembering));
  const std::optional<QString> found = wait(std::move(looking));
  // The lookup may run before or after the remembering, so nothing found is a valid answer, but
  // another id is not.
  EXPECT_TRUE(!found || *found == "77");
  EXPECT_EQ(wait(cache().rememberedConversation("1002")), "77");
}

// The key in the real Secret Service (the test command's gnome-keyring).
TEST_F(LocalChatCache, TheKeyLivesInTheKeyring) {
  MavuKeychainStore keyring(QStringLiteral("mavu-chat-cache-test"));
  MavuApiOptions opts = options();
  opts.secureStore = &keyring;
  MavuApi client(opts);
  client.setSessionToken(api().sessionToken());
  {
    // The first cache ends with this block, so the second has to fetch the key from the keyring
    // itself.
    MavuLocalChatCache first(client, folder.path());
    wait(first.saveRows("k", messages(2)));
  }
  MavuLocalChatCache second(client, folder.path());
  EXPECT_EQ(wait(second.readMessages("k")).size(), 2);
  const auto scope = wait(second.scope());
  ASSERT_TRUE(scope.has_value());
  // The entry's name is the prefix followed by the scope.
  const auto stored = wait(keyring.read(QStringLiteral("mavu_chat_local_aes_") + *scope));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(QByteArray::fromBase64(stored->toLatin1()).size(), 32);
  // The keyring lives on after the test, unlike the temporary folder, so the entries made here are
  // removed by hand.
  wait(keyring.remove(QStringLiteral("mavu_chat_local_aes_") + *scope));
  wait(keyring.remove(MavuAccountStorage::kNamingKeyName));
}

// The writer of the kill test below, run as its child: it replaces one file
// with snapshots of changing sizes as fast as it can and reports each.
TEST_F(LocalChatCache, KilledWriterChild) {
  const QString target = qEnvironmentVariable("MAVU_CHAT_CACHE_WRITER");
  // In a normal run the variable is not set and the test skips itself; otherwise its endless loop
  // would hang the suite.
  if (target.isEmpty()) GTEST_SKIP() << "the child of KilledWriterLeavesAWholeSnapshot";
  MavuLocalChatCache writer(api(), target);
  for (int generation = 1;; ++generation) {
    // The sizes go round as 80, 120 and 40 rows, so a mix of two neighbouring generations would
    // show in the count. At 1500 bytes a row even 120 rows make about 184,000 bytes, which is
    // below the budget, so nothing is cut.
    const int rows = 40 + (generation % 3) * 40;
    // The first id is generation * 1000, which lets the reader tell from the rows alone which
    // write it sees.
    wait(writer.saveRows("w", messages(rows, 1500, generation * 1000)));
    // The key exists only after the first save. The parent is another process and cannot read this
    // store, so the key and the path go to it as text.
    if (generation == 1) {
      const auto scope = wait(writer.scope());
      std::printf("key %s\nfile %s\n", qPrintable(store.values().value(keyEntry())),
                  qPrintable(writer.fileFor(scope.value_or(QString()), "w")));
    }
    std::printf("wrote %d\n", generation);
    // Output to a pipe is held in a buffer; without the flush the parent would learn of the writes
    // late or not at all.
    std::fflush(stdout);
  }
}

// Starts this same test program as a child that only runs the writer, kills it during its work and
// opens the file it leaves. The three rounds wait for 3, 4 and 5 reported writes, so the kill
// falls at different points.
TEST_F(LocalChatCache, KilledWriterLeavesAWholeSnapshot) {
  for (int round = 0; round < 3; ++round) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The variable both switches the child's writer on and tells it which folder to use.
    environment.insert("MAVU_CHAT_CACHE_WRITER", folder.path());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=LocalChatCache.KilledWriterChild"});
    ASSERT_TRUE(child.waitForStarted(mavu::test::limitMs(20000)));
    QByteArray key;
    QString file;
    int written = 0;
    // Killed after a few whole writes, most likely in the middle of the next.
    while (written < 3 + round) {
      // Only whole lines are read. With none ready the loop waits for more, and false from
      // waitForOutput means that the child ended or fell silent.
      if (!child.canReadLine()) {
        ASSERT_TRUE(waitForOutput(child, mavu::test::limitMs(60000)))
            << child.readAllStandardError().toStdString();
        continue;
      }
      // The test framework prints its own lines to the same output; those match none of the three
      // prefixes and are passed over.
      const QByteArray line = child.readLine().trimmed();
      if (line.startsWith("key ")) key = QByteArray::fromBase64(line.mid(4));
      if (line.startsWith("file ")) file = QString::fromUtf8(line.mid(5));
      if (line.startsWith("wrote ")) ++written;
    }
    child.kill();  // SIGKILL
    ASSERT_TRUE(child.waitForFinished(mavu::test::limitMs(20000)));
    ASSERT_EQ(key.size(), 32);
    // The static openFile needs only the bytes and the key, so no scope or store of this process
    // takes part.
    const auto payload = MavuLocalChatCache::openFile(readFile(file), key);
    ASSERT_TRUE(payload.has_value()) << "round " << round;
    const QJsonDocument document = QJsonDocument::fromJson(*payload);
    ASSERT_TRUE(document.isArray());
    const QStringList ids = idsOf(asRecords(document.array()));
    ASSERT_FALSE(ids.isEmpty());
    // One generation, whole: its first id names it, its size follows from it.
    const int generation = ids.first().toInt() / 1000;
    // For example, first id 4000 gives generation 4, so 40 + 1 * 40 = 80 rows and a last id of
    // 4079. Which generation is found does not matter, as the child may have written more than it
    // was asked to wait for.
    EXPECT_EQ(ids.size(), 40 + (generation % 3) * 40) << "round " << round;
    EXPECT_EQ(ids.last().toInt(), generation * 1000 + int(ids.size()) - 1);
  }
}

// With the service out of reach the chat list still opens from the store:
// neither the scope, the key nor the drafts' account name asks the server.
TEST_F(LocalChatCache, OutOfReachTheChatListHistoriesAndDraftKeysStillRead) {
  wait(cache().saveInbox(dialogs(3)));
  wait(cache().saveHistory("5", messages(2), QStringLiteral("c")));
  gateway.setConnectionFault(MavuConnectionFault::CloseOnAccept);
  // The count is taken after the saves, so any later request to the server, from either the cache
  // or the account name, would change it.
  const qsizetype asked = gateway.calls().size();
  // A new cache has no scope or key in memory and has to get both from the store while the server
  // cannot be reached.
  MavuLocalChatCache later(api(), folder.path());
  const auto inbox = wait(later.readInbox());
  ASSERT_TRUE(inbox.has_value());
  EXPECT_EQ(inbox->size(), 3);
  EXPECT_EQ(wait(later.readHistory("5")).items.size(), 2);
  EXPECT_TRUE(wait(MavuAccountStorage::accountName(api())).has_value());
  EXPECT_EQ(gateway.calls().size(), asked);
  gateway.setConnectionFault(MavuConnectionFault::None);
}
