/*
 * Turns the words of one request into a command by trying rules in a fixed order, where the first
 * rule to claim the words ends the search. mavuAssistantCommandWords strips address, wake name and
 * courtesies; mavuAssistantParseCommandWords goes from cancellation through phone, creation and
 * catalogue requests to calls, chats, volume and finally playback. The raw text travels beside the
 * words because quotes, creation prompts and amounts are read from it. No result means no command,
 * while a command with an empty argument means that the action is known but its recipient or step
 * is not.
 */
#include "services/assistant_language/mavu_assistant_parser.h"

#include <QRegularExpression>
#include <QSet>

#include "services/assistant_language/mavu_assistant_dialogue.h"
#include "services/assistant_language/mavu_assistant_patterns.h"
#include "services/assistant_language/mavu_assistant_playback_rules.h"
#include "services/assistant_language/mavu_assistant_wake.h"
#include "services/assistant_language/mavu_command_catalog.h"
#include "services/assistant_language/mavu_creation_requests.h"

namespace {

using Action = MavuAssistantAction;
using Command = std::optional<MavuAssistantCommand>;

MavuAssistantCommand command(Action action, const QString& argument = QString()) {
  return MavuAssistantCommand{action, argument};
}

// Runs on raw text, where the comma still exists: without a comma before it, a name at the end is
// taken as part of the request and stays.
const QRegularExpression& trailingAddress() {
  static const QRegularExpression pattern(QStringLiteral(",\\s*(?:" MAVU_WAKE_NAMES ")[.!?…\\s]*$"),
                                          QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

// Repeats, so several courtesies in a row go at once. Phrases such as "хочу" or "давай" are
// removed only before a listed verb or its stem: "давай позвони маме" becomes "позвони маме". Each
// alternative ends with a space, so an utterance consisting only of a courtesy is kept.
const QRegularExpression& requestLeadIn() {
  static const QRegularExpression pattern(QStringLiteral(
      "^(?:(?:ну|слушай|послушай|пожалуйста|плиз|будь добр(?:а)?|будь другом"
      "|можно тебя попросить|(?:а )?можно(?: мне)?) |(?:эм+|э+|м{2,}|м м|гм) "
      "|(?:а )?(?:ты )?можешь(?: ли(?: ты)?)?(?: мне)? |(?:не )?мо(?:г|гла) бы(?: ты)?(?: мне)? "
      "|(?:хочу|я хочу|мне нужно|мне надо) (?=открыть|написать|позвонить|перезвонить|отправить"
      "|найти|включить|перейти|в чат|в личку)|(?:давай(?: ка| лучше)?|нет (?:давай лучше|лучше"
      "|давай)|давайте) (?=включ|откро|покаж|найд|поищ|позвон|перезвон|созвон|свяж|соедин|набер"
      "|напиш|отправ|постав|вруб|послуш|убав|прибав|в |на ))+"));
  return pattern;
}

const QRegularExpression& requestEnding() {
  static const QRegularExpression pattern(
      QStringLiteral("(?: (?:пожалуйста|плиз|будь добр(?:а)?|будь другом|если можно|если не сложно"
                     "|если не трудно))+$"));
  return pattern;
}

// Lets isCancellation see the core of a hesitant refusal: "ой нет не надо" is reduced to "не
// надо".
const QRegularExpression& cancelLeadIn() {
  static const QRegularExpression pattern(
      QStringLiteral("^(?:(?:нет|да|стой|подожди|постой|ой|только|лучше|пока|давай|тогда|а) )+"));
  return pattern;
}

// Only the start is fixed, so whatever follows the verb is accepted: "не звони маме" cancels just
// as "не звони" does. The closing space or end keeps a longer word from matching by its beginning.
const QRegularExpression& negativeAction() {
  static const QRegularExpression pattern(QStringLiteral(
      "^не (?:(?:надо|нужно|стоит) )?(?:(?:пока|сейчас) )?(?:звони|позвони|звонить|позвонить"
      "|набирай|перезванивай|перезвони|набери|пиши|напиши|отправляй|отправь|открывай|открой"
      "|открывать|открыть|включай|включи|включать|выключай|выключи|выключать|переключай"
      "|переключи|ищи|найди)(?: |$)"));
  return pattern;
}

const QRegularExpression& cancelActionAtEnd() {
  static const QRegularExpression pattern(QStringLiteral(
      "^(?:звонить|позвонить|набирать|писать|отправлять|открывать|включать|выключать) "
      "(?:пока )?не (?:надо|нужно|стоит)$"));
  return pattern;
}

// Compared with the whole remainder after cancelLeadIn, so a longer sentence that merely contains
// one of these phrases does not cancel.
const QSet<QString>& cancellationPhrases() {
  static const QSet<QString> phrases = {
      QStringLiteral("отмена"),
      QStringLiteral("отмени"),
      QStringLiteral("не надо"),
      QStringLiteral("не нужно"),
      QStringLiteral("не стоит"),
      QStringLiteral("не звони"),
      QStringLiteral("не надо звонить"),
      QStringLiteral("не сейчас"),
      QStringLiteral("передумал"),
      QStringLiteral("передумала"),
      QStringLiteral("забей"),
      QStringLiteral("отмени команду"),
      QStringLiteral("отмени звонок"),
      QStringLiteral("отбой"),
      QStringLiteral("отбой звонку"),
      QStringLiteral("без звонка"),
      QStringLiteral("не спеши звонить"),
      QStringLiteral("не эту команду"),
      QStringLiteral("все отмена"),
      QStringLiteral("забудь"),
  };
  return phrases;
}

const QSet<QString>& playDownloadsPhrases() {
  static const QSet<QString> phrases = {
      QStringLiteral("включи скачанную музыку"),
      QStringLiteral("включи скачанные песни"),
      QStringLiteral("включи скачанные треки"),
      QStringLiteral("включи музыку без интернета"),
  };
  return phrases;
}

// relativeVolume treats any direction missing here as louder. A lowering word added to
// MAVU_VOLUME_VERBS or to the adjective pattern must be added here too.
const QSet<QString>& volumeDownWords() {
  static const QSet<QString> words = {
      QStringLiteral("убавь"),     QStringLiteral("убавить"), QStringLiteral("уменьши"),
      QStringLiteral("уменьшить"), QStringLiteral("понизь"),  QStringLiteral("снизь"),
      QStringLiteral("снизить"),   QStringLiteral("тише"),    QStringLiteral("потише"),
  };
  return words;
}

// Whole utterances only. The word "телефон" separates the device from the player: "сделай телефон
// громче" is phoneVolume with "up", while "сделай громче" goes on to relativeVolume.
const QHash<QString, MavuAssistantCommand>& phoneOnlyPhrases() {
  static const QHash<QString, MavuAssistantCommand> phrases = [] {
    QHash<QString, MavuAssistantCommand> table;
    const auto add = [&table](std::initializer_list<const char*> words,
                              const MavuAssistantCommand& result) {
      for (const char* w : words) table.insert(QString::fromUtf8(w), result);
    };
    add({"открой настройки телефона", "открой настройки андроид", "покажи настройки телефона"},
        command(Action::phoneSettings));
    add({"включи фонарик", "зажги фонарик"}, command(Action::phoneTorch, QStringLiteral("on")));
    add({"выключи фонарик", "погаси фонарик", "отключи фонарик"},
        command(Action::phoneTorch, QStringLiteral("off")));
    add({"сделай телефон громче", "сделай телефон погромче", "прибавь громкость телефона",
         "увеличь громкость телефона"},
        command(Action::phoneVolume, QStringLiteral("up")));
    add({"сделай телефон тише", "сделай телефон потише", "убавь громкость телефона",
         "уменьши громкость телефона"},
        command(Action::phoneVolume, QStringLiteral("down")));
    return table;
  }();
  return phrases;
}

// The argument is the wanted state of the sound, not of muting: "выключи звук" gives mute with
// "off", and "включи звук" gives mute with "on".
const QHash<QString, MavuAssistantCommand>& mutePhrases() {
  static const QHash<QString, MavuAssistantCommand> phrases = [] {
    QHash<QString, MavuAssistantCommand> table;
    for (const char* w : {"выключи звук", "отключи звук", "отключи аудио", "без звука",
                          "убери звук", "убери звук совсем", "звук выключи"}) {
      table.insert(QString::fromUtf8(w), command(Action::mute, QStringLiteral("off")));
    }
    for (const char* w : {"включи звук", "верни звук", "включи звук обратно", "включи обратно звук",
                          "включи аудио", "сними беззвучный режим", "звук включи"}) {
      table.insert(QString::fromUtf8(w), command(Action::mute, QStringLiteral("on")));
    }
    return table;
  }();
  return phrases;
}

const QRegularExpression& phoneVolume() {
  static const QRegularExpression pattern(
      QStringLiteral("^(?:(?:поставь|установи|выстави|сделай) )?(?:громкость|звук) "
                     "(?:телефона|на телефоне|медиа) (?:(?:на|до) )?(.+)$"));
  return pattern;
}

// Group 1 is a mode spoken before the recipient, group 2 the recipient: "свяжи меня с мамой"
// captures "мамой". A bare "позвони" matches with both groups missing and leads to a call with an
// empty recipient.
const QRegularExpression& callPattern() {
  static const QRegularExpression pattern(QStringLiteral(
      "^(?:(?:свяжи|созвони|соедини) меня с|(?:созвонимся|свяжемся|позвоним) с"
      "|(?:позвони|позвонить|позвоним|позвонишь|звони|набери|набрать|наберешь|перезвони"
      "|перезвонить|звоним|сделай звонок|позови на звонок)(?: мне)?)"
      "(?: (" MAVU_CALL_MODES "))?(?: (.+))?$"));
  return pattern;
}

// Sending verbs count only when a message or "в личку" is mentioned: "отправь маме сообщение" is a
// chat, "отправь фото" is not. "напиши" takes any words after it as the recipient, so content
// requests have to be filtered out earlier.
const QRegularExpression& chatPattern() {
  static const QRegularExpression pattern(QStringLiteral(
      "^(?:(?:напиши|написать|напишем)(?: (?:личное )?сообщение(?: для)?| в лич(?:ку|ные "
      "сообщения))?"
      "|(?:отправь|отправить|отошли|скинь|пошли)(?: (?:личное )?сообщение(?: для)?(?= .+)"
      "| в личку(?= .+)|(?= .+ (?:сообщение|в личку)$))|(?:наш )?(?:чат|диалог|переписка|личка) с"
      "|(?:открой|открыть|покажи|найди|зайди в|перейди в)(?: мне)? (?:наш[уи]? )?"
      "(?:чат|диалог|переписку|личку|разговор|личные сообщения)(?= )|(?:в чат|в личку) к)"
      "(?: (.+))?$"));
  return pattern;
}

const QRegularExpression& chatWithBefore() {
  static const QRegularExpression pattern(
      QStringLiteral("^(?:открой|открыть|покажи|показать|найди|найти)(?: мне)? (?:с|со) (.+) "
                     "(?:чат|диалог|переписку|личку)$"));
  return pattern;
}

const QRegularExpression& videoCallNoun() {
  static const QRegularExpression pattern(QStringLiteral(
      "^(?:видеозвонок|видео звонок|(?:сделай|начни) видео ?звонок|позови на видео ?звонок)"
      "(?: (.+))?$"));
  return pattern;
}

const QRegularExpression& audioCallNoun() {
  static const QRegularExpression pattern(QStringLiteral(
      "^(?:аудиозвонок|аудио звонок|голосовой звонок|(?:сделай|начни) (?:аудио ?звонок"
      "|голосовой звонок))(?: (.+))?$"));
  return pattern;
}

// Decides between video and audio for a mode phrase; whatever does not match here becomes an audio
// call. A video phrase added to MAVU_CALL_MODES therefore needs a match here as well.
const QRegularExpression& isVideoMode() {
  static const QRegularExpression pattern(QStringLiteral(
      "^(?:по видео связи|по видеос|по видео(?:связи|звонку)?|повидео|по видио"
      "|через видео(?:связь)?|с видео|с включенной камерой|с камер(?:ой|ы)|видео)$"));
  return pattern;
}

// The first part is greedy, so the text after the last " а " wins: "не маме а папе" gives "папе".
const QRegularExpression& recipientCorrection() {
  static const QRegularExpression pattern(QStringLiteral("^не .+ а (.+)$"));
  return pattern;
}

// The space or end after the preposition protects names that begin with the same letter, such as
// "света". A preposition alone is reduced to nothing.
const QRegularExpression& contactLeadIn() {
  static const QRegularExpression pattern(QStringLiteral("^(?:с|со|у|для|к)(?: |$)"));
  return pattern;
}

const QRegularExpression& multiplePeople() {
  static const QRegularExpression pattern(QStringLiteral(" (?:и|или|либо|а потом|а еще) "));
  return pattern;
}

#define MAVU_VOLUME_VERBS                                                                                                                                                   \
  "прибавь|увеличь|подними|убавь|уменьши|понизь|снизь|прибавить|убавить|уменьшить|увеличить|" \
  "снизить"
// These words carry no amount: "чуть громче" yields the same command as "громче", with an empty
// step.
#define MAVU_VOLUME_SOFTENERS "чуть(?: чуть)?|немного|слегка|чуточку|на капельку"

// Accepts only "на" before an amount. "убавь звук на 20" captures "убавь" and "20", while "убавь
// звук до 20" fails here and is left to volumeTarget as an absolute level.
const QRegularExpression& relativeVolumeVerb() {
  static const QRegularExpression pattern(QStringLiteral(
      "^(" MAVU_VOLUME_VERBS ")(?: (?:звук|громкость|музыку))?(?: (?:" MAVU_VOLUME_SOFTENERS
      "))?(?: на (.+))?$"));
  return pattern;
}

// The amount may stand on either side of the direction: "на 10 громче" fills group 1, "громче на
// 10" fills group 3. Group 2 is the direction.
const QRegularExpression& relativeVolumeAdjective() {
  static const QRegularExpression pattern(
      QStringLiteral("^(?:(?:сделай|сделать) )?(?:(?:включи )?(?:звук|громкость|музыку) )?(?:еще )?"
                     "(?:(?:" MAVU_VOLUME_SOFTENERS
                     ") )?(?:на (.+?) )?(громче|погромче|тише|потише)"
                     "(?: (?:" MAVU_VOLUME_SOFTENERS ")| на (.+))?$"));
  return pattern;
}

const QRegularExpression& volumeTarget() {
  static const QRegularExpression pattern(
      QStringLiteral("^(?:" MAVU_VOLUME_VERBS ")(?: (?:звук|громкость|музыку))? до (.+)$"));
  return pattern;
}

const QRegularExpression& targetBeforeVolume() {
  static const QRegularExpression pattern(
      QStringLiteral("^(?:поставь|установи|выстави|сделай) на (.+) (?:громкость|звук)$"));
  return pattern;
}

const QRegularExpression& absoluteVolume() {
  static const QRegularExpression pattern(QStringLiteral(
      "^(?:(?:поставь|поставить|установи|выстави|сделай)(?: мне| и)? )?(?:громкость|звук)"
      "(?: (?:на )?(.+))?$"));
  return pattern;
}

bool hasQuotedPart(const QString& raw) {
  return mavuAssistantMatches(mavuAssistantQuotedRequest(), raw);
}

bool isCancellation(const QString& words) {
  const QString rest = mavuAssistantWithoutFirst(words, cancelLeadIn());
  // "нет спасибо" is tested on the full words, because cancelLeadIn would already have removed
  // "нет" and left a plain "спасибо".
  return cancellationPhrases().contains(rest) || words == QStringLiteral("нет спасибо") ||
         mavuAssistantMatches(negativeAction(), rest) ||
         mavuAssistantMatches(cancelActionAtEnd(), rest);
}

Command chat(const QString& words) {
  QRegularExpressionMatch m = chatPattern().match(words);
  if (!m.hasMatch()) m = chatWithBefore().match(words);
  if (!m.hasMatch()) return std::nullopt;
  // The suffix goes first, then the recipient is cleaned: "маме сообщение" becomes "маме". No
  // result means that the words are not about a chat, unlike a chat command with an empty
  // recipient.
  const QString recipient = mavuAssistantWithoutFirst(m.captured(1), mavuAssistantMessageSuffix());
  return command(Action::openChat, mavuAssistantRecipient(recipient));
}

// Decided: a command or, for a volume shape whose level is unreadable, none.
struct Decision {
  // False lets the caller try its next rule. True with an empty result ends the parse without a
  // command, so that a later rule cannot read the same words differently.
  bool decided = false;
  Command result;
};

// Reads a change of volume: "убавь звук на 20" gives the direction "убавь" and the amount "20",
// hence volumeDown with the level read from it. Without an amount the argument stays empty.
Decision relativeVolume(const QString& words, const QString& raw) {
  const QRegularExpressionMatch verb = relativeVolumeVerb().match(words);
  QString direction;
  QString amount;
  if (verb.hasMatch()) {
    direction = verb.captured(1);
    amount = verb.captured(2);
  } else {
    const QRegularExpressionMatch adjective = relativeVolumeAdjective().match(words);
    if (!adjective.hasMatch()) return {};
    // Amounts on both sides, as in "на 10 громче на 20", contradict each other, so neither is
    // chosen.
    if (adjective.hasCaptured(1) && adjective.hasCaptured(3)) return {true, std::nullopt};
    direction = adjective.captured(2);
    amount = adjective.hasCaptured(1) ? adjective.captured(1) : adjective.captured(3);
  }
  QString step;
  if (!amount.isEmpty()) {
    const std::optional<QString> level = mavuAssistantCommandVolume(raw, amount);
    if (!level) return {true, std::nullopt};
    step = *level;
  }
  const Action action =
      volumeDownWords().contains(direction) ? Action::volumeDown : Action::volumeUp;
  return {true, command(action, step)};
}

Decision absoluteVolumeLevel(const QString& words, const QString& raw) {
  // The three patterns all keep the level in group 1, so one reading below serves "убавь до 20",
  // "поставь на 50 громкость" and "громкость 50".
  QRegularExpressionMatch m = volumeTarget().match(words);
  if (!m.hasMatch()) m = targetBeforeVolume().match(words);
  if (!m.hasMatch()) m = absoluteVolume().match(words);
  // The bare word toggles the sound (the fixed phrases).
  if (!m.hasMatch() || words == QStringLiteral("звук")) return {};
  // "громкость" without a level is recognised as a volume request, but there is nothing to set.
  if (!m.hasCaptured(1)) return {true, std::nullopt};
  const std::optional<QString> level = mavuAssistantCommandVolume(raw, m.captured(1));
  if (!level) return {true, std::nullopt};
  return {true, command(Action::setVolume, *level)};
}

}  // namespace

// Meant for raw text, where the quotation marks are still present. An opening mark without its
// closing one is not a quoted part.
const QRegularExpression& mavuAssistantQuotedRequest() {
  static const QRegularExpression pattern(QStringLiteral("«[^»]*»|“[^”]*”|\"[^\"]*\""));
  return pattern;
}

const QRegularExpression& mavuAssistantCallModeSuffix() {
  static const QRegularExpression pattern(QStringLiteral(" (" MAVU_CALL_MODES ")$"));
  return pattern;
}

const QRegularExpression& mavuAssistantMessageSuffix() {
  static const QRegularExpression pattern(
      QStringLiteral(" (?:в личку|в личные сообщения|(?:личное )?сообщение)$"));
  return pattern;
}

std::optional<MavuAssistantCommand> parseMavuAssistantCommand(const QString& text) {
  return MavuAssistantDialogue::resolveText(text, std::nullopt);
}

QString mavuAssistantCommandWords(const QString& text) {
  // The address has to go before normalisation, since its pattern depends on the comma. Courtesies
  // are removed last, once the wake name no longer stands in front of them and hides them from the
  // anchored lead-in pattern.
  const QString addressed = mavuAssistantWithoutFirst(text, trailingAddress());
  QString words = mavuAssistantWakeCommand(addressed).value_or(
      mavuAssistantWithoutHesitation(mavuAssistantWords(addressed)));
  words = mavuAssistantWithoutFirst(words, requestLeadIn());
  return mavuAssistantWithoutFirst(words, requestEnding());
}

std::optional<MavuAssistantCommand> mavuAssistantParseCommandWords(const QString& words,
                                                                   const QString& raw) {
  // Cancellation comes first so that no later rule can act on a refused verb.
  if (isCancellation(words)) return command(Action::cancel);
  if (mavuAssistantMatches(mavuAssistantAnswerRevision(), words)) return std::nullopt;

  if (const auto phone = phoneOnlyPhrases().constFind(words);
      phone != phoneOnlyPhrases().constEnd()) {
    // A quoted part is content for the AI, not a device switch.
    if (hasQuotedPart(raw)) return std::nullopt;
    return *phone;
  }
  // Must precede absoluteVolume, which would also match "громкость телефона 50" and take "телефона
  // 50" as the level.
  if (const QRegularExpressionMatch m = phoneVolume().match(words); m.hasMatch()) {
    if (hasQuotedPart(raw)) return std::nullopt;
    const std::optional<QString> level = mavuAssistantCommandVolume(raw, m.captured(1));
    if (!level) return std::nullopt;
    return command(Action::phoneVolume, *level);
  }
  if (playDownloadsPhrases().contains(words)) return command(Action::playDownloads);

  if (const std::optional<QString> photo = mavuPhotoCreationPrompt(raw)) {
    return command(Action::createPhoto, *photo);
  }
  if (mavuPhotoNeedsAttachment(raw)) return command(Action::analyzePhoto, raw.trimmed());
  if (const std::optional<QString> music = mavuMusicCreationPrompt(raw)) {
    return command(Action::createMusic, *music);
  }
  // Has to run before chat(), which would otherwise open a chat with the requested content as the
  // recipient, since it accepts any words after "напиши".
  if (mavuAssistantMatches(mavuAssistantContentRequest(), words)) return std::nullopt;
  if (mavuPhotoWantsIllustrations(raw)) return std::nullopt;

  std::optional<QString> canonical = mavuCatalogCommand(words);
  if (!canonical) {
    // The second lookup uses words that still have their courtesies, for catalogue phrases that
    // begin or end with something mavuAssistantCommandWords strips.
    canonical = mavuCatalogCommand(mavuAssistantWakeCommand(raw).value_or(mavuAssistantWords(raw)));
  }
  // The canonical phrase replaces both the words and the raw text and goes through all the rules
  // again. The recursion ends only if the catalogue does not keep translating its own canonical
  // phrases, or an earlier rule takes them.
  if (canonical) return mavuAssistantParseCommandWords(mavuAssistantWords(*canonical), *canonical);

  if (const QRegularExpressionMatch m = callPattern().match(words); m.hasMatch()) {
    return mavuAssistantParseCall(
        m.captured(2), m.hasCaptured(1) ? std::optional<QString>(m.captured(1)) : std::nullopt);
  }
  if (const Command chatCommand = chat(words)) return chatCommand;
  if (const QRegularExpressionMatch m = videoCallNoun().match(words); m.hasMatch()) {
    // The noun itself fixes the mode, so a recipient text ending in an audio mode contradicts it
    // and mavuAssistantParseCall returns nothing. This string must stay one that isVideoMode
    // accepts.
    return mavuAssistantParseCall(m.captured(1), QStringLiteral("по видео"));
  }
  if (const QRegularExpressionMatch m = audioCallNoun().match(words); m.hasMatch()) {
    return mavuAssistantParseCall(m.captured(1), QStringLiteral("голосом"));
  }
  // Relative changes are tried before absolute levels, because absoluteVolume also matches "звук
  // громче" and would look for a level in "громче".
  if (const Decision relative = relativeVolume(words, raw); relative.decided) {
    return relative.result;
  }
  // The fixed phrases must come before absoluteVolumeLevel: "звук выключи" fits its shape, and
  // "выключи" would be rejected as a level.
  if (const auto mute = mutePhrases().constFind(words); mute != mutePhrases().constEnd()) {
    return *mute;
  }
  if (const Decision absolute = absoluteVolumeLevel(words, raw); absolute.decided) {
    return absolute.result;
  }
  return mavuAssistantPlaybackRules(words);
}

// Tells whether the words have the shape of a call or volume request, whatever their argument is
// worth: "громкость" alone gives true although parsing it yields no command. Chat shapes are not
// included.
bool mavuAssistantRequiresValidArguments(const QString& words) {
  for (const QRegularExpression* pattern :
       {&callPattern(), &videoCallNoun(), &audioCallNoun(), &absoluteVolume(), &phoneVolume(),
        &targetBeforeVolume(), &volumeTarget(), &relativeVolumeVerb(),
        &relativeVolumeAdjective()}) {
    if (mavuAssistantMatches(*pattern, words)) return true;
  }
  return false;
}

std::optional<MavuAssistantCommand> mavuAssistantParseCall(
    const QString& recipientText, const std::optional<QString>& spokenMode) {
  const QRegularExpressionMatch end = mavuAssistantCallModeSuffix().match(recipientText);
  std::optional<QString> endMode;
  if (end.hasMatch()) endMode = end.captured(1);
  // A mode before the recipient and one after it must agree on video or audio. Two different video
  // phrases are fine; a video phrase with an audio one gives no command.
  if (spokenMode && endMode &&
      mavuAssistantMatches(isVideoMode(), *spokenMode) !=
          mavuAssistantMatches(isVideoMode(), *endMode)) {
    return std::nullopt;
  }
  const std::optional<QString> mode = spokenMode ? spokenMode : endMode;
  const bool video = mode && mavuAssistantMatches(isVideoMode(), *mode);
  // The match begins at the space before the mode, so "маме по видео" is cut to "маме" with no
  // trailing space. With no mode at either end the call is audio.
  const QString rest = end.hasMatch() ? recipientText.left(end.capturedStart()) : recipientText;
  return command(video ? Action::videoCall : Action::audioCall, mavuAssistantRecipient(rest));
}

QString mavuAssistantRecipient(const QString& text) {
  QString rest = text;
  // The correction is resolved before the preposition is removed: "не с мамой а с папой" becomes
  // "с папой" and then "папой". In the other order the second preposition would stay in the name.
  if (const QRegularExpressionMatch m = recipientCorrection().match(rest); m.hasMatch()) {
    rest = m.captured(1);
  }
  rest = mavuAssistantWithoutFirst(rest, contactLeadIn());
  // The speaker, a bare refusal such as "не маме" and several people at once cannot be one
  // recipient. The empty text keeps the call or chat action itself alive, with its recipient open.
  if (rest == QStringLiteral("мне") || rest == QStringLiteral("меня") ||
      rest == QStringLiteral("мной") || rest.startsWith(QStringLiteral("не ")) ||
      mavuAssistantMatches(multiplePeople(), rest)) {
    return QString();
  }
  return rest;
}
