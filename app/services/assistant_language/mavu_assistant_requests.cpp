/*
 * Decides whether an utterance asks for text rather than an app action: a rework, continuation or
 * translation of the previous answer, an explanation, or something to be written or looked up.
 * Each check first passes the text through mavuAssistantCommandWords and then matches it against
 * patterns that are built once and kept. One language table feeds both the revision pattern and
 * the language lookup, so the two stay in step. A separate keyword table offers example commands
 * for a topic.
 */
#include "services/assistant_language/mavu_assistant_requests.h"

#include <QRegularExpression>

#include <array>
#include <utility>

#include "services/assistant_language/mavu_assistant_parser.h"
#include "services/assistant_language/mavu_assistant_patterns.h"

namespace {

// Spoken word to language name; the order is the order of the alternatives in
// the answer-revision pattern.
constexpr std::array<std::pair<const char*, const char*>, 14> kCodeLanguages = {{
    {"python", "Python"},
    {"питоне", "Python"},
    {"cpp", "C++"},
    {"плюсах", "C++"},
    {"плюсы", "C++"},
    {"javascript", "JavaScript"},
    {"typescript", "TypeScript"},
    {"kotlin", "Kotlin"},
    {"java", "Java"},
    {"rust", "Rust"},
    {"swift", "Swift"},
    {"php", "PHP"},
    {"sql", "SQL"},
    {"go", "Go"},
}};

// The keys enter a pattern unescaped, so they must not contain characters special to it: "c++" as
// a key would change the expression, "cpp" does not.
QString codeLanguageKeys() {
  QStringList keys;
  for (const auto& [key, name] : kCodeLanguages) keys.append(QString::fromUtf8(key));
  return keys.join(QLatin1Char('|'));
}

// Only a bare continuation fits; "продолжи ответ" is left to the revision pattern. "дальше" and
// "продолжи" are also player commands in the playback rules, so the order in which a caller asks
// decides which reading wins.
const QRegularExpression& shortContinuation() {
  static const QRegularExpression pattern(QStringLiteral(
      "^(?:(?:а|ну|теперь|пожалуйста) )*(?:дальше|давай дальше|далее|продолжи|продолжай|продолжим"
      "|продолжить)(?: пожалуйста)?$"));
  return pattern;
}

// The lazy group lets the optional endings drop off: "переведи это на английский язык" captures
// "английский". A text of its own after the verb, as in "переведи слово дом на английский", does
// not fit.
const QRegularExpression& previousTranslation() {
  static const QRegularExpression pattern(QStringLiteral(
      "^(?:(?:а|ну|теперь|пожалуйста) )*(?:переведи|переведите|перевести|перевиди)(?: мне)?"
      "(?: (?:это|этот текст|(?:(?:свой|этот|прошлый|последний|предыдущий) )?ответ))? на (.+?)"
      "(?: язык)?(?: пожалуйста)?$"));
  return pattern;
}

// Left open at the end, so "как включить фонарик" counts as a question about an action. Words
// close with a space or the end of the text, since \b does not recognise Cyrillic letters without
// UseUnicodePropertiesOption.
const QRegularExpression& actionExplanation() {
  static const QRegularExpression pattern(QStringLiteral(
      "^(?:(?:а|пожалуйста) )*(?:(?:объясни(?:те)?|расскажи(?:те)?|подскажи(?:те)?|скажи(?:те)?)"
      "(?: мне)? (?:как|что|зачем|почему)(?: |$)|(?:что означает|что значит|что будет если)"
      "(?: |$)|как (?:включить|выключить|отключить|открыть|поставить|позвонить|набрать|увеличить"
      "|уменьшить|найти|настроить)(?: |$)|(?:переведи|перевести) (?:это|этот текст"
      "|(?:(?:свой|этот|прошлый|последний|предыдущий) )?ответ) на |(?:explain how|what does"
      "|translate (?:this|your last answer))(?: |$))"));
  return pattern;
}

const QRegularExpression& codeLanguage() {
  static const QRegularExpression pattern(
      QStringLiteral("(?:^| )(?:на|под|для) (\\S+)(?: пожалуйста)?$"));
  return pattern;
}

}  // namespace

// Matches the whole phrase, so "объясни проще" is a rework while "объясни проще теорему" is not.
// The language keys replace %1, which makes "тот же пример на rust" a rework too.
const QRegularExpression& mavuAssistantAnswerRevision() {
  static const QRegularExpression pattern(
      QStringLiteral(
          "^(?:(?:а|и|ну|нет|не так|теперь|можно|давай|пожалуйста) )*(?:"
          "(?:(?:сделай|объясни|обьясни|обясни|расскажи|перепиши|напиши|ответь|переформулируй)"
          "(?: (?:это|его|ее|ответ))? )?(?:еще )?(?:короче|покороче|кратко|проще|понятнее|подробнее"
          "|детальнее|простыми словами)"
          "|(?:сократи|перепиши|поясни|объясни|дополни|переформулируй|резюмируй) (?:это|свой ответ"
          "|(?:этот|прошлый|предыдущий|последний) ответ)"
          "|(?:(?:сделай|оформи|перепиши|представь|покажи|ответь)(?: (?:это|ответ))? )?(?:таблицей"
          "|списком|по пунктам|пошагово|в (?:виде|формате) (?:таблицы|списка)|без (?:списка|таблицы"
          "|сложных слов))"
          "|(?:объясни|обьясни|обясни|покажи|разбери)(?: (?:это|ответ))? (?:на примере|с примерами)"
          "|(?:продолжи|продолжай|дополни) (?:ответ|объяснение|рассказ)"
          "|(?:приведи |покажи )?(?:еще )?(?:один )?пример"
          "|почему (?:так|это важно|это работает)"
          "|в чем разница"
          "|то же самое (?:короче|проще|простыми словами)"
          "|(?:(?:сделай|перепиши|переделай)(?: (?:это|его|ее|ответ|код))? )?(?:без рекурсии"
          "|через цикл|асинхронно|асинхронным|асинхронной)"
          "|(?:добавь|покажи) (?:тесты|пример|обработку ошибок)"
          "|(?:(?:ответь|напиши|покажи|сделай) )?(?:только код|только ответ|без объяснений|без воды"
          "|с примерами)"
          "|(?:тот же пример )?(?:на |под |для )(?:%1)"
          "|(?:make it shorter|make it simpler|explain that|elaborate on that)"
          ")(?: пожалуйста)?$")
          .arg(codeLanguageKeys()));
  return pattern;
}

// Up to two adjectives may precede the noun, as in "напиши небольшой простой рассказ о море". The
// second half covers "найди информацию", which the music search would otherwise accept as a title.
const QRegularExpression& mavuAssistantContentRequest() {
  static const QRegularExpression pattern(QStringLiteral(
      "^(?:(?:а|теперь|тогда) )?(?:(?:напиши|напишите|написать|составь|составить) (?:мне )?"
      "(?:(?:кратк(?:ий|ое|ую)|коротк(?:ий|ое|ую)|небольш(?:ой|ое|ую)|подробн(?:ый|ое|ую)"
      "|прост(?:ой|ое|ую)) ){0,2}(?:код|текст|письмо|рецепт|пример|стих|стихотворение|рассказ"
      "|историю|сочинение|план|доклад|эссе|конспект)(?: |$)|(?:найди|найти|поищи) (?:мне )?"
      "(?:(?:в интернете|в сети) )?(?:информацию|сведения|ответ)(?: |$))"));
  return pattern;
}

bool mavuAssistantRevisesAnswer(const QString& text) {
  return mavuAssistantAnswerRevision().match(mavuAssistantCommandWords(text)).hasMatch();
}

bool mavuAssistantShortContinuation(const QString& text) {
  return shortContinuation().match(mavuAssistantCommandWords(text)).hasMatch();
}

// Answers only for a rework: "тот же пример на плюсах" gives "C++", whereas "напиши код на java"
// is a fresh request and gives none.
std::optional<QString> mavuAssistantCodeLanguage(const QString& text) {
  const QString words = mavuAssistantCommandWords(text);
  if (!mavuAssistantAnswerRevision().match(words).hasMatch()) return std::nullopt;
  const QRegularExpressionMatch m = codeLanguage().match(words);
  if (!m.hasMatch()) return std::nullopt;
  // A rework can end in a word that is no language: "объясни на примере" captures "примере", finds
  // no key and gives none.
  for (const auto& [key, name] : kCodeLanguages) {
    if (m.captured(1) == QString::fromUtf8(key)) return QString::fromUtf8(name);
  }
  return std::nullopt;
}

std::optional<QString> mavuAssistantPreviousTranslationTarget(const QString& text) {
  const QRegularExpressionMatch m = previousTranslation().match(mavuAssistantCommandWords(text));
  if (!m.hasMatch()) return std::nullopt;
  return m.captured(1);
}

// A bare "дальше" gives false here; mavuAssistantShortContinuation is the check for that.
bool mavuAssistantRequestsText(const QString& text) {
  const QString words = mavuAssistantCommandWords(text);
  return mavuAssistantAnswerRevision().match(words).hasMatch() ||
         actionExplanation().match(words).hasMatch() ||
         mavuAssistantContentRequest().match(words).hasMatch() ||
         previousTranslation().match(words).hasMatch();
}

// Stems match anywhere in the words and the first fitting row wins: "громкость телефона" gets the
// phone suggestions although "громк" has a later row.
QStringList mavuAssistantSuggestions(const QString& text) {
  static const std::array<std::pair<QRegularExpression, QStringList>, 5> rows = {{
      {QRegularExpression(QStringLiteral("фонарик|телефон|андроид")),
       {QStringLiteral("Включи фонарик"), QStringLiteral("Громкость телефона 35 процентов"),
        QStringLiteral("Открой настройки телефона")}},
      {QRegularExpression(QStringLiteral("звон|камер|видео|набер|напиш|сообщен|личк|переписк")),
       {QStringLiteral("Позвони"), QStringLiteral("Позвони с камерой"),
        QStringLiteral("Напиши в личку")}},
      {QRegularExpression(QStringLiteral("громк|зву[кч]|(?:по)?тише|громче|убав|прибав")),
       {QStringLiteral("Громкость 35 процентов"), QStringLiteral("Убавь звук"),
        QStringLiteral("Верни звук")}},
      {QRegularExpression(QStringLiteral("песн|трек|музык|плеер")),
       {QStringLiteral("Включи музыку"), QStringLiteral("Пропусти песню"),
        QStringLiteral("Сделай тише")}},
      {QRegularExpression(QStringLiteral("кино|фильм|сериал|мульт")),
       {QStringLiteral("Открой кино"), QStringLiteral("Поищи сериал")}},
  }};
  const QString words = mavuAssistantCommandWords(text);
  for (const auto& [pattern, suggestions] : rows) {
    if (pattern.match(words).hasMatch()) return suggestions;
  }
  // Empty or unrecognised text still gets general examples, so the result is never an empty list.
  return {QStringLiteral("Включи музыку"), QStringLiteral("Открой чаты"),
          QStringLiteral("Покажи команды")};
}
