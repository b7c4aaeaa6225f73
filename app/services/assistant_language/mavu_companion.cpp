/*
 * Answers small talk from fixed phrase tables and fixed lines, and keeps three short-lived facts:
 * the last reply, the last topic and how long a mood answer is awaited. Words become an intent
 * through an exact lookup, and respond turns the intent into a reply while changing only the mood
 * wait. The caller has to hand a reply to remember, or a later repeat finds nothing. Expiry is
 * tested on reading against the moment passed in, so no timer runs and stale values stay stored
 * until overwritten or cleared.
 */
#include "services/assistant_language/mavu_companion.h"

#include <QHash>
#include <QRegularExpression>

#include <array>

namespace {

// Indexed by the enum value, and the index is cast back when a name is looked up. The order must
// follow MavuCompanionIntent, and a new enumerator needs its name here, or the lookup reads past
// the end.
constexpr std::array<const char*, 9> kIntentNames = {
    "identity", "creators", "checkIn", "talk", "goodMood", "lowMood", "joke", "suggest", "repeat",
};
// The order has to follow the enum in mavu_companion_expression.h, because the value is used as
// the index.
constexpr std::array<const char*, 4> kExpressionNames = {"neutral", "happy", "curious", "gentle"};
constexpr std::array<const char*, 4> kTopicNames = {"general", "music", "people", "cinema"};

using Intent = MavuCompanionIntent;
using Expression = MavuCompanionExpression;

// Built once, on the first call. An insert replaces an equal key, so a phrase listed under two
// intents would belong to the later one.
const QHash<QString, Intent>& intentPhrases() {
  static const QHash<QString, Intent> table = [] {
    QHash<QString, Intent> t;
    const auto add = [&t](Intent intent, std::initializer_list<const char*> phrases) {
      for (const char* phrase : phrases) t.insert(QString::fromUtf8(phrase), intent);
    };
    add(Intent::identity, {"кто ты", "как тебя зовут", "расскажи о себе", "ты робот"});
    add(Intent::creators,
        {"кто тебя создал", "кто создал тебя", "кто тебя разработал", "кто твои создатели",
         "кто создал маву", "кто создал mavu", "кто основатели маву", "кто основатели mavu"});
    add(Intent::checkIn, {"как дела", "как ты", "как у тебя дела", "как поживаешь"});
    add(Intent::talk, {"ты тут", "ты здесь", "поболтаем", "поговорим", "давай поболтаем",
                       "давай поговорим", "поговори со мной"});
    add(Intent::goodMood,
        {"мне весело", "у меня все хорошо", "все отлично", "у меня хорошее настроение"});
    add(Intent::lowMood, {"мне грустно", "мне скучно", "мне одиноко", "мне не очень", "мне плохо",
                          "у меня плохое настроение", "я устал", "я устала"});
    add(Intent::joke, {"расскажи шутку", "расскажи анекдот", "пошути", "рассмеши меня"});
    add(Intent::suggest,
        {"что дальше", "что еще", "что еще можно", "что посоветуешь", "что предложишь"});
    add(Intent::repeat,
        {"повтори", "повтори ответ", "скажи еще раз", "что ты сказал", "что ты сказала"});
    return t;
  }();
  return table;
}

// The clip is read as Latin-1 and must stay plain ASCII; the text and the suggestions are Cyrillic
// and need the UTF-8 conversion.
MavuCompanionReply reply(const char* clip, Expression expression,
                         std::initializer_list<const char*> suggestions, const char* text) {
  MavuCompanionReply r;
  r.clip = QString::fromLatin1(clip);
  r.expression = expression;
  for (const char* s : suggestions) r.suggestions.append(QString::fromUtf8(s));
  r.text = QString::fromUtf8(text);
  return r;
}

}  // namespace

QString mavuCompanionIntentName(MavuCompanionIntent intent) {
  return QString::fromLatin1(kIntentNames[static_cast<size_t>(intent)]);
}

// Inverse of mavuCompanionIntentName. The comparison is case-sensitive, and an unknown or empty
// name gives none.
std::optional<MavuCompanionIntent> mavuCompanionIntentFromName(const QString& name) {
  for (size_t i = 0; i < kIntentNames.size(); ++i) {
    if (name == QLatin1String(kIntentNames[i])) return static_cast<MavuCompanionIntent>(i);
  }
  return std::nullopt;
}

QString mavuCompanionIntentText(MavuCompanionIntent intent) {
  return QStringLiteral("MavuCompanionIntent.") + mavuCompanionIntentName(intent);
}

QString mavuCompanionExpressionText(MavuCompanionExpression expression) {
  return QStringLiteral("MavuCompanionExpression.") +
         QString::fromLatin1(kExpressionNames[static_cast<size_t>(expression)]);
}

QString mavuCompanionTopicText(MavuCompanionTopic topic) {
  return QStringLiteral("MavuCompanionTopic.") +
         QString::fromLatin1(kTopicNames[static_cast<size_t>(topic)]);
}

// The whole utterance has to equal a phrase: "расскажи шутку" is a joke request, while "расскажи
// шутку про кота" gives none.
std::optional<MavuCompanionIntent> mavuCompanionIntent(const QString& words) {
  const auto it = intentPhrases().constFind(words);
  if (it == intentPhrases().constEnd()) return std::nullopt;
  return *it;
}

// Strips polite words from both ends and looks up what is left. "ну у меня все хорошо спасибо"
// loses "ну у меня " and then " спасибо", and "все хорошо" gives goodMood. A lone "спасибо" fits
// neither pattern, since both need a space beside it, and gives none.
std::optional<MavuCompanionIntent> mavuCompanionMoodAnswer(const QString& words) {
  static const QRegularExpression moodLeadIn(
      QStringLiteral("^(?:(?:да|ну|спасибо|у меня|сегодня|в целом) )+"));
  static const QRegularExpression moodTrailingThanks(QStringLiteral(" спасибо$"));
  static const QHash<QString, Intent> answers = [] {
    QHash<QString, Intent> t;
    for (const char* w : {"хорошо", "все хорошо", "нормально", "все нормально", "отлично", "супер",
                          "замечательно"}) {
      t.insert(QString::fromUtf8(w), Intent::goodMood);
    }
    for (const char* w :
         {"плохо", "все плохо", "не очень", "все не очень", "так себе", "грустно"}) {
      t.insert(QString::fromUtf8(w), Intent::lowMood);
    }
    return t;
  }();
  QString rest = words;
  QRegularExpressionMatch m = moodLeadIn.match(rest);
  if (m.hasMatch()) rest.remove(m.capturedStart(), m.capturedLength());
  m = moodTrailingThanks.match(rest);
  if (m.hasMatch()) rest.remove(m.capturedStart(), m.capturedLength());
  const auto it = answers.constFind(rest);
  if (it == answers.constEnd()) return std::nullopt;
  return *it;
}

// Works in two steps: the first switch updates the mood wait, the second picks the line. The reply
// is not stored here. When the caller remembers a checkIn or talk reply, it must pass no topic,
// because a topic would cancel the wait that has just begun.
MavuCompanionReply MavuCompanion::respond(MavuCompanionIntent intent, const QDateTime& now) {
  switch (intent) {
    case Intent::checkIn:
    case Intent::talk:
      _moodUntil = now.addMSecs(kMoodWaitMs);
      break;
    case Intent::goodMood:
    case Intent::lowMood:
      // The question has been answered, so a second "хорошо" is not taken as a mood again.
      _moodUntil.reset();
      break;
    // Other intents leave a running wait alone: after a joke the user can still answer how they
    // feel, within the original 35 seconds.
    default:
      break;
  }
  switch (intent) {
    case Intent::identity:
      return reply("companion_identity", Expression::happy, {"Как дела?", "Что посоветуешь?"},
                   "Я Маву! Могу помочь в приложении или просто поболтать с тобой.");
    case Intent::creators:
      return reply("companion_speech", Expression::curious, {},
                   "Меня разработала команда Mavu. "
                   "Основатели проекта — Анна Лебедева и Павел Орлов.");
    // Both suggestions, once normalised to lower case, are keys of the mood answer table. Changing
    // them here without the table would offer an answer that is not recognised.
    case Intent::checkIn:
      return reply("companion_checkin", Expression::curious, {"Хорошо", "Не очень"},
                   "У меня всё отлично! А как у тебя дела?");
    case Intent::talk:
      return reply("companion_talk", Expression::curious, {"Хорошо", "Не очень"},
                   "Я здесь! Расскажи, как прошёл твой день.");
    case Intent::goodMood:
      return reply("companion_good", Expression::happy, {"Включи музыку", "Расскажи шутку"},
                   "Здорово! Рад за тебя.");
    case Intent::lowMood:
      return reply("companion_comfort", Expression::gentle,
                   {"Поболтаем", "Включи музыку", "Расскажи шутку"},
                   "Я рядом. Хочешь поболтать или включить музыку?");
    case Intent::joke:
      return reply("companion_joke", Expression::happy, {"Включи музыку"},
                   "Почему робот любит музыку? Потому что у него всегда отличный бит!");
    case Intent::suggest:
      return suggestion(now);
    case Intent::repeat:
      return repeated(now);
  }
  // Reached only for a value outside the enumerators; it gives the function a result on every
  // path.
  return repeated(now);
}

// Picks the hint by the last topic. A missing topic, or one whose expiry is not later than now,
// counts as general.
MavuCompanionReply MavuCompanion::suggestion(const QDateTime& now) const {
  const MavuCompanionTopic topic =
      _topic && _topic->expiry > now ? _topic->topic : MavuCompanionTopic::general;
  switch (topic) {
    case MavuCompanionTopic::music:
      return reply("companion_music", Expression::curious,
                   {"Найди песню", "Давай дальше", "Сделай чуть тише"},
                   "Могу найти песню, переключить трек или сделать звук тише.");
    case MavuCompanionTopic::people:
      return reply("companion_contacts", Expression::curious,
                   {"Напиши в личку", "Позвони с камерой"},
                   "Могу открыть переписку или позвонить. Просто назови имя.");
    case MavuCompanionTopic::cinema:
      return reply("companion_cinema", Expression::curious, {"Найди фильм", "Открой кино"},
                   "Могу поискать кино. Назови фильм или сериал.");
    case MavuCompanionTopic::general:
      break;
  }
  return reply("welcome", Expression::curious, {"Включи музыку", "Открой кино", "Поболтаем"},
               "Попробуй «включи музыку», «позвони» с именем или «открой кино».");
}

MavuCompanionReply MavuCompanion::repeated(const QDateTime& now) const {
  if (_lastReply && _lastReply->expiry > now) {
    // A copy is changed, so the stored reply keeps its own empty clip.
    MavuCompanionReply again = _lastReply->reply;
    if (again.clip.isEmpty()) again.clip = QStringLiteral("companion_speech");
    return again;
  }
  return reply("companion_speech", Expression::curious, {"Что посоветуешь?", "Как дела?"},
               "Пока нечего повторять. Спроси меня о чём-нибудь.");
}

// Stores the reply for two minutes and, if a topic is given, the topic for as long. Without a
// topic the earlier one keeps its own expiry: with music remembered at 12:00:00 and a chat reply
// at 12:01:30, the reply lasts until 12:03:30 but the topic ends at 12:02:00. The parameter hides
// the helper function of the same name.
void MavuCompanion::remember(const MavuCompanionReply& reply, const QDateTime& now,
                             std::optional<MavuCompanionTopic> topic) {
  _lastReply = LastReply{reply, now.addMSecs(kMemoryMs)};
  if (topic) {
    _topic = Topic{*topic, now.addMSecs(kMemoryMs)};
    // A topic means the talk has moved to something else, so a following "хорошо" must not be read
    // as a mood.
    _moodUntil.reset();
  }
}

void MavuCompanion::clear() {
  _topic.reset();
  _lastReply.reset();
  _moodUntil.reset();
}

// The end moment itself is excluded: asked at 12:00:00, the wait is already over at 12:00:35.
bool MavuCompanion::awaitsMood(const QDateTime& now) const {
  return _moodUntil && *_moodUntil > now;
}
