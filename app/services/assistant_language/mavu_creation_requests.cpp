/*
 * Recognises requests to create a song or a picture, and questions about photos, with ordered
 * regular expressions over the text as given. The creation functions first strip the address and
 * the polite words, then match a studio opening or a creation verb with its noun, and return what
 * remains as the description. The two photo questions share one cleaned text and one test for
 * found pictures, so a request for found pictures is not also reported as needing an attachment.
 * The only state is the compiled patterns.
 */
#include "services/assistant_language/mavu_creation_requests.h"

#include <QHash>
#include <QPair>
#include <QRegularExpression>

#include "services/assistant_language/mavu_assistant_patterns.h"

namespace {

// The dot has to match line breaks too, so that a description or lyrics of several lines are
// captured whole.
constexpr auto kInsensitiveDotAll =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;

// The unnamed patterns, compiled once per thread rather than on every call:
// the parser asks these recognisers about every utterance.
const QRegularExpression& cached(
    const QString& pattern,
    QRegularExpression::PatternOptions options = kMavuAssistantInsensitive) {
  // One table per thread needs no lock. It stays small because the patterns passed in are
  // literals; text built from user input would make it grow without end.
  thread_local QHash<QPair<QString, int>, QRegularExpression> compiled;
  // The options belong to the key, since the same pattern behaves differently under other options.
  const QPair<QString, int> key(pattern, static_cast<int>(options));
  auto it = compiled.find(key);
  if (it == compiled.end()) it = compiled.insert(key, QRegularExpression(pattern, options));
  // The reference points into the table, and a later insert may move the entries. Use it before
  // calling this function again with another pattern.
  return *it;
}

bool matches(const QString& pattern, const QString& text,
             QRegularExpression::PatternOptions options = kMavuAssistantInsensitive) {
  return cached(pattern, options).match(text).hasMatch();
}

// A separator is required after the name: "эй маву, нарисуй кота" becomes "нарисуй кота", while a
// bare "маву" stays as it is.
QString withoutLeadingAddress(const QString& text) {
  return mavuAssistantWithoutFirst(
      text, cached(QStringLiteral("^(?:(?:эй|привет)[,\\s]+)?(?:маву|mavu)[,\\s:]+"),
                   kMavuAssistantInsensitive));
}

QString withoutTrailingPlease(const QString& text) {
  return mavuAssistantWithoutFirst(
      text, cached(QStringLiteral("\\s+пожалуйста[.!?]*$"), kMavuAssistantInsensitive));
}

// Two forms: a verb of looking with the photo as its object at the start, or "на фото", "в этом
// изображении" and the like anywhere in the text.
const QRegularExpression& attachedPhotoReference() {
  static const QRegularExpression pattern(
      QStringLiteral(
          "^(?:посмотри|изучи|проанализируй|опиши|разбери)\\s+(?:это\\s+)?"
          "(?:фото|изображение|картинку|скриншот|снимок)(?=\\s|[.!?,;:]|$)"
          "|(?:^|\\s)(?:на|в)\\s+(?:(?:этом|этой|моём|моем|моей|прикреплённом|прикрепленном)\\s+)?"
          "(?:фото(?:графии)?|изображении|картинке|скриншоте|снимке)(?=\\s|[.!?,;:]|$)"),
      kMavuAssistantInsensitive);
  return pattern;
}

// Up to five filler words may stand between verb and noun, so "покажи мне 10 фото котов" matches.
// Another word there, as in "найди красивые фото", does not.
const QRegularExpression& photoSearchRequest() {
  static const QRegularExpression pattern(
      QStringLiteral(
          "(?:^|[\\s,;])(?:покажи(?:те)?|найди(?:те)?|подбери(?:те)?|поищи(?:те)?|приложи(?:те)?"
          "|добавь|добавьте)(?:\\s+(?:мне|нам|в интернете|до|несколько|[0-9]{1,3})){0,5}\\s+"
          "(?:фото(?:графи(?:ю|и|й))?|картин(?:ку|ки|ок)|изображени(?:е|я|й)|иллюстраци(?:ю|и|й))"
          "(?=\\s|[.!?,;:]|$)"),
      kMavuAssistantInsensitive);
  return pattern;
}

const QRegularExpression& illustratedReply() {
  static const QRegularExpression pattern(
      QStringLiteral("^(?:расскажи|объясни|ответь|опиши)\\s+(?:.*?\\s+)?с\\s+"
                     "(?:фото(?:графиями)?|картинками|изображениями|иллюстрациями)"
                     "(?=\\s|[.!?,;:]|$)"),
      kMavuAssistantInsensitive);
  return pattern;
}

// Tells a question about how to do something from one about a photo's content by the infinitive
// ending. "как убрать фон на фото" matches through "убрать"; "как называется цветок на фото" does
// not.
const QRegularExpression& photoHowTo() {
  static const QRegularExpression pattern(
      QStringLiteral("^(?:(?:а|и)\\s+)?(?:(?:подскажи|объясни|расскажи)[,\\s]+)?(?:как|где)\\s+"
                     "(?:(?:мне|нам|можно|нужно|правильно|быстро|лучше)\\s+){0,3}"
                     "(?:работает|[а-яё]+(?:ть|ти|чь)(?:ся)?)(?=\\s|[.!?,;:]|$)"),
      kMavuAssistantInsensitive);
  return pattern;
}

// At most one address and one polite word before the request.
QString photoRequestText(const QString& text) {
  return mavuAssistantWithoutFirst(
      text.trimmed(),
      cached(QStringLiteral(
                 "^(?:(?:маву|mavu)[,\\s:]+)?(?:(?:пожалуйста|можешь ли ты|можешь)[,\\s]+)?"),
             kMavuAssistantInsensitive));
}

bool wantsIllustrations(const QString& request) {
  // Has to come first: "найди фото как на этом снимке" also fits the search pattern, but speaks of
  // a photo the user already has.
  if (attachedPhotoReference().match(request).hasMatch()) return false;
  return photoSearchRequest().match(request).hasMatch() ||
         illustratedReply().match(request).hasMatch();
}

}  // namespace

// Joins the words before the noun with the text after it and leaves the noun out: "создай мне
// грустную песню про дождь пожалуйста" gives "грустную про дождь". With nothing around the noun,
// "создай песню" gives "".
std::optional<QString> mavuMusicCreationPrompt(const QString& text) {
  QString t = withoutLeadingAddress(text.trimmed());
  t = mavuAssistantWithoutFirst(
      t, cached(QStringLiteral("^(?:(?:пожалуйста|давай|можешь ли ты|можешь|сможешь"
                               "|мне нужно|я хочу|хочу|надо|нужно|нада)[,\\s]+)+"),
                kMavuAssistantInsensitive));
  if (matches(QStringLiteral("^(?:открой|покажи)\\s+(?:(?:ии|ai)[\\s-]*)?(?:студи[юя]\\s+)?"
                             "(?:музык[иу]|песен|треков|создани[ея]\\s+(?:музыки|песен)"
                             "|ии[\\s-]*песни)[.!?]*$"),
              t)) {
    // The pattern above also accepts plain "открой музыку". Only a text with one of these pieces
    // opens the studio; the rest falls through to the creation pattern, which needs a creation
    // verb, and ends as none.
    const QString lower = t.toLower();
    for (const char* piece : {"ии", "ai", "студи", "создани"}) {
      if (lower.contains(QString::fromUtf8(piece))) return QString();
    }
  }
  const QRegularExpressionMatch m =
      cached(QStringLiteral(
                 "^(?:создай|создать|сделай|сделать|сгенерируй|сгенерировать|генерируй|напиши"
                 "|написать|сочини|сочинить)(?:\\s+мне)?\\s+(?:(?:новую|новый|новое)\\s+)?"
                 "(?:(?:ии|ai)[\\s-]+)?((?:[а-яёa-z][а-яёa-z\\d-]*[ \\t]+){0,4}?)"
                 "(песн[юья]|трек|музыку|мелодию|композицию|бит|инструментал)"
                 "(?:\\s*[:—–,]\\s*|\\s+|[.!?]*$)(.*)$"),
             kInsensitiveDotAll)
          .match(t);
  if (!m.hasMatch()) return std::nullopt;
  const QString words = m.captured(1).trimmed();
  // A text about a song is for the AI to write.
  if (matches(QStringLiteral("(?:^|\\s)(?:текст|слова|пост|статью|сообщение|отзыв|описание"
                             "|ссылку|инструкцию|код|что|как|об|о|про|для|на)(?=\\s|$)"),
              words)) {
    return std::nullopt;
  }
  const QString rest = withoutTrailingPlease(m.captured(3).trimmed());
  // "сделай музыку тише" has the shape of a creation request but is about the volume, so it is
  // refused here.
  if (matches(QStringLiteral("^(?:(?:еще|ещё|немного|чуть)\\s+)?(?:тише|потише|громче|погромче"
                             "|на паузу)(?=\\s|[,.!?]|$)"),
              rest)) {
    return std::nullopt;
  }
  // A labelled part must begin its own line: "создай веселую песню стиль: рок" gives "веселую" and
  // "стиль: рок" on two lines. Otherwise a space joins the parts.
  const bool structured = matches(
      QStringLiteral("^(?:название|стиль|жанр|(?:мой\\s+)?текст(?:\\s+песни)?|слова)\\s*:|^\\["),
      rest);
  QStringList parts;
  if (!words.isEmpty()) parts.append(words);
  if (!rest.isEmpty()) parts.append(rest);
  const QString description = parts.join(structured ? QStringLiteral("\n") : QStringLiteral(" "));
  const QString noun = m.captured(2).toLower();
  // These nouns carry meaning that dropping them would lose, so a heading replaces them: "создай
  // бит" gives "Инструментал", not "".
  if (noun == QStringLiteral("бит") || noun == QStringLiteral("инструментал")) {
    return description.isEmpty() ? QStringLiteral("Инструментал")
                                 : QStringLiteral("Инструментал\n") + description;
  }
  return description;
}

std::optional<QString> mavuPhotoCreationPrompt(const QString& text) {
  QString t = withoutLeadingAddress(text.trimmed());
  // Unlike the song request, a comma after a polite word keeps it.
  t = mavuAssistantWithoutFirst(
      t, cached(QStringLiteral("^(?:(?:пожалуйста|давай|можешь ли ты|можешь|сможешь"
                               "|мне нужно|я хочу|хочу|надо|нужно|нада)\\s+)+"),
                kMavuAssistantInsensitive));
  QRegularExpressionMatch m =
      cached(
          QStringLiteral("^(?:(?:создай|создать|сделай|сделать|сгенерируй|сгенерировать|генерируй"
                         "|нарисуй|нарисовать|создание)(?:\\s+(?:создание|создай|создать))?)"
                         "(?:\\s+мне)?\\s+(?:(?:новое|новую|красивое|красивую)\\s+)?"
                         "(?:фото(?:графию)?|изображение|картинк[ау]|рисунок|иллюстрацию|арт"
                         "|аватар(?:ку)?)(?:\\s*[:—–,]\\s*|\\s+|$)(.*)$"),
          kInsensitiveDotAll)
          .match(t);
  // The noun is dropped: "сделай фото кота пожалуйста" gives "кота", and "создай картинку" gives
  // "".
  if (m.hasMatch()) return withoutTrailingPlease(m.captured(1).trimmed());
  // Drawing verbs need no picture noun. This runs second, or "нарисуй картинку кота" would keep
  // "картинку" in its description.
  m = cached(QStringLiteral("^(?:нарисуй|нарисовать)(?:\\s+мне)?\\s+(.+)$"), kInsensitiveDotAll)
          .match(t);
  if (m.hasMatch()) return m.captured(1).trimmed();
  if (matches(QStringLiteral("^(?:открой|покажи)\\s+(?:ии[\\s-]*)?(?:фото|фотостудию"
                             "|генератор (?:фото|изображений))[.!?]*$"),
              t)) {
    return QString();
  }
  return std::nullopt;
}

// The order of the tests decides. Reading verbs such as "распознай" need a photo even if none is
// named. How-to questions and searches must be ruled out before the last pattern, which would also
// accept "как сделать фото ярче" and "найди фото котов".
bool mavuPhotoNeedsAttachment(const QString& text) {
  const QString p = photoRequestText(text);
  if (matches(QStringLiteral("^(?:прочитай|прочитать|распознай|распознать|расшифруй"
                             "|расшифровать|перепиши|переписать|ocr)(?=\\s|[,.!?;:]|$)"),
              p)) {
    return true;
  }
  if (photoHowTo().match(p).hasMatch()) return false;
  if (wantsIllustrations(p)) return false;
  // The nouns are stems with no boundary after them, so inflected forms such as "изображении"
  // match too. At most 140 characters may lie between the opening word and the noun.
  return matches(
      QStringLiteral("^(?:(?:посмотри|изучи|проанализируй|опиши|объясни|определи|найди|реши"
                     "|ответь|расскажи|разбери).{0,140}|(?:что|кто|какой|какая|какое|сколько"
                     "|где|когда|почему|как).{0,140})(?:фото|фотографи|изображени|картинк"
                     "|скриншот|снимок)"),
      p);
}

bool mavuPhotoWantsIllustrations(const QString& text) {
  return wantsIllustrations(photoRequestText(text));
}
