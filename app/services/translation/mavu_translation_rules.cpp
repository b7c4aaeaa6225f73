/*
 * Guesses the language of a text from its letters and serves the fixed language list and the label
 * table. The guess runs from strong evidence to weak: mostly Cyrillic text is told apart by
 * letters particular to one language, then other scripts are counted, and last come common English
 * words. Links and inline code are blanked out first, for the guess as for the letter count. When
 * the evidence is thin or mixed the answer is none and not a likely language.
 */
#include "services/translation/mavu_translation_rules.h"

#include <QRegularExpression>
#include <QSet>

#include "l10n/mavu_text.h"

namespace {

// Web addresses and `inline code` are not prose.
const QRegularExpression& nonProse() {
  static const QRegularExpression pattern(QStringLiteral("https?://\\S+|`[^`]+`"),
                                          QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

// Each match becomes a space and not nothing, so that the words on either side of it do not run
// together.
QString prose(const QString& text) {
  QString cleaned = text;
  cleaned.replace(nonProse(), QStringLiteral(" "));
  return cleaned;
}

// Knows only lower-case a to z, so the text must be lower-cased before it gets here.
bool isLatin(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= 0xC0 && c <= 0x2AF); }
bool isCyrillic(char32_t c) { return c >= 0x400 && c <= 0x52F; }

bool containsAny(const QString& text, const QString& letters) {
  for (const QChar letter : letters) {
    if (text.contains(letter)) return true;
  }
  return false;
}

}  // namespace

// Outside the anonymous namespace: the macro declares the resource's function here.
static void initTranslationTexts() { Q_INIT_RESOURCE(translation_texts); }

const QList<MavuTranslationLanguage>& mavuTranslationLanguages() {
  static const QList<MavuTranslationLanguage> languages = {
      {"ru", "Русский", "Russian"},
      {"en", "English", "English"},
      {"kk", "Қазақша", "Kazakh"},
      {"uk", "Українська", "Ukrainian"},
      {"uz", "Oʻzbekcha", "Uzbek"},
      {"ko", "한국어", "Korean"},
      {"tr", "Türkçe", "Turkish"},
      {"de", "Deutsch", "German"},
      {"fr", "Français", "French"},
      {"es", "Español", "Spanish"},
      {"pt", "Português", "Portuguese"},
      {"it", "Italiano", "Italian"},
      {"pl", "Polski", "Polish"},
      {"ar", "العربية", "Arabic"},
      {"zh", "简体中文", "Chinese"},
      {"ja", "日本語", "Japanese"},
      {"id", "Bahasa Indonesia", "Indonesian"},
      {"vi", "Tiếng Việt", "Vietnamese"},
      {"th", "ภาษาไทย", "Thai"},
      {"hi", "हिन्दी", "Hindi"},
  };
  return languages;
}

// The code is compared exactly: "ru" is found, "RU" is not.
std::optional<MavuTranslationLanguage> mavuTranslationLanguage(const QString& code) {
  for (const MavuTranslationLanguage& language : mavuTranslationLanguages()) {
    if (language.code == code) return language;
  }
  return std::nullopt;
}

const MavuTextTable& mavuTranslationTable() {
  static const MavuTextTable table(QStringLiteral(":/mavu/translation/texts.json"),
                                   initTranslationTexts);
  return table;
}

QString mavuTranslationLabel(const QString& russian) {
  return mavuText(russian, mavuTranslationTable());
}

int mavuProseLetters(const QString& text) {
  int letters = 0;
  // Counted in code points, so a letter stored as a surrogate pair counts once.
  for (const char32_t c : prose(text).toUcs4()) {
    if (QChar::isLetter(c)) ++letters;
  }
  return letters;
}

std::optional<QString> mavuSourceHint(const QString& text) {
  // Lower-cased first, because isLatin and the letter sets below hold lower-case forms.
  const QString lower = prose(text.toLower());
  const QList<uint> characters = lower.toUcs4();
  int latin = 0;
  int cyrillic = 0;
  for (const char32_t c : characters) {
    if (isLatin(c)) ++latin;
    if (isCyrillic(c)) ++cyrillic;
  }
  // Cyrillic must outnumber Latin and reach four letters: "Привет" has six and gives "ru", while
  // "да" has two and ends with none.
  if (latin < cyrillic && cyrillic >= 4) {
    // Uzbek is tested before Kazakh because Uzbek Cyrillic also uses қ and ғ, which are in the
    // Kazakh set.
    if (containsAny(lower, QStringLiteral("ўҳ"))) return QStringLiteral("uz");
    if (containsAny(lower, QStringLiteral("әғқңөұүһ"))) return QStringLiteral("kk");
    if (containsAny(lower, QStringLiteral("єїґ"))) return QStringLiteral("uk");
    // Ukrainian and Belarusian share it; neither can be told apart here.
    if (lower.contains(QChar(0x456))) return std::nullopt;
    return QStringLiteral("ru");
  }
  struct Script {
    char32_t from;
    char32_t to;
    const char* code;
  };
  // The order matters: Japanese mixes kana with Chinese characters, so kana is counted first.
  // "日本語です" has two kana and gives "ja", although three of its characters lie in the "zh" range.
  static constexpr Script scripts[] = {{0xAC00, 0xD7AF, "ko"}, {0x3040, 0x30FF, "ja"},
                                       {0x3400, 0x9FFF, "zh"}, {0x620, 0x64A, "ar"},
                                       {0xE01, 0xE5B, "th"},   {0x900, 0x97F, "hi"}};
  for (const Script& script : scripts) {
    int count = 0;
    for (const char32_t c : characters) {
      if (c >= script.from && c <= script.to) ++count;
    }
    // One stray character of a script is not enough.
    if (count >= 2) return QString::fromLatin1(script.code);
  }
  // Cyrillic that was too little or outnumbered makes the text mixed, so English is not tried.
  if (cyrillic > 0) return std::nullopt;
  static const QSet<QString> english = {"the", "and",  "are",  "this", "with",
                                        "for", "from", "have", "your", "we"};
  // A set, so a repeated word counts once: "the the the" is one known word, not three.
  QSet<QString> words;
  QString word;
  const auto flush = [&] {
    if (!word.isEmpty()) words.insert(word);
    word.clear();
  };
  for (const char32_t c : characters) {
    if (isLatin(c)) {
      word += QString::fromUcs4(&c, 1);
    } else {
      // Any other character ends the word, an apostrophe too: "don't" gives "don" and "t".
      flush();
    }
  }
  // The last word has no character after it to end it.
  flush();
  int known = 0;
  for (const QString& each : words) {
    if (english.contains(each)) ++known;
  }
  // "this is for you" has "this" and "for" and gives "en"; "the cat" has one known word and gives
  // none.
  if (known >= 2) return QStringLiteral("en");
  return std::nullopt;
}
