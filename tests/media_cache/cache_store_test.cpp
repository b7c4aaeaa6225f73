// The cache's on-disk rules on real files: names, the index bytes, saves,
// listing with pruning, removal targets.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "services/media_cache/mavu_cache_errors.h"
#include "services/media_cache/mavu_cache_store.h"

namespace cache = mavu::cache;

namespace {

// The url names no port, so https's default 443 applies: the table below accepts ":443" written
// out and refuses ":8443".
const QUrl kSite(QStringLiteral("https://mavu.example/"));

// Each refused url breaks one rule: scheme, port, user info, fragment or host. "evilmavu.example"
// ends with the site's name and "mavu.example.evil" starts with it, so neither a plain suffix test
// nor a prefix test on the host would do; a subdomain needs the dot before the site's name. A
// query and the case of the host make no difference.
TEST(CacheSourceRule, AcceptsOnlyTheSiteAndItsSubdomains) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://mavu.example/a.mp3", true},           {"https://mavu.example:443/a.mp3", true},
      {"https://media.mavu.example/a.mp3?x=1", true}, {"https://MEDIA.Mavu.Example/a.mp3", true},
      {"http://mavu.example/a.mp3", false},           {"https://mavu.example:8443/a.mp3", false},
      {"https://user@mavu.example/a.mp3", false},     {"https://user:pw@mavu.example/a.mp3", false},
      {"https://mavu.example/a.mp3#t=1", false},      {"https://evilmavu.example/a.mp3", false},
      {"https://mavu.example.evil/a.mp3", false},     {"not a url", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cache::isCacheableSource(kSite, QUrl(QString::fromLatin1(c.url))), c.ok) << c.url;
  }
  // A demo site on its own port: that port, and only it.
  const QUrl local(QStringLiteral("https://localhost:4433"));
  EXPECT_TRUE(
      cache::isCacheableSource(local, QUrl(QStringLiteral("https://media.localhost:4433/x"))));
  // Without a port the url stands for 443, which is not the site's 4433.
  EXPECT_FALSE(cache::isCacheableSource(local, QUrl(QStringLiteral("https://localhost/x"))));
}

// One leading dot is dropped and the letters are lowered; a second dot, a space or a dash makes
// the text invalid instead of being stripped. Eight characters pass ("12345678") and nine do not
// ("abcdefghi"). The "mp3\n" row matters because a regular expression ending in "$" would accept a
// trailing newline.
TEST(CacheNames, NormalisesExtensions) {
  struct Case {
    const char* in;
    const char* out;  // null: invalid
  } cases[] = {{"MP3", "mp3"},    {".mp4", "mp4"}, {"jpg", "jpg"},         {"12345678", "12345678"},
               {"mp3 ", nullptr}, {"", nullptr},   {"abcdefghi", nullptr}, {"..mp3", nullptr},
               {"m-p3", nullptr}, {"ёж", nullptr}, {"mp3\n", nullptr}};
  for (const Case& c : cases) {
    // The inputs are read as UTF-8 because one row is Cyrillic; the expected results are plain
    // ASCII, so Latin-1 is enough for them.
    const auto got = cache::normalizeExtension(QString::fromUtf8(c.in));
    if (c.out) {
      // Stops the test here on an empty result, which the next line would otherwise dereference.
      ASSERT_TRUE(got) << c.in;
      EXPECT_EQ(*got, QString::fromLatin1(c.out));
    } else {
      EXPECT_FALSE(got) << c.in;
      // requireExtension follows the same rule but reports a bad extension by throwing, so both
      // are run on the same rows to keep them in step.
      EXPECT_THROW(cache::requireExtension(QString::fromUtf8(c.in)), std::invalid_argument);
    }
  }
  // targetIn normalises the extension itself, so two spellings of it lead to one path and not to
  // two files for one id.
  EXPECT_EQ(cache::targetIn(QStringLiteral("/f"), QStringLiteral("a"), QStringLiteral(".MP3")),
            cache::targetIn(QStringLiteral("/f"), QStringLiteral("a"), QStringLiteral("mp3")));
  // 64 characters is the length of a SHA-256 digest in hex, whatever the length of the account
  // text.
  EXPECT_EQ(cache::accountFolderName(QStringLiteral("abc")).size(), 64);
  // The id hashes host and path only. A changed scheme, query or fragment therefore leaves the id
  // of a feed picture as it was.
  EXPECT_EQ(cache::feedMediaId(QUrl(QStringLiteral("https://h.example/p/a.jpg?q=1#f"))),
            cache::sha256Hex(QStringLiteral("h.example/p/a.jpg")));
}

// Bytes and КБ are whole numbers, МБ and ГБ carry one decimal, and each unit is 1024 of the one
// before. 1536 bytes are 1.5 КБ and round to "2 КБ". The unit is chosen before rounding:
// 1073741823 is one byte short of a ГБ, so it stays in МБ and shows as "1024.0 МБ". The LL suffix
// is needed because 5 << 30 does not fit a 32-bit int.
TEST(CacheNames, StorageSizes) {
  struct Case {
    qint64 bytes;
    const char* text;
  } cases[] = {{0, "0 Б"},
               {1023, "1023 Б"},
               {1024, "1 КБ"},
               {1536, "2 КБ"},
               {1048576, "1.0 МБ"},
               {1073741823, "1024.0 МБ"},
               {1073741824, "1.0 ГБ"},
               {5LL << 30, "5.0 ГБ"},
               {1288490189, "1.2 ГБ"}};
  for (const Case& c : cases) EXPECT_EQ(cache::storageSize(c.bytes), QString::fromUtf8(c.text));
}

// An entry's own members keep the order they were read in, and unknown ones such as "zeta"
// survive. A nested object does not keep its order: {"b":1,"a":2} is written back with its keys
// sorted, as QJsonObject holds them.
TEST(CacheIndex, KeepsEntriesByteForByte) {
  const QByteArray text =
      R"({"items":[{"media_id":"music:1","kind":"music","title":"T","subtitle":"","extension":"mp3","saved_at":"2025-03-14T09:26:53.589","zeta":{"b":1,"a":2},"automatic":true},7,"x",{"kind":"movie","media_id":"movie:2"}]})";
  const auto items = cache::parseIndex(text);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2);  // the number and the text are not entries
  // The two entries start with different keys, so a parser that put the members into one fixed or
  // sorted order would fail one of these checks.
  EXPECT_EQ(items->at(0).members().at(0).first, QStringLiteral("media_id"));
  EXPECT_EQ(items->at(1).members().at(0).first, QStringLiteral("kind"));
  EXPECT_EQ(
      cache::encodeIndex(*items),
      R"({"items":[{"media_id":"music:1","kind":"music","title":"T","subtitle":"","extension":"mp3","saved_at":"2025-03-14T09:26:53.589","zeta":{"a":2,"b":1},"automatic":true},{"kind":"movie","media_id":"movie:2"}]})");
  // In turn: no text, a root that is not an object, "items" that is not a list, a cut-off text,
  // and no "items" at all. These give no result, which is not the same as an empty list:
  // {"items":[]} parses well.
  for (const char* bad : {"", "[]", "{\"items\":{}}", "{\"items\":", "{\"other\":[]}"}) {
    EXPECT_FALSE(cache::parseIndex(bad)) << bad;
  }
}

TEST(CacheIndex, ReadsEveryShapeOfEntryAsWritten) {
  // Index text → what writing the parsed entries gives back.
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {R"({"items":[{"ti\u0074le":"A","media_id":"x"}]})",
       R"({"items":[{"title":"A","media_id":"x"}]})"},
      {R"({"items":[{"заголовок":"Фильм \"1\"","id":"\u0444"}]})",
       R"({"items":[{"заголовок":"Фильм \"1\"","id":"ф"}]})"},
      // A repeated key keeps its first place and its last value.
      {R"({"items":[{"a":1,"b":2,"a":3}]})", R"({"items":[{"a":3,"b":2}]})"},
      // A repeated list: the last one counts.
      {R"({"items":[{"a":1}],"items":[{"b":2},7,{"c":3}]})", R"({"items":[{"b":2},{"c":3}]})"},
      {" { \"items\" : [ { \"a\" : \"x y\" } ,\n 5 , { \"b\" : [ 1 , 2 ] , \"c\" : null } ] } ",
       R"({"items":[{"a":"x y"},{"b":[1,2],"c":null}]})"},
      {R"({"items":[]})", R"({"items":[]})"},
  };
  for (const auto& c : cases) {
    const auto items = cache::parseIndex(QByteArray(c.text));
    ASSERT_TRUE(items) << c.text;
    EXPECT_EQ(cache::encodeIndex(*items), QByteArray(c.written)) << c.text;
  }
}

TEST(CacheIndex, WritesEveryEntryAsItsOwnEncodingWritesIt) {
  // The index encodes all entries at once; each must come out as the
  // ordered object's own text, whatever its keys and values hold.
  const QString awkward[] = {QString(),
                             QStringLiteral("\"quoted\" \\ back/slash"),
                             QStringLiteral("tab\tline\nfeed\r\b\f"),
                             QString(QChar(0x01)) + QChar(0x1f) + QChar(0x7f),
                             QStringLiteral("Фильм ✓ \u2028 \u2029"),
                             QStringLiteral("😀"),
                             QString(QChar(0xd83d)) + QStringLiteral("x"),
                             QString(QChar(0xde00)),
                             QStringLiteral("]},{\"a\":[")};
  QList<MavuOrderedObject> items;
  for (const QString& text : awkward) {
    // Each text is tried as a value and as a key, since both need escaping. The list ends with
    // unpaired surrogates, which have no valid UTF-8 form, and with a text that looks like the
    // border between two entries, which would mislead an encoder that searches for brackets.
    items.append(
        MavuOrderedObject{{QStringLiteral("media_id"), text}, {text, QStringLiteral("v")}});
  }
  // An entry with no members must still come out as "{}", with its comma.
  items.append(MavuOrderedObject{});
  // The numbers sit at the edges of what can be printed exactly: 9007199254740993 is 2^53 + 1, the
  // first whole number a double cannot hold, and -0.0 has a sign to keep or lose.
  items.append(MavuOrderedObject{{QStringLiteral("n"), 1},
                                 {QStringLiteral("r"), 1.5},
                                 {QStringLiteral("z"), -0.0},
                                 {QStringLiteral("big"), 1e300},
                                 {QStringLiteral("i"), qint64(9007199254740993)},
                                 {QStringLiteral("t"), true},
                                 {QStringLiteral("f"), false},
                                 {QStringLiteral("null"), QJsonValue()},
                                 {QStringLiteral("list"), QJsonArray{1, "a", QJsonArray{}}},
                                 {QStringLiteral("map"), QJsonObject{{"b", 1}, {"a", "]"}}}});
  // The expected text is joined by hand from each entry's toJson, so encodeIndex is not compared
  // with itself.
  QByteArray expected = "{\"items\":[";
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (i > 0) expected += ',';
    expected += items[i].toJson();
  }
  expected += "]}";
  EXPECT_EQ(cache::encodeIndex(items), expected);
  QTemporaryDir dir;
  cache::IndexMemo memo;
  // writeIndex returns an error text, empty on success. The memo is new here and has seen none of
  // these entries, yet the file must hold the same bytes as the encoding without a memo.
  ASSERT_EQ(cache::writeIndex(dir.path(), items, &memo), QString());
  QFile file(dir.filePath(QString::fromLatin1(kMavuIndexName)));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), expected);
}

TEST(CacheIndex, TheFirstSaveAfterAStartWritesWhatAFullEncodingWrites) {
  // Entries another writer left: those already in the index's own form are
  // written back as read, every other one anew; the file is the same either way.
  const char* entries[] = {
      R"({"media_id":"a","title":"Фильм \"1\" \\ ok","automatic":true,"studio":false,"x":null})",
      R"({"media_id":"b","title":"tab\tnew\nline\u0001\u001f","e":"😀  ","s":""})",
      R"({"media_id":"c", "title":"spaced"})",
      R"({"media_id":"d","title":"\/slash"})",
      R"({"media_id":"e","title":"\u0041"})",
      R"({"media_id":"f","title":"\u001F"})",
      R"({"media_id":"g","title":"\u000a"})",
      R"({"media_id":"h","title":"\u007f"})",
      R"({"media_id":"i","title":"\ud800"})",
      R"({"media_id":"j","n":1.0})",
      R"({"media_id":"k","n":100})",
      R"({"media_id":"l","map":{"b":1,"a":2}})",
      R"({"media_id":"m","list":[]})",
      R"({"media_id":"n","media_id":"n2"})",
      R"({})",
      R"({"media_id":"o","t":true })"};
  QByteArray text = "{\"items\":[";
  for (const char* entry : entries) {
    // The text ends in "[" only before the first entry, because each entry ends in "}"; so this
    // puts commas between entries and none in front.
    if (text.back() != '[') text += ',';
    text += entry;
  }
  text += "]}";
  QTemporaryDir dir;
  QFile file(dir.filePath(QString::fromLatin1(kMavuIndexName)));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
  // QFile buffers its writes. Without the close, readIndex could find a short or empty file.
  file.close();
  cache::IndexMemo memo;
  // The same memo goes to the read and then to the write. This is the path under test: the write
  // may reuse what the read learnt about the entries.
  cache::IndexRead read = cache::readIndex(dir.path(), &memo);
  ASSERT_EQ(read.status, cache::IndexRead::Status::Ok);
  // Each row is an object, even "{}" and the one with a repeated key, so none may be left out.
  ASSERT_EQ(read.items.size(), qsizetype(std::size(entries)));
  ASSERT_EQ(cache::writeIndex(dir.path(), read.items, &memo), QString());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // encodeIndex is given no memo, so it serves as the reference for what the write above put in
  // the file.
  EXPECT_EQ(file.readAll(), cache::encodeIndex(read.items));
}

// metadataEntry cleans the texts before they are stored: a title of blanks becomes "Без названия"
// and " s " becomes "s". The comparison with the whole file also fixes the order of the members.
TEST(CacheIndex, WritesThroughATemporaryFileAndReadsBack) {
  QTemporaryDir dir;
  const QList<MavuOrderedObject> items = {
      cache::metadataEntry(QStringLiteral("feed:x"), MavuCacheCategory::media, QStringLiteral("  "),
                           QStringLiteral(" s "), QStringLiteral("jpg"),
                           QStringLiteral("2025-01-02T03:04:05.006"), true)};
  ASSERT_EQ(cache::writeIndex(dir.path(), items), QString());
  // The temporary file must be gone once the write has succeeded.
  EXPECT_FALSE(QFile::exists(dir.filePath(QString::fromLatin1(kMavuIndexTempName))));
  QFile file(dir.filePath(QString::fromLatin1(kMavuIndexName)));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(
      file.readAll(),
      R"({"items":[{"media_id":"feed:x","kind":"media","title":"Без названия","subtitle":"s","extension":"jpg","saved_at":"2025-01-02T03:04:05.006","studio":true}]})");
  // Neither the group nor others may read the index, which holds the titles of what was saved.
  EXPECT_EQ(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
  EXPECT_EQ(cache::readIndex(dir.path()).status, cache::IndexRead::Status::Ok);
}

// The memo gives back what the cache itself wrote, writes the same bytes as
// a full encoding, and never answers for a file someone else replaced, even
// one of the same size.
TEST(CacheIndex, TheMemoNeverAnswersForAFileItDidNotSee) {
  QTemporaryDir dir;
  // The kind, extension and time are fixed, so two entries differ in length only through id and
  // title. The same-size case further down relies on this.
  const auto entry = [](const char* id, const char* title) {
    return cache::metadataEntry(QString::fromLatin1(id), MavuCacheCategory::music,
                                QString::fromUtf8(title), QString(), QStringLiteral("mp3"),
                                QStringLiteral("2025-01-02T03:04:05.006"), std::nullopt);
  };
  // Reads the file directly, past the memo, so that the checks see what is really on disk. A file
  // that cannot be opened gives an empty array.
  const auto fileBytes = [&] {
    QFile file(dir.filePath(QString::fromLatin1(kMavuIndexName)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  cache::IndexMemo memo;
  QList<MavuOrderedObject> items = {entry("music:1", "Один"), entry("music:2", "Два")};
  ASSERT_EQ(cache::writeIndex(dir.path(), items, &memo), QString());
  cache::IndexRead read = cache::readIndex(dir.path(), &memo);
  ASSERT_EQ(read.status, cache::IndexRead::Status::Ok);
  // The save takes out the old music:1 and puts the new one last, so the list becomes music:2,
  // music:1; the append below makes it three entries.
  ASSERT_TRUE(cache::applySave(read.items, entry("music:1", "Три"), false));
  read.items.append(entry("music:3", "Четыре"));
  ASSERT_EQ(cache::writeIndex(dir.path(), read.items, &memo), QString());
  EXPECT_EQ(fileBytes(), cache::encodeIndex(read.items));
  EXPECT_EQ(cache::readIndex(dir.path(), &memo).items.size(), 3);

  // Another writer: same length, other text.
  QList<MavuOrderedObject> other = read.items;
  // Entry 0 is music:2 "Два" by now. "Вот" also has three Cyrillic letters, six bytes in UTF-8, so
  // the file keeps its length.
  other[0] = entry("music:2", "Вот");
  const QByteArray before = fileBytes();
  // No memo is passed, so the memo never hears of this write, just as with a write by another
  // program.
  ASSERT_EQ(cache::writeIndex(dir.path(), other), QString());
  // Guards the premise: with a different size the memo could notice the change by size alone and
  // the test would prove less.
  ASSERT_EQ(fileBytes().size(), before.size());
  const cache::IndexRead fresh = cache::readIndex(dir.path(), &memo);
  ASSERT_EQ(fresh.items.size(), 3);
  // A memo that answered from its own last write would still give "Два" here.
  EXPECT_EQ(cache::encodeIndex(fresh.items), cache::encodeIndex(other));
}

// Unreadable is a status of its own, so that a caller can tell an index whose entries may still
// exist from one that has none to give.
TEST(CacheIndex, OnlyAMissingOrMalformedIndexIsEmpty) {
  QTemporaryDir dir;
  EXPECT_EQ(cache::readIndex(dir.path()).status, cache::IndexRead::Status::Missing);
  QFile bad(dir.filePath(QString::fromLatin1(kMavuIndexName)));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("{\"items\":");
  bad.close();
  EXPECT_EQ(cache::readIndex(dir.path()).status, cache::IndexRead::Status::Malformed);
  // A second folder is needed because the first already has a file under the index's name.
  QTemporaryDir other;
  // An index that exists but cannot be read (here: a folder in its place).
  ASSERT_TRUE(QDir(other.path()).mkdir(QString::fromLatin1(kMavuIndexName)));
  EXPECT_EQ(cache::readIndex(other.path()).status, cache::IndexRead::Status::Unreadable);
}

// The second argument counts the microseconds within the second, milliseconds included. 589000 is
// exactly 589 ms and gives three digits; 589012 has 12 left over and gives six.
TEST(CacheIndex, SavedAtCarriesMicrosecondsOnlyWhenSet) {
  const QDateTime time(QDate(2025, 3, 14), QTime(9, 26, 53, 589));
  EXPECT_EQ(cache::savedAtText(time, 589000), QStringLiteral("2025-03-14T09:26:53.589"));
  EXPECT_EQ(cache::savedAtText(time, 589012), QStringLiteral("2025-03-14T09:26:53.589012"));
}

// The expected value is asked of Qt at run time, so the table does not say which texts are valid.
// Some rows aim at rounding: "23:59:59.999600" would land on the next day if its fraction were
// rounded up to a whole second. Others test the calendar, such as 29 February in 2024 and 2025, or
// shapes with a zone, a space or a wrong digit.
TEST(CacheIndex, SavedAtReadsAsQtsIsoReaderReadsIt) {
  // The listing's own reader must agree with Qt's for every text, the
  // cache's two shapes and anything else an older or foreign writer left.
  for (const char* text :
       {"2025-03-14T09:26:53.589", "2025-03-14T09:26:53.589012", "2025-03-14T09:26:53.589500",
        "2025-03-14T09:26:53.999999", "2025-03-14T23:59:59.999600", "2025-03-14T23:59:59.000",
        "2024-02-29T00:00:00.001", "2025-02-29T09:26:53.589", "2025-13-01T09:26:53.589",
        "2025-03-14T24:00:00.000", "2025-03-14T09:26:53", "2025-03-14T09:26:53.5",
        "2025-03-14T09:26:53.589Z", "2025-03-14T09:26:53.589+03:00", "2025-03-14 09:26:53.589",
        "2025-03-14T09:2a:53.589", "", "yesterday"}) {
    const QString value = QString::fromLatin1(text);
    const QDateTime expected = QDateTime::fromString(value, Qt::ISODateWithMs);
    const QDateTime read = cache::savedAtTime(value);
    EXPECT_EQ(read.isValid(), expected.isValid()) << text;
    // An invalid time has no meaningful instant, so the instants are compared only for valid ones.
    if (expected.isValid()) {
      EXPECT_EQ(read.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch()) << text;
    }
  }
}

// The process's time zone for a scope; Qt asks the C library for local
// times at each conversion, so a change of TZ takes effect at once.
class ZoneScope {
 public:
  // The old state is taken in the initialisers, before the body overwrites TZ.
  explicit ZoneScope(const char* zone)
      : _had(qEnvironmentVariableIsSet("TZ")), _old(qgetenv("TZ")) {
    qputenv("TZ", zone);
    // Makes the C library read TZ again; changing the variable alone need not reach its stored
    // zone data.
    tzset();
  }
  ~ZoneScope() {
    if (_had) {
      qputenv("TZ", _old);
    } else {
      // A variable that was not set is removed again, because an empty TZ does not mean the same
      // as none.
      qunsetenv("TZ");
    }
    tzset();
  }
  // A copy would restore TZ a second time, possibly in the middle of another scope.
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

 private:
  bool _had;
  QByteArray _old;
};

TEST(CacheIndex, SavedAtReadsOnceADayAsQtsReaderReadsEachTime) {
  // A listing looks at the zone once per day; these days skip, repeat or
  // shift an hour or half an hour, at midnight or in the night.
  const char* texts[] = {
      "2025-03-29T12:00:00.000", "2025-03-30T00:00:00.000",    "2025-03-30T01:59:59.999",
      "2025-03-30T02:30:00.000", "2025-03-30T03:00:00.000",    "2025-03-30T23:59:59.999",
      "2025-03-31T00:00:00.000", "2025-10-26T01:00:00.000",    "2025-10-26T02:30:00.000",
      "2025-10-26T03:00:00.000", "2018-11-03T23:59:59.999",    "2018-11-04T00:00:00.000",
      "2018-11-04T00:30:00.000", "2018-11-04T01:00:00.000",    "2018-02-17T22:59:59.999",
      "2018-02-17T23:30:00.000", "2025-04-06T01:45:00.000",    "2025-10-05T02:15:00.000",
      "2011-03-27T02:30:00.000", "2014-10-26T01:30:00.000",    "2025-03-09T02:30:00.000",
      "2025-11-02T01:30:00.000", "2025-07-01T09:26:53.589012", "1969-12-31T23:59:59.999",
      "2200-06-01T12:00:00.000"};
  // Each zone brings its own trouble. Berlin skips 2025-03-30 02:30 and repeats 2025-10-26 02:30,
  // São Paulo skips midnight itself on 2018-11-04, and Lord Howe moves its clock by half an hour,
  // as on 2025-04-06 when 01:45 comes twice.
  for (const char* zone : {"UTC", "Europe/Berlin", "America/Sao_Paulo", "Australia/Lord_Howe",
                           "Europe/Moscow", "America/New_York"}) {
    const ZoneScope scope(zone);
    // Made anew for each zone: what it has learnt of a day holds for one zone only.
    cache::LocalDays days;
    // Twice, the second time from what the first learnt of each day.
    for (int round = 0; round < 2; ++round) {
      for (const char* text : texts) {
        const QString value = QString::fromLatin1(text);
        const QDateTime expected = QDateTime::fromString(value, Qt::ISODateWithMs);
        const QDateTime read = cache::savedAtTime(value, &days);
        // A time the clock skips is invalid (the listing then takes the file's).
        ASSERT_EQ(read.isValid(), expected.isValid()) << zone << " " << text;
        if (!expected.isValid()) continue;
        // The text is local time, but the result is expressed in UTC; only the instant has to
        // agree with Qt's.
        EXPECT_EQ(read.timeSpec(), Qt::UTC) << zone << " " << text;
        // Equal instants need no more checks. What follows is for repeated times, where both
        // answers may be right and still differ.
        if (read.toMSecsSinceEpoch() == expected.toMSecsSinceEpoch()) continue;
        // A time the clock shows twice: the C library picks either instant
        // by what it converted before, for Qt's reader as for the cache's.
        const auto shown = [](const QDateTime& time) {
          // Prints three digits of the fraction, so the row with microseconds could not match its
          // text here; it has to agree on the instant above.
          return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        };
        EXPECT_EQ(shown(read), value) << zone << " " << text;
        EXPECT_EQ(shown(expected), value) << zone << " " << text;
        // The two instants lie as far apart as the clock moved. In Berlin 2025-10-26 02:30 is
        // 00:30 UTC in summer time and 01:30 UTC after it, 3600 seconds; on Lord Howe it is 1800.
        // The std::string makes this a comparison of texts, not of pointers.
        EXPECT_EQ(std::abs(read.secsTo(expected)),
                  3600 / (zone == std::string("Australia/Lord_Howe") ? 2 : 1))
            << zone << " " << text;
      }
    }
  }
}

// A manual entry has no "automatic" key at all, rather than one set to false.
MavuOrderedObject entry(const char* id, bool automatic = false) {
  MavuOrderedObject e{{QStringLiteral("media_id"), QString::fromLatin1(id)}};
  if (automatic) e.insert(QStringLiteral("automatic"), true);
  return e;
}

// A save replaces the entry with the same media_id and moves it to the end, with one exception: an
// automatic save leaves a manual entry alone and reports no change. So "automatic over manual"
// keeps its two entries, while "new manual" goes from b to b, a.
TEST(CacheIndex, SavesMergeByMediaId) {
  struct Case {
    const char* name;
    QList<MavuOrderedObject> before;
    bool automatic;
    bool changes;
    bool endsAutomatic;
    int size;
  } cases[] = {
      {"new manual", {entry("b")}, false, true, false, 2},
      {"automatic over manual", {entry("a"), entry("b")}, true, false, false, 2},
      {"manual over automatic", {entry("a", true)}, false, true, false, 1},
      {"automatic over automatic", {entry("a", true)}, true, true, true, 1},
  };
  for (Case& c : cases) {
    // applySave edits the list in place, so it works on a copy.
    QList<MavuOrderedObject> items = c.before;
    // The new entry does not say whether it is automatic; that comes from the third argument, and
    // the mark on the stored entry is checked below.
    MavuOrderedObject next{{QStringLiteral("media_id"), QStringLiteral("a")},
                           {QStringLiteral("title"), QStringLiteral("new")}};
    EXPECT_EQ(cache::applySave(items, next, c.automatic), c.changes) << c.name;
    EXPECT_EQ(items.size(), c.size) << c.name;
    if (c.changes) {
      EXPECT_EQ(items.last().value(QStringLiteral("media_id")).toString(), QStringLiteral("a"));
      // A missing key is not equal to true, so it counts as manual.
      EXPECT_EQ(items.last().value(QStringLiteral("automatic")) == QJsonValue(true),
                c.endsAutomatic)
          << c.name;
    }
  }
}

// Returns void because ASSERT_TRUE needs that. A failed open ends only this helper, not the test
// that called it. The file is flushed and closed when it goes out of scope.
void writeBytes(const QString& path, qint64 size) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(size, 'x'));
}

// The kind must be a name that mavuCategoryFromName knows, since its result is dereferenced
// without a check. For an unknown kind, the listing test overwrites the member afterwards.
MavuOrderedObject saved(const QString& id, const char* kind, const char* extension) {
  return cache::metadataEntry(id, *mavuCategoryFromName(QString::fromLatin1(kind)),
                              QStringLiteral("T ") + id, QString(), QString::fromLatin1(extension),
                              QStringLiteral("2025-01-01T00:00:00.000"), std::nullopt);
}

TEST(CacheListing, PrunesWhatIsGoneAndHidesWhatCannotBeRead) {
  QTemporaryDir dir;
  const QString f = dir.path();
  QList<MavuOrderedObject> items = {saved(QStringLiteral("music:1"), "music", "mp3"),
                                    saved(QStringLiteral("music:gone"), "music", "mp3"),
                                    saved(QStringLiteral("music:small"), "music", "mp3"),
                                    saved(QStringLiteral("feed:p"), "media", "png"),
                                    saved(QStringLiteral("music:ёж"), "music", "mp3"),
                                    saved(QStringLiteral("movie:loop"), "movie", "mp4")};
  MavuOrderedObject badKind = saved(QStringLiteral("x:1"), "music", "mp4");
  // Replaces the kind already there. The entry is then dropped although its file exists, and the
  // file itself shows up under a "legacy:" id.
  badKind.insert(QStringLiteral("kind"), QStringLiteral("video"));
  items.append(badKind);
  writeBytes(cache::targetIn(f, QStringLiteral("music:1"), QStringLiteral("mp3")), 2048);
  // One byte under the 1024 that music:ёж has below: this entry is dropped and that one is listed.
  // The picture feed:p is listed with a single byte, so the lower limit does not apply to it.
  writeBytes(cache::targetIn(f, QStringLiteral("music:small"), QStringLiteral("mp3")), 1023);
  writeBytes(cache::targetIn(f, QStringLiteral("feed:p"), QStringLiteral("png")), 1);
  writeBytes(cache::targetIn(f, QStringLiteral("music:ёж"), QStringLiteral("mp3")), 1024);
  writeBytes(cache::targetIn(f, QStringLiteral("x:1"), QStringLiteral("mp4")), 4096);
  // A status that cannot be read (a symbolic link to itself).
  const QString loop = cache::targetIn(f, QStringLiteral("movie:loop"), QStringLiteral("mp4"));
  // Target and link are the same path, so following it never ends and the status query fails,
  // which is different from a file that is not there.
  std::filesystem::create_symlink(loop.toStdString(), loop.toStdString());
  // A legacy file in upper case that no entry names.
  const QString legacyName = cache::sha256Hex(QStringLiteral("old")).toUpper() + ".MP4";
  writeBytes(QDir(f).filePath(legacyName), 2048);

  const cache::Listing listing = cache::listFolder(f, items);
  QStringList ids;
  for (const MavuCachedDownload& d : listing.downloads) {
    ids << d.mediaId;
    // Legacy files have no entry, so there is no id or saved time to check them against.
    if (d.isLegacy()) continue;
    EXPECT_EQ(d.path, cache::targetIn(f, d.mediaId, d.extension)) << d.mediaId.toStdString();
    EXPECT_EQ(d.savedAt, QDateTime(QDate(2025, 1, 1), QTime(0, 0))) << d.mediaId.toStdString();
  }
  // Sorted because the order of the listing is not part of this test.
  ids.sort();
  const QString badKindFile =
      QFileInfo(cache::targetIn(f, QStringLiteral("x:1"), QStringLiteral("mp4"))).fileName();
  EXPECT_EQ(ids, (QStringList{QStringLiteral("feed:p"), QStringLiteral("legacy:") + badKindFile,
                              QStringLiteral("legacy:") + legacyName, QStringLiteral("music:1"),
                              QStringLiteral("music:ёж")}));
  QStringList dropped;
  for (const MavuOrderedObject& d : listing.dropped) {
    dropped << d.value(QStringLiteral("media_id")).toString();
  }
  // The link is neither listed nor dropped.
  EXPECT_EQ(dropped, (QStringList{QStringLiteral("music:gone"), QStringLiteral("music:small"),
                                  QStringLiteral("x:1")}));
  // Stands for an index that gained a save while the folder was being listed.
  QList<MavuOrderedObject> after = items;
  after.append(saved(QStringLiteral("music:new"), "music", "mp3"));
  // Pruning takes out the entries named as dropped instead of writing back the listed ones, so
  // music:new survives. Seven entries and one new make eight, less three dropped leaves five.
  EXPECT_TRUE(cache::pruneEntries(after, listing.dropped));
  // music:1, feed:p, music:ёж, the hidden link and the save made after the listing read.
  ASSERT_EQ(after.size(), 5);
  EXPECT_EQ(after.last().value(QStringLiteral("media_id")).toString(), QStringLiteral("music:new"));
}

// The upper-case ".MP4" matches the extension "mp4", and the path keeps the name exactly as given,
// which matters where file names are case-sensitive.
TEST(CacheRemoval, LegacyNamesMatchInAnyCase) {
  const QString name = cache::sha256Hex(QStringLiteral("old")).toUpper() + ".MP4";
  EXPECT_EQ(cache::removalTarget(QStringLiteral("/f"), QStringLiteral("legacy:") + name,
                                 QStringLiteral("mp4")),
            QStringLiteral("/f/") + name);
  // In turn: a digest cut to ten characters, a well-formed name asked for with another extension,
  // and a name that would lead out of the folder.
  for (const QString& bad : {QStringLiteral("legacy:") + name.left(10) + ".mp4",
                             QStringLiteral("legacy:") + name, QStringLiteral("legacy:../x.mp4")}) {
    // The full name gets "mp3" against its ".MP4", so the mismatch is the one reason left for it
    // to be refused; the other two get an extension that fits.
    const QString extension = bad == QStringLiteral("legacy:") + name ? "mp3" : "mp4";
    EXPECT_THROW(cache::removalTarget(QStringLiteral("/f"), bad, extension), MavuCacheError)
        << bad.toStdString();
  }
}

}  // namespace
