// Mutated answers and library files against every JSON reader: seeded, a
// fixed number of mutations of the service's real answers and of a library
// file the library wrote itself. A reader may refuse a text with its format
// error; nothing else escapes an accessor, and the sanitizer build checks that
// nothing reads out of bounds.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <random>

#include "operations_fixture.h"
#include "services/gateway/mavu_json.h"
#include "services/media_cache/mavu_cache_store.h"
#include "services/music/mavu_music_library.h"

namespace {

constexpr unsigned kSeed = 20261217;
constexpr int kTextMutations = 4000;
constexpr int kLibraryMutations = 300;

class Mutator {
 public:
  explicit Mutator(unsigned seed) : _random(seed) {}

  QByteArray mutate(QByteArray text) {
    const int steps = 1 + pick(3);
    for (int i = 0; i < steps && !text.isEmpty(); ++i) text = once(std::move(text));
    return text;
  }

 private:
  int pick(int below) { return int(_random() % unsigned(below)); }

  QByteArray once(QByteArray text) {
    const qsizetype at = pick(int(text.size()));
    switch (pick(7)) {
      case 0:  // a flipped bit
        text[at] = char(text[at] ^ (1 << pick(8)));
        return text;
      case 1:  // cut short
        return text.left(at);
      case 2: {  // bytes that are not UTF-8, alone or after an escape
        static const char* const kBad[] = {
            "\xff", "\\\xff", "\xc3", "\xed\xa0\x80", "\\ud800", "\\u00", "\xf4\x90\x80\x80"};
        return text.insert(at, kBad[pick(std::size(kBad))]);
      }
      case 3: {  // a value replaced by a huge or odd number
        static const char* const kNumbers[] = {"1e400",
                                               "-1e400",
                                               "99999999999999999999999999",
                                               "-9223372036854775809",
                                               "9223372036854775807",
                                               "1.0",
                                               "4503599627370496.0",
                                               "0.1e-400",
                                               "-0",
                                               "1E+2"};
        return withValue(std::move(text), kNumbers[pick(std::size(kNumbers))]);
      }
      case 4: {  // a value replaced by deep nesting
        const int depth = std::array{8, 200, 1100, 5000}[pick(4)];
        const bool objects = pick(2) == 0;
        QByteArray nested;
        for (int i = 0; i < depth; ++i) nested.append(objects ? "{\"k\":" : "[");
        nested.append("1");
        for (int i = 0; i < depth; ++i) nested.append(objects ? '}' : ']');
        return withValue(std::move(text), nested);
      }
      case 5: {  // a slice repeated
        const qsizetype length = pick(int(std::min<qsizetype>(64, text.size() - at))) + 1;
        return text.insert(at, text.mid(at, length));
      }
      default: {  // a byte of the syntax put anywhere
        static const char kSyntax[] = "{}[]\",:\\ 0e.-";
        return text.insert(at, kSyntax[pick(int(sizeof(kSyntax) - 1))]);
      }
    }
  }

  // The value after a random ':' up to the next ',' or '}', replaced.
  QByteArray withValue(QByteArray text, const QByteArray& value) {
    const qsizetype colon = text.indexOf(':', pick(int(text.size())));
    if (colon < 0) return text.append(value);
    qsizetype end = colon + 1;
    while (end < text.size() && text[end] != ',' && text[end] != '}') ++end;
    return text.replace(colon + 1, end - colon - 1, value);
  }

  std::mt19937 _random;
};

// Every accessor of an ordered object, down its members.
void walk(const MavuOrderedObject& object, int depth) {
  (void)object.toJson();
  (void)object.toObject();
  for (const auto& [key, value] : object.members()) {
    (void)object.value(key);
    (void)mavuValueText(value);
    (void)mavuJsonWhole(value);
    (void)mavuJsonInteger(value);
    (void)asRecords(value);
    (void)displayName(value.toObject());
    if (depth >= 40) continue;
    walk(object.object(key), depth + 1);
    for (const MavuOrderedObject& item : object.objects(key)) walk(item, depth + 1);
  }
}

// What a reader may fail with; empty when it read the text or refused it as
// it should.
std::string readEveryWay(const QByteArray& text) {
  try {
    try {
      (void)decodeMavuJsonNow(QString::fromUtf8(text));
    } catch (const MavuFormatException&) {
    }
    if (const std::optional<MavuOrderedObject> read = MavuOrderedObject::fromJson(text)) {
      walk(*read, 0);
    }
    if (const auto index = mavu::cache::parseIndex(text, nullptr)) {
      for (const MavuOrderedObject& entry : *index) walk(entry, 0);
    }
    return {};
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "an exception of another kind";
  }
}

QByteArray envelope(const QJsonValue& data) {
  return QJsonDocument(QJsonObject{{"status", "success"}, {"data", data}})
      .toJson(QJsonDocument::Compact);
}

}  // namespace

class StoredJsonMutations : public OperationsFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    signInDemo();
  }

  std::unique_ptr<MavuMusicLibrary> library() {
    return std::make_unique<MavuMusicLibrary>(
        api(), MavuMusicLibraryOptions{.folder = folder.path(), .productionHost = {}});
  }

  // A library file as the library writes it, with each of its parts in use.
  QByteArray writtenLibrary(QString* path) {
    auto writer = library();
    wait(writer->load());
    *path = writer->libraryFile();
    api().setSessionToken(std::nullopt);  // nothing reaches the server
    for (const char c : {'a', 'b', 'c'}) writer->toggleFavorite(QString(32, QLatin1Char(c)));
    writer->markPlayed(QString(32, QLatin1Char('d')));
    writer->recordListening(QString(32, QLatin1Char('e')), true);
    writer->recordListening(QString(32, QLatin1Char('f')), false);
    writer->createPlaylist(QStringLiteral("Вечер \"у\" моря"));
    writer->setPlaylistTrack(QStringLiteral("Вечер \"у\" моря"), QString(32, QLatin1Char('a')),
                             true);
    writer->markAutoCached(QString(32, QLatin1Char('b')));
    EXPECT_TRUE(writer->waitForWrites(10000));
    QFile file(*path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
  }

  QTemporaryDir folder;
};

TEST_F(StoredJsonMutations, NoReaderThrowsOnAMutatedAnswer) {
  QList<QByteArray> answers = {
      envelope(model().tracks),
      envelope(model().movies),
      envelope(model().posts),
      envelope(model().genres),
      envelope(QJsonObject{{"user", model().userRecord(1)}}),
      envelope(QJsonObject{{"favorites", model().musicFavorites},
                           {"playlists", model().musicPlaylists},
                           {"tracks", model().tracks}}),
      mavu::cache::encodeIndex({MavuOrderedObject{{"media_id", "1"}, {"size", 2048}},
                                MavuOrderedObject{{"media_id", "legacy:2"}, {"title", "Песня"}}})};
  for (const QByteArray& answer : std::as_const(answers)) {
    ASSERT_GT(answer.size(), 16);
    ASSERT_EQ(readEveryWay(answer), "");
  }
  Mutator mutator(kSeed);
  for (int i = 0; i < kTextMutations; ++i) {
    const QByteArray text = mutator.mutate(answers.at(i % answers.size()));
    const std::string failure = readEveryWay(text);
    ASSERT_EQ(failure, "") << "mutation " << i << " of seed " << kSeed << ": "
                           << text.left(300).toStdString();
  }
}

TEST_F(StoredJsonMutations, AMutatedLibraryFileLoadsWithoutFailing) {
  QString path;
  const QByteArray written = writtenLibrary(&path);
  ASSERT_FALSE(path.isEmpty());
  ASSERT_GT(written.size(), 100);
  Mutator mutator(kSeed + 1);
  for (int i = 0; i < kLibraryMutations; ++i) {
    const QByteArray text = mutator.mutate(written);
    ASSERT_EQ(readEveryWay(text), "") << "mutation " << i;
    {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(text);
    }
    auto reader = library();
    ASSERT_NO_THROW(wait(reader->load())) << "mutation " << i << ": " << text.toStdString();
    ASSERT_TRUE(reader->loaded()) << "mutation " << i << ": " << text.toStdString();
    // What was read is whole records: ids of 32 hex digits, counts 0..50.
    for (const QString& id : reader->favorites()) ASSERT_EQ(id.size(), 32);
    ASSERT_LE(reader->recent().size(), MavuMusicLibrary::kRecentLimit);
  }
}
