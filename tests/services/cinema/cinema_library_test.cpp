// The viewer library: the stored texts byte for byte, the load and write
// rules, a store that cannot be read, the write chain and one live store per
// user and server.
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "mavu_test_wait.h"
#include "services/cinema/mavu_cinema_history.h"
#include "services/cinema/mavu_cinema_library.h"
#include "services/cinema/mavu_cinema_list.h"
#include "services/gateway/mavu_api.h"
#include "services/preferences/mavu_preferences.h"

using namespace std::chrono_literals;

namespace {

// An in-memory store that can fail its reads and refuse its writes.
class TestStorage : public MavuCinemaStorage {
 public:
  // A missing key returns no value, while an unreadable store throws. The stores under test must
  // keep these apart, since taking a failed read for an empty store would lose what is saved.
  // Failed reads are counted too.
  std::optional<QString> read(const QString& key) override {
    ++reads;
    // Each failing read uses one up, so a test can choose which read is the first to succeed.
    if (failingReads > 0) {
      --failingReads;
      throw std::runtime_error("disk unreadable");
    }
    const auto it = texts.find(key);
    if (it == texts.end()) return std::nullopt;
    return it->second;
  }
  // A refused write still counts as an attempt but leaves the stored text as it was.
  bool write(const QString& key, const QString& text) override {
    ++writes;
    if (refuse) return false;
    texts[key] = text;
    return true;
  }
  std::map<QString, QString> texts;
  int failingReads = 0;
  bool refuse = false;
  int reads = 0;
  int writes = 0;
};

// Both keys end in the server and the user id. The registry test reaches the same keys through its
// base URL and a token for user 7.
const QString kHistoryKey = QStringLiteral("mavu.cinema.progress.v1.mavu.example.7");
const QString kListKey = QStringLiteral("mavu.cinema.saved.v1.mavu.example.7");

// The defaults stand halfway through two minutes, which is a valid record, so a test changes only
// the value it is about.
MavuCinemaProgress progress(qint64 id, qint64 position = 60000, qint64 duration = 120000) {
  return MavuCinemaProgress{
      id,        QStringLiteral("Фильм %1").arg(id),  QString(),
      QString(), std::chrono::milliseconds(position), std::chrono::milliseconds(duration)};
}

// The stored form of progress(id) with the same title and duration, in the exact field order of
// the store, so that it can be compared as text.
QString record(qint64 id, qint64 position = 60000) {
  return QStringLiteral(
             "{\"id\":%1,\"title\":\"Фильм %1\",\"poster\":\"\",\"episode\":\"\","
             "\"position_ms\":%2,\"duration_ms\":120000}")
      .arg(id)
      .arg(position);
}

// In stored order, which for both stores is newest first.
QList<qint64> ids(const QList<MavuCinemaProgress>& items) {
  QList<qint64> out;
  for (const auto& item : items) out.append(item.id);
  return out;
}

QList<qint64> ids(const QList<MavuOrderedObject>& items) {
  QList<qint64> out;
  for (const auto& item : items) out.append(item.value("id").toInteger());
  return out;
}

// A session token whose payload carries this uid.
QString tokenFor(const QString& uid) {
  // Laid out like a JWT: three parts joined by dots, with the payload in URL-safe base64 without
  // padding. Only the payload has real content here.
  const QByteArray payload = QByteArray("{\"uid\":\"") + uid.toUtf8() + "\"}";
  return QStringLiteral("h.") +
         QString::fromLatin1(
             payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
         QStringLiteral(".s");
}

}  // namespace

TEST(CinemaLibraryKeys, CarryServerAndUser) {
  EXPECT_EQ(MavuCinemaHistory::keyFor("mavu.example", "7"), kHistoryKey);
  EXPECT_EQ(MavuCinemaList::keyFor("mavu.example", "7"), kListKey);
}

// The stored texts through the real preferences file, byte for byte.
TEST(CinemaLibraryStoredText, HistoryAndListAsCompactOrderedJson) {
  QTemporaryDir dir;
  const QString path = dir.filePath("prefs.ini");
  // Redirects the preferences to a temporary file before the storage is created, so the test never
  // touches the real settings.
  MavuPreferences::useFileForTesting(path);
  auto storage = MavuCinemaStorage::preferences();

  MavuCinemaHistory history(kHistoryKey, storage);
  // Spaces around the title and the episode are trimmed, while the quotes inside are kept and have
  // to be escaped in the stored JSON.
  MavuCinemaProgress first{7,
                           QStringLiteral("  Дюна: «Часть» \"2\"  "),
                           QStringLiteral("https://img.example/p/1.jpg"),
                           QStringLiteral(" Сезон 1 "),
                           61234ms,
                           9000000ms};
  mavuWait(history.write(7, first));
  // On the edge of the rules: 5000ms is the least position accepted, and the duration is one
  // millisecond above it. The http poster is stored as empty text, the https one above is kept.
  mavuWait(
      history.write(8, MavuCinemaProgress{8, "B", "http://img.example/x.jpg", "", 5000ms, 5001ms}));

  MavuCinemaList list(kListKey, storage);
  // The id passed to the call wins over the 9 in the object. The year is stored as a number
  // although it came as text, and a poster address with a user name and password is dropped.
  mavuWait(list.update(5, QJsonObject{{"id", 9},
                                      {"title", " Ёлки "},
                                      {"content_type", "series"},
                                      {"year", "2020"},
                                      {"poster", "https://user:pw@img.example/p.jpg"}}));
  // Missing or unusable fields get defaults: no type becomes "movie", and the year 2021.5 becomes
  // 0.
  mavuWait(list.update(6, QJsonObject{{"title", "Кино"}, {"year", 2021.5}}));
  // A title page's title is kept by the same rules; an episode never.
  MavuMovieDetail episode;
  episode.kind = MavuCinemaKind::episode;
  episode.title = QStringLiteral("Серия");
  mavuWait(list.save(4, episode));
  EXPECT_FALSE(list.contains(4));

  // Opened separately, after all writes, so the text is read from the file and not from the
  // stores' own memory.
  QSettings file(path, QSettings::IniFormat);
  // The later write comes first: 8 stands before 7.
  EXPECT_EQ(file.value(kHistoryKey).toString(),
            QStringLiteral(
                "[{\"id\":8,\"title\":\"B\",\"poster\":\"\",\"episode\":\"\",\"position_ms\":5000,"
                "\"duration_ms\":5001},{\"id\":7,\"title\":\"Дюна: «Часть» \\\"2\\\"\","
                "\"poster\":\"https://img.example/p/1.jpg\",\"episode\":\"Сезон 1\","
                "\"position_ms\":61234,\"duration_ms\":9000000}]"));
  EXPECT_EQ(file.value(kListKey).toString(),
            QStringLiteral("[{\"id\":6,\"title\":\"Кино\",\"content_type\":\"movie\",\"year\":0,"
                           "\"poster\":\"\"},{\"id\":5,\"title\":\"Ёлки\",\"content_type\":"
                           "\"series\",\"year\":2020,\"poster\":\"\"}]"));

  // A new store reads the same text back.
  MavuCinemaHistory again(kHistoryKey, storage);
  EXPECT_EQ(ids(again.items()), (QList<qint64>{8, 7}));
  EXPECT_EQ(again.item(7)->title, QStringLiteral("Дюна: «Часть» \"2\""));
  EXPECT_EQ(again.item(7)->episode, QStringLiteral("Сезон 1"));

  MavuMovieDetail series;
  series.kind = MavuCinemaKind::series;
  series.title = QStringLiteral("Сериал");
  series.year = 2019;
  series.poster = QStringLiteral("https://img.example/s.jpg");
  mavuWait(list.save(3, series));
  ASSERT_EQ(list.items().size(), 3);
  // The newest entry is at the front, with its type taken from the kind of the title page.
  EXPECT_EQ(list.items().first().toJson(),
            QByteArray("{\"id\":3,\"title\":\"Сериал\",\"content_type\":\"series\",\"year\":2019,"
                       "\"poster\":\"https://img.example/s.jpg\"}"));
}

// One stored text and the ids that a history created over it must hold.
struct StoredHistory {
  const char* name;
  QString text;
  QList<qint64> expected;
};

class CinemaHistoryLoad : public ::testing::TestWithParam<StoredHistory> {};

TEST_P(CinemaHistoryLoad, SkipsInvalidAndRepeatedRecords) {
  auto storage = std::make_shared<TestStorage>();
  storage->texts[kHistoryKey] = GetParam().text;
  // The constructor reads the store itself, so the items are there without any waiting.
  MavuCinemaHistory history(kHistoryKey, storage);
  EXPECT_EQ(ids(history.items()), GetParam().expected);
}

// Ten records more than a history keeps, with ids 1 to 60 in order, so it is easy to see which
// ones were cut.
QString sixty() {
  QStringList records;
  for (int i = 1; i <= 60; ++i) records.append(record(i));
  return "[" + records.join(',') + "]";
}

QList<qint64> oneTo(int n) {
  QList<qint64> out;
  for (int i = 1; i <= n; ++i) out.append(i);
  return out;
}

// A position must be at least 5000ms and below the duration: 4999 is refused, and so is 120000 of
// 120000. Digit text is accepted as an id, but 15.0 and 6e3 are refused because they are not
// written as whole numbers. A text that is not an array loads as an empty history, whereas bad
// entries inside an array are skipped one by one.
INSTANTIATE_TEST_SUITE_P(
    Stored, CinemaHistoryLoad,
    ::testing::Values(
        StoredHistory{"FiftyOfSixty", sixty(), oneTo(50)},
        StoredHistory{
            "FirstOfARepeatWins", "[" + record(3, 9000) + "," + record(3, 7000) + "]", {3}},
        StoredHistory{"Below5s", "[" + record(1, 4999) + "," + record(2, 5000) + "]", {2}},
        StoredHistory{"PositionAtDuration", "[" + record(1, 120000) + "]", {}},
        StoredHistory{
            "IdAsDigitText", R"([{"id":"15","position_ms":6000,"duration_ms":7000}])", {15}},
        StoredHistory{"IdAsReal", R"([{"id":15.0,"position_ms":6000,"duration_ms":7000}])", {}},
        StoredHistory{
            "PositionWithExponent", R"([{"id":15,"position_ms":6e3,"duration_ms":7000}])", {}},
        StoredHistory{"NotAnArray", R"({"id":1})", {}}, StoredHistory{"Malformed", "[{", {}},
        StoredHistory{"NonObjectsSkipped", "[1,\"x\"," + record(4) + "]", {4}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CinemaHistoryWrite, RulesOfOneWrite) {
  auto storage = std::make_shared<TestStorage>();
  // Loads as ids 1 to 50, so the history is already full when the writes begin.
  storage->texts[kHistoryKey] = sixty();
  MavuCinemaHistory history(kHistoryKey, storage);
  QSignalSpy changes(&history, &MavuCinemaStore::changed);

  // None of these three calls fails. They finish normally without a signal or a write, so a caller
  // gets no exception for an invalid record.
  mavuWait(history.write(7, progress(8)));        // another id: nothing
  mavuWait(history.write(7, progress(7, 4999)));  // invalid: nothing
  mavuWait(history.write(999, std::nullopt));     // not held: nothing written
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(storage->writes, 0);

  mavuWait(history.write(100, progress(100)));
  QList<qint64> expected{100};
  // The new record goes to the front and the last one falls out: 100, then 1 to 49, still fifty in
  // all.
  expected.append(oneTo(49));
  EXPECT_EQ(ids(history.items()), expected);
  EXPECT_EQ(changes.count(), 1);
  // 30000 of 60000 is half.
  EXPECT_DOUBLE_EQ(progress(1, 30000, 60000).fraction(), 0.5);
}

TEST(CinemaHistoryWrite, RefusedWriteFailsAndLaterWritesRun) {
  auto storage = std::make_shared<TestStorage>();
  MavuCinemaHistory history(kHistoryKey, storage);
  mavuWait(history.write(1, progress(1)));
  storage->refuse = true;
  QSignalSpy changes(&history, &MavuCinemaStore::changed);
  // Caught by hand and not with EXPECT_THROW so that the message can be compared as well.
  try {
    mavuWait(history.write(2, progress(2)));
    ADD_FAILURE() << "a refused write must fail";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Cinema progress write failed");
  }
  // The items change only once the storage has accepted the write; the refused record is neither
  // held nor announced.
  EXPECT_EQ(ids(history.items()), QList<qint64>{1});
  EXPECT_EQ(changes.count(), 0);
  storage->refuse = false;
  // A failed write must not block those queued after it. The record for 2 stays lost: only 3 and 1
  // are held.
  mavuWait(history.write(3, progress(3)));
  EXPECT_EQ(ids(history.items()), (QList<qint64>{3, 1}));
}

TEST(CinemaHistoryWrite, WritesStartedTogetherKeepCallOrder) {
  auto storage = std::make_shared<TestStorage>();
  MavuCinemaHistory history(kHistoryKey, storage);
  // None of the three is awaited before the next one starts. The read takes its turn after the
  // writes, so it finds record 1 even though nothing had been stored when it was called.
  auto first = history.write(1, progress(1));
  auto second = history.write(2, progress(2));
  auto read = history.read(1);
  mavuWait(std::move(first));
  mavuWait(std::move(second));
  EXPECT_EQ(mavuWait(std::move(read))->id, 1);
  EXPECT_EQ(ids(history.items()), (QList<qint64>{2, 1}));
}

// A store that could not be read is never written over: the write reads
// again first and fails while it still cannot.
TEST(CinemaHistoryWrite, ReadFailureNeverWipesTheStoredValue) {
  auto storage = std::make_shared<TestStorage>();
  storage->texts[kHistoryKey] = "[" + record(1) + "," + record(2) + "]";
  // One failure is for the read in the constructor and one for the repeated read before the first
  // write. The third read succeeds.
  storage->failingReads = 2;
  MavuCinemaHistory history(kHistoryKey, storage);
  // The history looks empty here although two records are stored. Writing from this state would
  // erase them.
  EXPECT_TRUE(history.items().isEmpty());

  EXPECT_THROW(mavuWait(history.write(3, progress(3))), std::runtime_error);
  EXPECT_EQ(storage->writes, 0);
  EXPECT_EQ(storage->texts[kHistoryKey], "[" + record(1) + "," + record(2) + "]");

  // The same call now reads first and then adds: 3 goes in front of the stored 1 and 2.
  mavuWait(history.write(3, progress(3)));
  EXPECT_EQ(ids(history.items()), (QList<qint64>{3, 1, 2}));
  EXPECT_EQ(storage->texts[kHistoryKey], "[" + QString::fromUtf8(progress(3).toJson()) + "," +
                                             record(1) + "," + record(2) + "]");
}

TEST(CinemaListWrite, ReadFailureLeavesTheListUntouchedUntilARead) {
  auto storage = std::make_shared<TestStorage>();
  const QString stored = R"([{"id":4,"title":"A","content_type":"movie","year":0,"poster":""}])";
  storage->texts[kListKey] = stored;
  // Only the constructor's read fails, so the update can read the list when it tries again.
  storage->failingReads = 1;
  MavuCinemaList list(kListKey, storage);
  // Loading ends even when the read fails; nobody is left waiting for a list that will not come.
  EXPECT_FALSE(list.loading());
  EXPECT_TRUE(list.items().isEmpty());
  // Removing an id that is not held still runs the whole write, including the repeated read, and
  // so brings the stored entry back into memory.
  mavuWait(list.update(9, std::nullopt));
  EXPECT_EQ(ids(list.items()), QList<qint64>{4}) << "read again before writing";
  EXPECT_EQ(storage->texts[kListKey], stored);
}

TEST(CinemaListWrite, RulesOfOneUpdate) {
  auto storage = std::make_shared<TestStorage>();
  // Unparsable text counts as an empty list and not as a failed read, so later updates may replace
  // it.
  storage->texts[kListKey] = "not json";
  MavuCinemaList list(kListKey, storage);
  QSignalSpy changes(&list, &MavuCinemaStore::changed);
  // An episode, a blank title and the id 0 are each ignored without an exception, a write or a
  // signal.
  mavuWait(list.update(3, QJsonObject{{"title", "Серия"}, {"content_type", "episode"}}));
  mavuWait(list.update(3, QJsonObject{{"title", "   "}}));
  mavuWait(list.update(0, QJsonObject{{"title", "A"}}));
  EXPECT_EQ(storage->writes, 0);
  EXPECT_EQ(changes.count(), 0);

  mavuWait(list.update(5, QJsonObject{{"id", 9}, {"title", "A"}}));
  EXPECT_TRUE(list.contains(5));
  EXPECT_FALSE(list.contains(9));
  // This differs from the history, where removing an id that is not held writes nothing.
  mavuWait(list.update(77, std::nullopt));  // absent: still written
  EXPECT_EQ(storage->writes, 2);
  EXPECT_EQ(changes.count(), 2);

  storage->refuse = true;
  try {
    mavuWait(list.update(6, QJsonObject{{"title", "B"}}));
    ADD_FAILURE() << "a refused update must fail";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Cinema list write failed");
  }
  // The list still holds only 5, since a refused entry is not added in memory either.
  EXPECT_EQ(ids(list.items()), QList<qint64>{5});
}

// A write queued behind another (here from a listener of the first) whose
// store goes before its turn fails and touches nothing.
TEST(CinemaListWrite, AWriteWaitingWhenTheStoreGoesFailsAndTouchesNothing) {
  // The list with its wait for the writes queued so far in reach.
  struct SettlingList : MavuCinemaList {
    using MavuCinemaList::MavuCinemaList;
    using MavuCinemaStore::settled;
  };
  auto storage = std::make_shared<TestStorage>();
  // Held by pointer so that the test can destroy the list while a write is still waiting.
  auto list = std::make_unique<SettlingList>(kListKey, storage);
  std::optional<QCoro::Task<void>> queued;
  std::optional<QCoro::Task<void>> settling;
  QObject::connect(list.get(), &MavuCinemaStore::changed, list.get(), [&] {
    // A later change must not queue again, as that would replace the tasks under observation.
    if (queued) return;
    // The signal comes from inside the first write, so this one has to wait in the chain and has
    // not started when the list is destroyed.
    queued.emplace(list->update(6, QJsonObject{{"title", "B"}}));
    settling.emplace(list->settled());
  });
  mavuWait(list->update(5, QJsonObject{{"title", "A"}}));
  ASSERT_TRUE(queued.has_value());
  list.reset();
  EXPECT_THROW(mavuWait(std::move(*queued)), std::runtime_error);
  // Waiting for the queue only means waiting until it is over, so this ends normally even though
  // the queued write failed.
  mavuWait(std::move(*settling));
  EXPECT_EQ(storage->writes, 1);
  EXPECT_EQ(storage->texts[kListKey],
            R"([{"id":5,"title":"A","content_type":"movie","year":0,"poster":""}])");
}

// Minutes are padded only when hours stand before them: 65 gives 1:05 and 3725 gives 1:02:05.
// Hours appear from 3600 seconds on and are not turned into days, so 27 hours stay 27:00:00.
TEST(CinemaTime, Forms) {
  const std::pair<qint64, const char*> rows[] = {
      {0, "0:00"},     {5, "0:05"},       {65, "1:05"},      {754, "12:34"},
      {3599, "59:59"}, {3600, "1:00:00"}, {3725, "1:02:05"}, {27 * 3600, "27:00:00"}};
  for (const auto& [seconds, text] : rows)
    EXPECT_EQ(mavuCinemaTime(std::chrono::seconds(seconds)), QString::fromUtf8(text)) << seconds;
}

// A, then B, then A again on one client: A's store is the one still held.
TEST(CinemaLibraryRegistry, OneLiveStorePerUserAndServer) {
  MavuApiOptions options;
  // The server part of the storage keys comes from this address.
  options.baseUrl = QStringLiteral("https://mavu.example");
  MavuApi api(options);
  auto storage = std::make_shared<TestStorage>();
  MavuCinemaLibrary library(api, storage);

  EXPECT_EQ(library.history(), nullptr) << "signed out";
  EXPECT_EQ(library.list(), nullptr);
  EXPECT_NE(library.pages(), library.pages()) << "signed out: a private cache each time";

  api.setSessionToken(tokenFor("7"));
  // These pointers keep the stores of the first user alive while another user is signed in.
  const auto historyA = library.history();
  const auto listA = library.list();
  const auto pagesA = library.pages();
  ASSERT_NE(historyA, nullptr);
  EXPECT_EQ(historyA->storageKey(), kHistoryKey);
  EXPECT_EQ(library.pages(), pagesA);
  mavuWait(historyA->write(1, progress(1)));

  // Changing the token is enough: the library looks up the current user at each call and needs no
  // reset.
  api.setSessionToken(tokenFor("8"));
  const auto historyB = library.history();
  EXPECT_NE(historyB, historyA);
  EXPECT_NE(library.pages(), pagesA) << "another user: a new cache";
  mavuWait(historyB->write(2, progress(2)));

  api.setSessionToken(tokenFor("7"));
  // The very same objects must come back. Two live stores over one key would each write their own
  // items and overwrite what the other had saved.
  EXPECT_EQ(library.history(), historyA);
  EXPECT_EQ(library.list(), listA);
  mavuWait(historyA->write(3, progress(3)));
  // Only the first user's records, newest first; the 2 written for the other user went to a
  // different key.
  EXPECT_EQ(ids(library.history()->items()), (QList<qint64>{3, 1}));
  EXPECT_EQ(storage->texts[kHistoryKey],
            "[" + QString::fromUtf8(progress(3).toJson() + "," + progress(1).toJson()) + "]");
}
