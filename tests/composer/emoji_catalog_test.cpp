/*
 * Checks the emoji catalogue in three steps: decoding JSON text, searching the decoded entries,
 * and loading a file through the shared asynchronous load(). Small fixtures written to the scratch
 * directory cover the rules and the failures, while the generated catalogue is checked for its
 * groups, names and glyphs. The loaded catalogue, its asset path and its read counter are static
 * state, so a test sets the path before it calls load() and the fixture's TearDown resets them.
 * The tests on the generated file also depend on Unicode and font files installed on the system.
 */
#include <gtest/gtest.h>

#include "appearance/qstring_printer.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QRawFont>

#include <QCoro/QCoroFuture>

#include "gateway/mavu_test_wait.h"
#include "support/test_paths.h"
#include "widgets/composer/mavu_emoji_catalog.h"

namespace {

QString generatedCatalogPath() {
  return QDir(mavu::test::programDir()).filePath(QStringLiteral("data/assets/emoji/catalog.json"));
}

// Turns the future into a coroutine task, the form mavuWait takes, and passes on an exception the
// load ended with. The future is a parameter of the lambda and not a capture: parameters are
// copied into the coroutine frame, whereas captures would die with the temporary lambda before the
// task is awaited.
MavuEmojiCatalog::Shared await(QFuture<MavuEmojiCatalog::Shared> future) {
  auto task = [](QFuture<MavuEmojiCatalog::Shared> f) -> QCoro::Task<MavuEmojiCatalog::Shared> {
    co_return co_await f;
  }(future);
  return mavuWait(std::move(task));
}

// Each call writes a new file, catalog_1.json, then catalog_2.json, so a later fixture does not
// overwrite an earlier one. The QFile closes when the function returns, which puts the bytes on
// disk before the path reaches a reader.
QString writeCatalogFixture(const QByteArray& bytes) {
  static int run = 0;
  const QString path =
      QDir(mavu::test::scratchDir()).filePath(QStringLiteral("catalog_%1.json").arg(++run));
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(bytes);
  return path;
}

// An entry is the emoji, its name, its keywords and, optionally, a list of variants with the same
// first three fields. The 😀 appears in two groups on purpose, to exercise duplicates.
const QByteArray kSmallCatalog = R"({"version":"1","groups":[
  ["Smileys & Emotion",[["😀","улыбка","лицо улыбка"],["❤️","красное сердце","любовь сердце"]]],
  ["People & Body",[["👍","большой палец вверх","нравится",
     [["👍🏻","палец: светлый","нравится светлый"],["👍🏿","палец: тёмный","нравится тёмный"]]]]],
  ["Animals & Nature",[["🐱","мордочка кошки","кот кошка"],["😀","дубль","другое"]]]]})";

class EmojiCatalogTest : public ::testing::Test {
 protected:
  // Without this the next test would be handed the catalogue already loaded here, or would read
  // this test's fixture.
  void TearDown() override {
    MavuEmojiCatalog::resetForTesting();
    MavuEmojiCatalog::setAssetPathForTesting({});
  }
};

// Each case breaks one rule of the format and keeps the rest valid, down to a variant nested
// inside a good entry. The decode has to throw for each of them instead of returning the part it
// could read.
TEST_F(EmojiCatalogTest, MalformedFilesFailTheWholeDecode) {
  const struct {
    const char* name;
    QByteArray json;
  } cases[] = {
      {"not JSON", "{"},
      {"an array", "[]"},
      {"no version", R"({"groups":[]})"},
      {"version not a text", R"({"version":1,"groups":[]})"},
      {"no groups", R"({"version":"1"})"},
      {"group not an array", R"({"version":"1","groups":[{}]})"},
      {"group without entries", R"({"version":"1","groups":[["A"]]})"},
      {"group id not a text", R"({"version":"1","groups":[[1,[]]]})"},
      {"entry too short", R"({"version":"1","groups":[["A",[["😀","x"]]]]})"},
      {"name not a text", R"({"version":"1","groups":[["A",[["😀",1,"k"]]]]})"},
      {"variants not an array", R"({"version":"1","groups":[["A",[["😀","x","k",{}]]]]})"},
      {"bad variant", R"({"version":"1","groups":[["A",[["😀","x","k",[["👍🏻"]]]]]]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(MavuEmojiCatalog::decode(c.json), MavuEmojiCatalogError);
  }
  // An empty group list is valid, unlike the missing "groups" key in the cases above.
  const MavuEmojiCatalog empty = MavuEmojiCatalog::decode(R"({"version":"1","groups":[]})");
  EXPECT_TRUE(empty.groups().isEmpty());
}

TEST_F(EmojiCatalogTest, SearchNormalisesAndNeedsEveryWord) {
  const MavuEmojiCatalog catalog = MavuEmojiCatalog::decode(kSmallCatalog);
  auto emojis = [&](const QString& query) {
    QStringList found;
    for (const MavuEmoji& e : catalog.search(query)) found.append(e.emoji);
    return found;
  };
  EXPECT_EQ(emojis("СЕРДЦЕ"), QStringList{"❤️"});
  EXPECT_EQ(emojis("тЁмный"), QStringList{"👍🏿"}) << "ё and е are one";
  // Both 👍 and 👍🏻 contain "нрав" but not "тём"; 👍🏿 has the keywords "нравится тёмный" and matches
  // both parts. The next check swaps the words to show that their order does not matter.
  EXPECT_EQ(emojis("нрав тём"), QStringList{"👍🏿"}) << "every word, as parts of words";
  EXPECT_EQ(emojis("тём нрав"), QStringList{"👍🏿"});
  EXPECT_EQ(emojis("нравится"), (QStringList{"👍", "👍🏻", "👍🏿"})) << "variants too";
  EXPECT_EQ(emojis(QStringLiteral("❤")), QStringList{"❤️"}) << "without U+FE0F";
  EXPECT_EQ(emojis(QStringLiteral("❤️")), QStringList{"❤️"});
  // A blank query holds no words, so "every word matches" would be true of the whole catalogue;
  // the search has to return nothing instead.
  EXPECT_TRUE(emojis("  \t ").isEmpty());
  EXPECT_TRUE(emojis("").isEmpty());
  // A later duplicate replaces the value and keeps the earlier position.
  EXPECT_EQ(catalog.all().first().name, "дубль");
  // The fixture lists seven emojis counting the two variants; the second 😀 merges into the first,
  // which leaves six.
  EXPECT_EQ(catalog.all().size(), 6);
  ASSERT_NE(catalog.find("👍🏻"), nullptr);
  EXPECT_EQ(catalog.find("👍")->variants.size(), 2);
  // This emoji is not in the fixture: recent() builds an entry without a catalogue and uses the
  // emoji itself as its name.
  EXPECT_EQ(MavuEmoji::recent("🫠").name, "🫠");
}

TEST_F(EmojiCatalogTest, LoadsAreSharedAndAFailureIsRetried) {
  MavuEmojiCatalog::setAssetPathForTesting(writeCatalogFixture("{broken"));
  // Both loads are started before either is awaited; awaiting the first one here would let it
  // finish and the sharing would go untested.
  auto first = MavuEmojiCatalog::load();
  auto second = MavuEmojiCatalog::load();
  EXPECT_EQ(MavuEmojiCatalog::readsForTesting(), 1);
  EXPECT_THROW(await(first), MavuEmojiCatalogError);
  EXPECT_THROW(await(second), MavuEmojiCatalogError) << "every waiting caller sees it";
  EXPECT_EQ(MavuEmojiCatalog::loaded(), nullptr);

  MavuEmojiCatalog::setAssetPathForTesting(writeCatalogFixture(kSmallCatalog));
  auto third = MavuEmojiCatalog::load();
  auto fourth = MavuEmojiCatalog::load();
  // The counter runs on from the failed round: one read that failed and one that the third and
  // fourth loads share.
  EXPECT_EQ(MavuEmojiCatalog::readsForTesting(), 2) << "a failed read is forgotten";
  const auto catalog = await(third);
  // Compares pointers, so both callers must hold the very same catalogue object and not two equal
  // ones.
  EXPECT_EQ(await(fourth), catalog);
  EXPECT_EQ(MavuEmojiCatalog::loaded(), catalog);
  const auto ready = MavuEmojiCatalog::load();
  EXPECT_TRUE(ready.isFinished()) << "a loaded catalogue comes without waiting";
  EXPECT_EQ(MavuEmojiCatalog::readsForTesting(), 2);
}

TEST_F(EmojiCatalogTest, GeneratedCatalogueHasTheTenGroupsAndRussianWords) {
  MavuEmojiCatalog::setAssetPathForTesting(generatedCatalogPath());
  const auto catalog = await(MavuEmojiCatalog::load());
  // The comparison covers the order as well as the ids, so reordering the groups in the generated
  // file fails here.
  const QStringList expected{
      "Smileys & Emotion", "People & Body", "Component", "Animals & Nature", "Food & Drink",
      "Travel & Places",   "Activities",    "Objects",   "Symbols",          "Flags"};
  QStringList ids;
  for (const auto& group : catalog->groups()) ids.append(group.id);
  EXPECT_EQ(ids, expected);
  EXPECT_FALSE(catalog->search("сердце").isEmpty());
  EXPECT_FALSE(catalog->search("кот").isEmpty());
  const MavuEmoji* thumb = catalog->find(QStringLiteral("👍"));
  ASSERT_NE(thumb, nullptr);
  ASSERT_EQ(thumb->variants.size(), 5);
  for (const MavuEmoji& variant : thumb->variants) {
    EXPECT_FALSE(variant.name.isEmpty());
    // A name equal to the emoji is what an entry without a real name would show, as recent() does.
    EXPECT_NE(variant.name, variant.emoji);
  }
}

// CLDR 41 names none of the Emoji 15.0 additions: each is kept under the
// Unicode name emoji-test.txt gives it and is found by that name.
TEST_F(EmojiCatalogTest, GeneratedCatalogueKeepsTheNewestEmojisByTheirUnicodeNames) {
  MavuEmojiCatalog::setAssetPathForTesting(generatedCatalogPath());
  const auto catalog = await(MavuEmojiCatalog::load());
  // Read from the system's Unicode data; if the file is not installed the test fails and is not
  // skipped.
  QFile test(QStringLiteral("/usr/share/unicode/emoji/emoji-test.txt"));
  ASSERT_TRUE(test.open(QIODevice::ReadOnly | QIODevice::Text));
  int newest = 0;
  while (!test.atEnd()) {
    const QString line = QString::fromUtf8(test.readLine()).trimmed();
    const qsizetype at = line.indexOf(QStringLiteral(" E15.0 "));
    // Keeps data lines of the wanted version only. "unqualified" and "minimally-qualified" do not
    // contain "fully-qualified", so the shorter forms of an emoji are left out.
    if (line.startsWith(QLatin1Char('#')) || at < 0 || !line.contains("fully-qualified")) continue;
    ++newest;
    // A data line ends in "# <emoji> E15.0 <name>". The text after '#' is trimmed and cut at its
    // first space, so the length given to mid() just has to reach past the emoji.
    const QString emoji =
        line.mid(line.indexOf(QLatin1Char('#')) + 1, at).trimmed().section(' ', 0, 0);
    // The marker " E15.0 " is seven characters long with its two spaces, so the name starts at at
    // + 7.
    const QString name = line.mid(at + 7);
    const MavuEmoji* entry = catalog->find(emoji);
    ASSERT_NE(entry, nullptr) << name.toStdString();
    EXPECT_EQ(entry->name, name);
    bool found = false;
    for (const MavuEmoji& hit : catalog->search(name)) found = found || hit.emoji == emoji;
    EXPECT_TRUE(found) << name.toStdString();
  }
  // Guards the loop above: if no line matched, its checks would not run and the test would pass
  // without testing anything.
  EXPECT_EQ(newest, 31);
  const QList<MavuEmoji> hearts = catalog->search(QStringLiteral("pink heart"));
  ASSERT_FALSE(hearts.isEmpty());
  EXPECT_EQ(hearts.constFirst().emoji, QStringLiteral("🩷"));
}

TEST_F(EmojiCatalogTest, EveryGeneratedGlyphIsInTheEmojiFont) {
  const QString fontPath = QStringLiteral("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf");
  if (!QFile::exists(fontPath)) GTEST_SKIP() << "fonts-noto-color-emoji is missing";
  QRawFont font(fontPath, 24);
  ASSERT_TRUE(font.isValid());
  MavuEmojiCatalog::setAssetPathForTesting(generatedCatalogPath());
  const auto catalog = await(MavuEmojiCatalog::load());
  int missing = 0;
  for (const MavuEmoji& emoji : catalog->all()) {
    for (const char32_t c : emoji.emoji.toUcs4()) {
      // The zero width joiner, the variation selector and the tag characters shape the emoji
      // around them and have no picture of their own, so the font is not asked for them.
      const bool joiner = c == 0x200D || c == 0xFE0F || (c >= 0xE0020 && c <= 0xE007F);
      if (!joiner && !font.supportsCharacter(uint(c))) {
        ++missing;
        ADD_FAILURE() << emoji.emoji.toStdString();
        // Leaves after the first unsupported code point, so an emoji made of several parts is
        // reported and counted once.
        break;
      }
    }
  }
  EXPECT_EQ(missing, 0);
}

}  // namespace
