/*
 * Chooses what accompanies a new question by rereading the stored JSON messages on each call; only
 * constant word lists and compiled patterns outlive a call. Answers are first paired with their
 * questions, and the history, continuation and purpose functions start from those pairs. For
 * history, the question's words become normalized terms that both rank older turns and decide
 * which stretch of a long message survives shortening. The purpose is settled from the new text
 * where possible, and from the last completed turn otherwise. Message cuts are counted in code
 * points, so they never split a surrogate pair.
 */
#include "services/ai_chat/mavu_assistant_context.h"

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>

#include <algorithm>

#include "l10n/mavu_app_languages.h"
#include "services/assistant_language/mavu_assistant_command.h"
#include "services/assistant_language/mavu_assistant_parser.h"
#include "services/assistant_language/mavu_assistant_requests.h"
#include "services/gateway/mavu_json.h"

namespace {

const QString kShortened = QStringLiteral("\n[сокращено]\n");

// One list for the coding test and the follow-up pattern.
const QString& languageNames() {
  // A regex fragment, not plain text: names are separated by bars and special characters are
  // escaped, as in c\+\+. Each user must wrap it in a group.
  static const QString names = QStringLiteral(
      "python|javascript|typescript|kotlin|java|rust|sql|go|swift|php|dart|ruby|golang|c\\+\\+|"
      "c#|csharp|bash|lua|scala|haskell");
  return names;
}

// Without this option \w and \b treat Cyrillic letters as non-word characters, and the patterns
// below rely on both around Russian words.
constexpr auto kUnicode = QRegularExpression::UseUnicodePropertiesOption;
constexpr auto kNoCase = QRegularExpression::CaseInsensitiveOption;

const QRegularExpression& termWord() {
  static const QRegularExpression pattern(QStringLiteral("[\\p{L}\\p{N}_]+"), kUnicode);
  return pattern;
}

std::optional<qint64> turnOf(const QJsonObject& message) {
  return mavuJsonInteger(message.value(QLatin1String("turn")));
}

bool isContext(const QJsonObject& message) {
  return message.value(QLatin1String("context")).toBool(false);
}

QString contextContent(const QJsonObject& message) {
  return message.value(QLatin1String("content")).toString();
}

}  // namespace

// Walks the list once, remembering unanswered questions by turn number and the newest one
// separately. Turns come out in the order of their answers. Messages whose context flag is absent
// or not true are passed over, and a question without an answer yields nothing.
QList<MavuAssistantTurn> mavuAssistantCompletedTurns(const QList<QJsonObject>& messages) {
  QList<MavuAssistantTurn> turns;
  QHash<qint64, qsizetype> byTurn;
  std::optional<qsizetype> latest;
  for (qsizetype at = 0; at < messages.size(); ++at) {
    const QJsonObject& message = messages[at];
    if (!isContext(message)) continue;
    const QString role = message.value(QLatin1String("role")).toString();
    if (role == QLatin1String("user")) {
      if (const auto turn = turnOf(message)) byTurn.insert(*turn, at);
      latest = at;
    } else if (role == QLatin1String("assistant")) {
      std::optional<qsizetype> partner;
      if (const auto turn = turnOf(message)) {
        // A numbered answer pairs only with a question of the same number; if there is none it is
        // dropped rather than attached to the latest question. Erasing the entry keeps a second
        // answer with that number from reusing the question.
        if (auto it = byTurn.find(*turn); it != byTurn.end()) {
          partner = *it;
          byTurn.erase(it);
        }
      } else {
        partner = latest;
      }
      if (!partner) continue;
      turns.append({message, messages[*partner]});
      // An answer without a number may have taken a numbered question through latest, so that
      // question must leave the index too. Together with the reset below, this lets each question
      // be used once.
      if (const auto turn = turnOf(messages[*partner])) byTurn.remove(*turn);
      if (latest == partner) latest.reset();
    }
  }
  return turns;
}

std::optional<QString> mavuAssistantContextTerm(const QString& word) {
  static const QSet<QString> skipped{
      QStringLiteral("расскажи"), QStringLiteral("объясни"), QStringLiteral("пожалуйста"),
      QStringLiteral("покажи"),   QStringLiteral("теперь"),  QStringLiteral("можешь"),
      QStringLiteral("помоги"),   QStringLiteral("какие"),   QStringLiteral("что"),
      QStringLiteral("этот"),     QStringLiteral("было"),    QStringLiteral("нужно"),
      QStringLiteral("сделай"),   QStringLiteral("помнишь")};
  static const QSet<QString> shortTerms{
      QStringLiteral("ии"),  QStringLiteral("ai"),  QStringLiteral("api"), QStringLiteral("cpu"),
      QStringLiteral("gpu"), QStringLiteral("nas"), QStringLiteral("ocr"), QStringLiteral("ram"),
      QStringLiteral("sdk"), QStringLiteral("sql"), QStringLiteral("ssh"), QStringLiteral("ui"),
      QStringLiteral("url"), QStringLiteral("vpn")};
  static const QRegularExpression longRussian(QStringLiteral("^[а-я]{7,}$"));
  // Folding ё into е makes both spellings equal and lets the а-я range below, which does not
  // contain ё, match such words.
  const QString term = word.toLower().replace(QChar(u'ё'), QChar(u'е'));
  if (skipped.contains(term)) return std::nullopt;
  // Words under four characters are mostly noise for matching, so only the listed abbreviations
  // pass.
  if (term.toUcs4().size() < 4 && !shortTerms.contains(term)) return std::nullopt;
  // A crude stem that lets inflected forms meet: "программа" and "программы" both become "програ".
  // Shorter words are compared whole.
  if (longRussian.match(term).hasMatch()) return term.left(6);
  return term;
}

QSet<QString> mavuAssistantContextTerms(const QString& text) {
  QSet<QString> terms;
  auto it = termWord().globalMatch(text);
  while (it.hasNext()) {
    if (auto term = mavuAssistantContextTerm(it.next().captured())) terms.insert(*term);
  }
  return terms;
}

// A long message normally keeps its first 900 and last 480 code points. If that loses one of the
// terms, the result is instead a short head, a window around the first lost term in the text, and
// a short tail. Only one window is made, so other lost terms may stay out.
QJsonObject mavuAssistantContextMessage(const QJsonObject& message, const QSet<QString>& terms) {
  QString content = contextContent(message);
  const QJsonObject whole{{QStringLiteral("role"), message.value(QLatin1String("role"))},
                          {QStringLiteral("content"), content}};
  // A cheap early exit: a string never has more code points than UTF-16 units, so the conversion
  // is needed only above this size.
  if (content.size() <= 1400) return whole;
  const QList<uint> points = content.toUcs4();
  const qsizetype length = points.size();
  if (length <= 1400) return whole;
  const auto part = [&points](qsizetype from, qsizetype to) {
    from = std::clamp<qsizetype>(from, 0, points.size());
    to = std::clamp<qsizetype>(to, from, points.size());
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData() + from),
                             to - from);
  };
  const QString head = part(0, 900);
  const QString tail = part(length - 480, length);
  // The space keeps the last word of the head from fusing with the first word of the tail into a
  // false term.
  const QSet<QString> present = mavuAssistantContextTerms(head + u' ' + tail);
  QSet<QString> missing;
  for (const QString& term : terms) {
    if (!present.contains(term)) missing.insert(term);
  }
  if (!missing.isEmpty()) {
    auto it = termWord().globalMatch(content);
    while (it.hasNext()) {
      const auto match = it.next();
      const auto term = mavuAssistantContextTerm(match.captured());
      if (!term || !missing.contains(*term)) continue;
      // The match is in UTF-16 units; the cut is in code points.
      const qsizetype d = content.left(match.capturedStart()).toUcs4().size();
      // With length 3000 and the term at 1500, this keeps 0–100, 1430–1950 and 2800–3000: 820 code
      // points plus two markers. The max and min keep the window from repeating text of the head
      // or tail.
      content = part(0, 100) + kShortened +
                part(std::max<qsizetype>(d - 70, 100), std::min<qsizetype>(length - 200, d + 450)) +
                kShortened + part(length - 200, length);
      return {{QStringLiteral("role"), whole.value(QLatin1String("role"))},
              {QStringLiteral("content"), content}};
    }
  }
  return {{QStringLiteral("role"), whole.value(QLatin1String("role"))},
          {QStringLiteral("content"), head + kShortened + tail}};
}

// A revision needs only the last turn, shortened without regard to terms. Otherwise the last two
// turns are always taken, up to two older ones are added by score, and remaining places go to the
// newest turns not yet chosen. With six turns where only turn 0 matches, the result is turns 0, 3,
// 4 and 5.
QList<QJsonObject> mavuAssistantHistory(const QList<QJsonObject>& messages, const QString& text,
                                        bool revises) {
  const QList<MavuAssistantTurn> turns = mavuAssistantCompletedTurns(messages);
  const qsizetype n = turns.size();
  if (revises) {
    if (n == 0) return {};
    return {mavuAssistantContextMessage(turns.last().user, {}),
            mavuAssistantContextMessage(turns.last().reply, {})};
  }
  const qsizetype start = n < 2 ? 0 : n - 2;
  QList<qsizetype> selected;
  for (qsizetype at = start; at < n; ++at) selected.append(at);
  const QSet<QString> terms = mavuAssistantContextTerms(text);
  if (!terms.isEmpty()) {
    QList<std::pair<int, qsizetype>> scored;
    for (qsizetype at = 0; at < start; ++at) {
      int score = 0;
      // Terms are sets, so repetition within a message adds nothing. A shared term counts 2 in the
      // question and 1 in the answer, hence 3 when it is in both.
      for (const QString& term : mavuAssistantContextTerms(contextContent(turns[at].user)))
        if (terms.contains(term)) score += 2;
      for (const QString& term : mavuAssistantContextTerms(contextContent(turns[at].reply)))
        if (terms.contains(term)) score += 1;
      if (score > 0) scored.append({score, at});
    }
    // Highest score first; on a tie the later turn wins.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second > b.second;
    });
    for (const auto& [score, at] : scored) {
      if (selected.size() >= 4) break;
      selected.append(at);
    }
  }
  for (qsizetype at = start - 1; at >= 0 && selected.size() < 4; --at) {
    if (!selected.contains(at)) selected.append(at);
  }
  // Selection ran by relevance, but the history must read chronologically, each question before
  // its answer.
  std::sort(selected.begin(), selected.end());
  QList<QJsonObject> history;
  for (qsizetype at : selected) {
    history.append(mavuAssistantContextMessage(turns[at].user, terms));
    history.append(mavuAssistantContextMessage(turns[at].reply, terms));
  }
  return history;
}

QString mavuAssistantBounded(const QString& text, qsizetype limit) {
  const QList<uint> points = text.toUcs4();
  if (points.size() <= limit) return text;
  // Two thirds of the room goes to the beginning and the rest to the end, after 3 code points for
  // the separator. A limit of 600 gives 398 + 3 + 199. The limit must be at least 3, or the counts
  // turn negative.
  const qsizetype first = 2 * (limit - 3) / 3;
  const qsizetype last = limit - 3 - first;
  const auto part = [&points](qsizetype from, qsizetype count) {
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData() + from), count);
  };
  return part(0, first) + QStringLiteral(" … ") + part(points.size() - last, last);
}

// Gathers up to four statements stored with the last answer, then adds that turn's own question
// unless it is a short continuation or already listed. Of these possibly five texts at most four
// are returned, in their original order.
QStringList mavuAssistantTaskContext(const std::optional<MavuAssistantTurn>& turn) {
  if (!turn) return {};
  QStringList texts;
  for (const QJsonValue& value : turn->reply.value(QLatin1String("task_context")).toArray()) {
    if (texts.size() >= 4) break;
    if (value.isString() && !value.toString().trimmed().isEmpty()) texts.append(value.toString());
  }
  const QString user = contextContent(turn->user).trimmed();
  if (!mavuAssistantShortContinuation(user) && !texts.contains(user)) texts.append(user);
  // The first statement is always kept, since later ones build on it. Index 0 is entered even when
  // there are no texts; the size check in the last loop covers that.
  QList<qsizetype> picked{0};
  // The newest statement that names a code language gets a place before the rest are filled by
  // recency, so the language is not lost. With five texts and the language only in text 1, texts
  // 0, 1, 3 and 4 stay.
  for (qsizetype at = texts.size() - 1; at > 0; --at) {
    if (mavuAssistantCodeLanguage(texts[at])) {
      picked.append(at);
      break;
    }
  }
  for (qsizetype at = texts.size() - 1; at >= 0 && picked.size() < 4; --at) {
    if (!picked.contains(at)) picked.append(at);
  }
  std::sort(picked.begin(), picked.end());
  QStringList bounded;
  for (qsizetype at : picked) {
    if (at >= texts.size()) continue;
    bounded.append(mavuAssistantBounded(texts[at], at == 0 ? 600 : 300));
  }
  return bounded;
}

bool mavuAssistantCodingRequest(const QString& text) {
  if (text.contains(QStringLiteral("```"))) return true;
  // A request word must be followed within 60 characters, line breaks included, by a programming
  // stem or a language name. The lookarounds replace \b, which would fail after the + of c++ or
  // the # of c#, and they keep "go" from matching inside "google".
  static const QRegularExpression pattern(
      QStringLiteral("(?:напиши|исправь|объясни|проверь|разбери|покажи|создай|сделай|реализуй|"
                     "перепиши|оптимизируй|\\bкак\\b)[\\s\\S]{0,60}?(?:код|функци|алгоритм|"
                     "программ|(?<![\\w+#])(?:") +
          languageNames() + QStringLiteral(")(?![\\w+#]))"),
      kNoCase | kUnicode);
  return pattern.match(text).hasMatch();
}

bool mavuAssistantProgrammingFollowUp(const QString& text) {
  // Short forms that make sense only after code, such as "а теперь на Python" or "исправь это". A
  // bare verb must end the text, so "объясни" matches here but "объясни теорию" does not.
  static const QRegularExpression first(
      QStringLiteral("^(?:а\\s+)?(?:теперь\\s+)?(?:(?:на|под|для)\\s+(?:") + languageNames() +
          QStringLiteral(
              ")(?![\\w+#])|(?:(?:а\\s+)?можно\\s+)?(?:без\\s+рекурсии|через\\s+цикл)|"
              "(?:исправь|переделай|объясни|перепиши|оптимизируй)(?:\\s+(?:это|его|её|ее|проще|"
              "короче))?[.!?]*$|(?:добавь|покажи)\\s+(?:тесты|пример|обработку\\s+ошибок)"
              "(?=\\s|[.!?,…]|$)|сделай\\s+(?:короче|проще|асинхронн\\w*)(?=\\s|[.!?,…]|$))"),
      kNoCase | kUnicode);
  // Looser: an opening word and, later on the same line, a programming stem, as in "почему не
  // работает".
  static const QRegularExpression second(
      QStringLiteral("^(?:а |теперь |добавь |исправь |без |переделай |объясни |почему |замени )"
                     ".*(?:рекурси|цикл|функци|код|ошибк|возвращ|работает|async|await|class)"),
      kNoCase | kUnicode);
  const QString trimmed = text.trimmed();
  return first.match(trimmed).hasMatch() || second.match(trimmed).hasMatch();
}

bool mavuAssistantContinuesAnswer(const QList<QJsonObject>& messages, const QString& text) {
  if (!mavuAssistantShortContinuation(text)) return false;
  const QList<MavuAssistantTurn> turns = mavuAssistantCompletedTurns(messages);
  if (turns.isEmpty()) return false;
  // A flag stored with the answer decides. Where it is absent or not a boolean, the last question
  // counts as conversation if it does not parse as a command.
  const QJsonValue conversational = turns.last().reply.value(QLatin1String("conversational"));
  if (conversational.isBool()) return conversational.toBool();
  return !parseMavuAssistantCommand(contextContent(turns.last().user)).has_value();
}

QString mavuAssistantPurposeFor(const QList<QJsonObject>& messages, const QString& text,
                                bool programming) {
  const QString code = QStringLiteral("programming");
  const QString general = QStringLiteral("general");
  if (programming || mavuAssistantCodingRequest(text) || mavuAssistantCodeLanguage(text))
    return code;
  const QList<MavuAssistantTurn> turns = mavuAssistantCompletedTurns(messages);
  if (turns.isEmpty()) return general;
  const MavuAssistantTurn& last = turns.last();
  // The last turn counts as programming by its stored purpose, by its question's wording, or by a
  // code fence in the answer. Even then the new text must read as a follow-up, revision or
  // continuation, so a change of subject returns to "general".
  const bool programmingTurn = last.user.value(QLatin1String("purpose")).toString() == code ||
                               mavuAssistantCodingRequest(contextContent(last.user)) ||
                               contextContent(last.reply).contains(QStringLiteral("```"));
  if (!programmingTurn) return general;
  return mavuAssistantProgrammingFollowUp(text) || mavuAssistantRevisesAnswer(text) ||
                 mavuAssistantContinuesAnswer(messages, text)
             ? code
             : general;
}

std::optional<QString> mavuAssistantPreviousTranslationLanguage(const QString& text) {
  const auto target = mavuAssistantPreviousTranslationTarget(text);
  if (!target) return std::nullopt;
  // Each code from mavuInterfaceLanguages() needs an entry here, because a lookup without one
  // gives an empty name.
  static const QHash<QString, QString> english{
      {"ru", "Russian"},    {"en", "English"},    {"kk", "Kazakh"},     {"uk", "Ukrainian"},
      {"uz", "Uzbek"},      {"ko", "Korean"},     {"tr", "Turkish"},    {"de", "German"},
      {"fr", "French"},     {"es", "Spanish"},    {"pt", "Portuguese"}, {"it", "Italian"},
      {"pl", "Polish"},     {"ar", "Arabic"},     {"zh", "Chinese"},    {"ja", "Japanese"},
      {"id", "Indonesian"}, {"vi", "Vietnamese"}, {"th", "Thai"},       {"hi", "Hindi"}};
  for (const MavuAppLanguage& language : mavuInterfaceLanguages()) {
    const QString name = english.value(language.code);
    // The target may be the Russian name, the language's own name, the English name or the code;
    // whichever matches, the English name is returned.
    if (*target == mavuAssistantWords(language.russianName) ||
        *target == mavuAssistantWords(language.name) || *target == name.toLower() ||
        *target == language.code)
      return name;
  }
  return std::nullopt;
}
