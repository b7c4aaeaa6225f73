/*
 * Covers the path from a stored language choice to the text on screen. The preference object loads
 * and selects a code, the locale controller turns it into the current locale, and the text tables
 * look up Russian source strings in that language. Russian is both the default without a valid
 * choice and the fallback text when a table has no entry. This state is process-wide, so the
 * fixture gives each test its own settings file and puts the controller back to Russian; a test
 * outside the fixture that applies a code restores it itself.
 */
#include <gtest/gtest.h>

#include "appearance/qstring_printer.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLibraryInfo>
#include <QtCore/QSettings>
#include <QtTest/QSignalSpy>

#include <QCoro/QCoroTask>

#include "gateway/mavu_test_wait.h"
#include "l10n/mavu_app_languages.h"
#include "l10n/mavu_language_preferences.h"
#include "l10n/mavu_localizations.h"
#include "l10n/mavu_text.h"
#include "services/preferences/mavu_preferences.h"
#include "support/test_paths.h"

namespace {

class LanguageTest : public ::testing::Test {
 protected:
  // Some tests call this again for each table row. Each call gets a new numbered file, and a file
  // left by an earlier run under that name is deleted first, so nothing is stored at the start.
  void SetUp() override {
    path =
        QDir(mavu::test::scratchDir()).filePath(QStringLiteral("language_%1.ini").arg(++counter));
    QFile::remove(path);
    MavuPreferences::useFileForTesting(path);
    MavuLanguagePreferences::instance().resetForTesting();
  }
  void TearDown() override {
    MavuLanguagePreferences::instance().resetForTesting();
    MavuLocaleController::instance().setSystemLanguagesForTesting(std::nullopt);
    MavuLocaleController::instance().applyCode(QStringLiteral("ru"));
  }
  static void store(const QString& value) {
    MavuPreferences::setValue(MavuLanguagePreferences::kPreferenceKey, value);
  }
  QString path;
  static inline int counter = 0;
};

TEST(AppLanguages, TwentyInTheirOrderWithFlagsAndNames) {
  const QStringList codes = {"ru", "en", "kk", "uk", "uz", "ko", "tr", "de", "fr", "es",
                             "pt", "it", "pl", "ar", "zh", "ja", "id", "vi", "th", "hi"};
  // Stops the test on a wrong size, since the loop below indexes twenty entries.
  ASSERT_EQ(mavuAppLanguages().size(), 20);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(mavuAppLanguages()[i].code, codes[i]);
  EXPECT_EQ(MavuLocalizations::supportedLocales(), codes);
  EXPECT_EQ(mavuAppLanguage("en")->russianName, "Английский");
  EXPECT_EQ(mavuAppLanguage("zh")->russianName, "Китайский (упрощённый)");
  EXPECT_EQ(mavuAppLanguage("uz")->name, "Oʻzbekcha");
  EXPECT_EQ(mavuAppLanguage("kk")->flag, "🇰🇿");
  EXPECT_EQ(mavuInterfaceLanguages().size(), 20);
}

TEST_F(LanguageTest, NothingStoredIsRussianEvenOnAGermanSystem) {
  MavuLocaleController::instance().setSystemLanguagesForTesting(QStringList{"de-DE"});
  mavuWait(MavuLanguagePreferences::instance().load());
  EXPECT_EQ(MavuLanguagePreferences::instance().code(), "ru");
  MavuLocaleController::instance().apply();
  EXPECT_EQ(MavuLocalizations::current().code(), "ru");
}

TEST_F(LanguageTest, StoredValuesAreTakenOnlyWhenSupported) {
  // The match is exact, so "EN" isn't taken for "en". "system" is kept as a choice of its own and
  // not resolved here.
  const struct {
    QString stored;
    QString expected;
  } cases[] = {{"de", "de"}, {"system", "system"}, {"xx", "ru"}, {"", "ru"}, {"EN", "ru"}};
  for (const auto& c : cases) {
    SetUp();
    store(c.stored);
    mavuWait(MavuLanguagePreferences::instance().load());
    EXPECT_EQ(MavuLanguagePreferences::instance().code(), c.expected) << c.stored.toStdString();
  }
}

TEST_F(LanguageTest, SystemChoiceTakesTheFirstSupportedSystemLanguage) {
  // The list is searched in order by language part: "pt-BR" gives "pt" before "en-US" is
  // considered. "el" is skipped as unsupported, and "in_ID" shows that an underscore and the old
  // code "in" still lead to "id". With no match, or an empty list, the result is Russian.
  const struct {
    QStringList system;
    QString expected;
  } cases[] = {{{"pt-BR", "en-US"}, "pt"}, {{"el-GR"}, "ru"}, {{"el", "in_ID"}, "id"}, {{}, "ru"}};
  for (const auto& c : cases) {
    EXPECT_EQ(MavuLocalizations::resolve(std::nullopt, c.system), c.expected)
        << c.system.join(",").toStdString();
  }
  EXPECT_EQ(MavuLocalizations::resolve(QString("fr"), {"pt-BR"}), "fr");
}

TEST_F(LanguageTest, SelectStoresAndNotifiesOnlyRealChanges) {
  auto& preferences = MavuLanguagePreferences::instance();
  QSignalSpy changed(&preferences, &MavuLanguagePreferences::changed);
  EXPECT_TRUE(mavuWait(preferences.select("de")));
  EXPECT_EQ(preferences.code(), "de");
  EXPECT_EQ(changed.count(), 1);
  // Read through a separate QSettings, so the check doesn't pass through the MavuPreferences
  // layer.
  EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("mavu_app_language").toString(), "de");

  // Selecting the current language succeeds without writing.
  MavuPreferences::remove(MavuLanguagePreferences::kPreferenceKey);
  EXPECT_TRUE(mavuWait(preferences.select("de")));
  EXPECT_FALSE(MavuPreferences::contains(MavuLanguagePreferences::kPreferenceKey));
  EXPECT_EQ(changed.count(), 1);

  for (const QString& bad : {QString("xx"), QString()}) {
    EXPECT_FALSE(mavuWait(preferences.select(bad)));
  }
  EXPECT_EQ(preferences.code(), "de");
}

TEST_F(LanguageTest, ControllerFollowsThePreferenceAndTellsScreens) {
  auto& controller = MavuLocaleController::instance();
  // Needed before select(): the test never applies the code itself and expects the controller to
  // react to the preference change.
  controller.install();
  QSignalSpy changed(&controller, &MavuLocaleController::localeChanged);
  ASSERT_TRUE(mavuWait(MavuLanguagePreferences::instance().select("en")));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(mavuLocaleCode(), "en");
  EXPECT_EQ(mavuNavigationText("Лента"), "Feed");
  // The default QLocale changes too, so plain QLocale() formatting follows the interface language.
  EXPECT_EQ(QLocale().language(), QLocale::English);
}

TEST_F(LanguageTest, NumbersAndDatesUseTheInterfaceLanguage) {
  MavuLocaleController::instance().applyCode("de");
  EXPECT_EQ(mavuFormatInteger(1234567), "1.234.567");
  // The expected text comes from Qt's own German locale, because the short date pattern belongs to
  // Qt's locale data and can differ between versions.
  EXPECT_EQ(mavuFormatShortDate(QDate(2026, 3, 9)),
            QLocale(QLocale::German).toString(QDate(2026, 3, 9), QLocale::ShortFormat));
  MavuLocaleController::instance().applyCode("ru");
  // The groups are joined by no-break spaces. The escape takes exactly four hex digits, so the 234
  // after 00A0 is ordinary text.
  EXPECT_EQ(mavuFormatInteger(1234567), QString::fromUtf8("1\u00A0234\u00A0567"));
}

TEST_F(LanguageTest, QtsOwnControlTextsAreTranslatedWhenInstalled) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // Without the German Qt file there's nothing to translate with, so the test is skipped and not
  // failed.
  if (!QFile::exists(QDir(folder).filePath("qtbase_de.qm"))) GTEST_SKIP() << "no Qt translations";
  MavuLocaleController::instance().applyCode("de");
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Abbrechen");
  MavuLocaleController::instance().applyCode("en");
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
}

struct Row {
  const MavuTextTable& (*table)();
  const char* russian;
  const char* en;
  const char* kk;
};

TEST(TextLookup, GivenRowsInEnglishAndKazakh) {
  const Row rows[] = {
      {mavuNavigationTable, "Лента", "Feed", "Жаңалықтар таспасы"},
      {mavuNavigationTable, "Кино", "Movies", "Кино"},
      {mavuNavigationTable, "Видеостудия Mavu", "Mavu Video Studio", "Mavu бейнестудиясы"},
      {mavuNavigationTable, "Вернуться к вкладке", "Back to the tab", "Қойындыға оралу"},
      {mavuNavigationTable, "Войдите в Mavu, чтобы открыть музыкальную студию.",
       "Sign in to Mavu to open the music studio.",
       "Музыка студиясын ашу үшін Mavu жүйесіне кіріңіз."},
      {mavuBrowseTable, "Кино", "Cinema", "Кино"},
      {mavuBrowseTable, "В ролях", "Cast", "Рөлдерде"},
      {mavuBrowseTable, "Фильмы с актёром", "Find their movies", "Актердің фильмдері"},
      {mavuBrowseTable, "Мой список", "My list", "Менің тізімім"},
      {mavuBrowseTable, "Снять фильтр «", "Remove filter «", "Сүзгіні алып тастау «"},
      {mavuInboxTable, "Черновик", "Draft", "Нобай"},
      {mavuInboxTable, "Вчера", "Yesterday", "Кеше"},
      {mavuInboxTable, "Помощник Mavu · вопросы, поиск и память",
       "Mavu assistant · questions, search and memory",
       "Mavu көмекшісі · сұрақтар, іздеу және жады"},
  };
  for (const Row& row : rows) {
    const QString russian = QString::fromUtf8(row.russian);
    EXPECT_EQ(mavuText(russian, row.table(), "en"), QString::fromUtf8(row.en));
    EXPECT_EQ(mavuText(russian, row.table(), "kk"), QString::fromUtf8(row.kk));
    EXPECT_EQ(mavuText(russian, row.table(), "ru"), russian);
  }
}

TEST(TextLookup, DeprecatedCodesMapToTheirReplacements) {
  EXPECT_EQ(mavuCanonicalLanguageCode("in"), "id");
  EXPECT_EQ(mavuCanonicalLanguageCode("iw"), "he");
  EXPECT_EQ(mavuCanonicalLanguageCode("ji"), "yi");
  EXPECT_EQ(mavuCanonicalLanguageCode("jw"), "jv");
  EXPECT_EQ(mavuCanonicalLanguageCode("mo"), "ro");
  EXPECT_EQ(mavuCanonicalLanguageCode("de"), "de");
  const QString indonesian = mavuText("Вчера", mavuInboxTable(), "id");
  // Rules out the fallback: if both lookups just returned the Russian key, the equality below
  // would hold and prove nothing.
  EXPECT_NE(indonesian, "Вчера");
  EXPECT_EQ(mavuText("Вчера", mavuInboxTable(), "in"), indonesian);
  MavuLocaleController::instance().applyCode("in");
  EXPECT_EQ(mavuInboxText("Вчера"), indonesian);
  MavuLocaleController::instance().applyCode("ru");
}

TEST(TextLookup, MissingEntriesAndLanguagesGiveTheRussianTextUnchanged) {
  // Keys are matched as they are, without trimming or case folding, and a miss returns the input
  // with its spaces.
  const QString notAKey = QStringLiteral("  Вчера ");
  for (const QString& code : MavuLocalizations::supportedLocales()) {
    EXPECT_EQ(mavuText(notAKey, mavuInboxTable(), code), notAKey);
    EXPECT_EQ(mavuText("вчера", mavuInboxTable(), code), "вчера");
  }
  EXPECT_EQ(mavuText("Вчера", mavuInboxTable(), "he"), "Вчера");
  EXPECT_EQ(mavuText("Вчера", mavuInboxTable(), ""), "Вчера");
  // A table whose resource can't be loaded is invalid but still usable: a lookup in it gives back
  // the source text.
  MavuTextTable missing(":/mavu/l10n/none.json");
  EXPECT_FALSE(missing.isValid());
  EXPECT_EQ(mavuText("Лента", missing, "en"), "Лента");
}

TEST(TextLookup, SameKeyTranslatesPerTable) {
  EXPECT_EQ(mavuText("Кино", mavuNavigationTable(), "en"), "Movies");
  EXPECT_EQ(mavuText("Кино", mavuBrowseTable(), "en"), "Cinema");
}

// Every table holds every key in each of the 19 languages besides Russian,
// and nothing else.
TEST(TextTables, EveryKeyInEveryLanguage) {
  const struct {
    const char* name;
    const MavuTextTable& table;
    int keys;
  } tables[] = {{"navigation", mavuNavigationTable(), 49},
                {"browse", mavuBrowseTable(), 68},
                {"inbox", mavuInboxTable(), 17}};
  // Twenty locales minus Russian leave 19. Both lists are sorted because the order of languages()
  // isn't what is checked.
  QStringList expected = MavuLocalizations::supportedLocales();
  expected.removeAll("ru");
  expected.sort();
  for (const auto& t : tables) {
    ASSERT_TRUE(t.table.isValid()) << t.name;
    EXPECT_EQ(t.table.keys().size(), t.keys) << t.name;
    QStringList languages = t.table.languages();
    languages.sort();
    EXPECT_EQ(languages, expected) << t.name;
    for (const QString& language : t.table.languages()) {
      const auto map = t.table.translations(language);
      // An equal count together with the non-blank check for each key leaves no room for extra
      // keys; value() gives an empty string for a missing key, which fails that check.
      EXPECT_EQ(map.size(), t.keys) << t.name << " " << language.toStdString();
      for (const QString& key : t.table.keys()) {
        EXPECT_FALSE(map.value(key).trimmed().isEmpty())
            << t.name << " " << language.toStdString() << " " << key.toStdString();
      }
    }
  }
}

}  // namespace
