/*
 * Decides what an utterance means when a question may still be open. expect stores the asked
 * action and a deadline; resolve takes one text, resolveSpeech a list of alternatives, and both
 * hand each text to resolveText. That function looks for a correction inside the utterance, then
 * for a complete command, and only then for a bare answer to the open question. It leaves the
 * stored question alone; the two callers close it once a command or a new topic is recognised.
 * Since they close it even when the command lacks its argument, expect must be called again after
 * asking anew.
 */
#include "services/assistant_language/mavu_assistant_dialogue.h"

#include <QRegularExpression>
#include <QSet>

#include "services/assistant_language/mavu_assistant_matching.h"
#include "services/assistant_language/mavu_assistant_parser.h"
#include "services/assistant_language/mavu_assistant_patterns.h"
#include "services/assistant_language/mavu_assistant_wake.h"
#include "services/assistant_language/mavu_companion.h"
#include "services/assistant_language/mavu_creation_requests.h"

namespace {

using Action = MavuAssistantAction;
using Command = std::optional<MavuAssistantCommand>;

// A macro rather than a constant, so that it joins the neighbouring string literals at compile
// time.
#define MAVU_REVISION_MARKS "[\\s,.;:!?—–]"

// A mark is required before the correction, so one that opens the text does not count. The
// lookahead demands a whole word without consuming the mark after it, which leaves that mark for a
// following correction. Group 1 holds the correction words.
const QRegularExpression& spokenRevision() {
  static const QRegularExpression pattern(
      QStringLiteral(MAVU_REVISION_MARKS "+(ой[,\\s]+нет|нет[,\\s]+(?:лучше|лучшие|лучшее|давай)"
                                         "|точнее|вернее)(?=" MAVU_REVISION_MARKS "|$)"),
      kMavuAssistantInsensitive);
  return pattern;
}

// The punctuation before the word is required: "позвони Ивану, нет" cancels, while a title that
// merely ends in "нет" does not.
const QRegularExpression& lateCancellation() {
  static const QRegularExpression pattern(
      QStringLiteral("[,.;:!?—–]\\s*(?:нет|стоп|отбой|отмена|не надо)[.!?…\\s]*$"),
      kMavuAssistantInsensitive);
  return pattern;
}

const QRegularExpression& revisionPunctuation() {
  static const QRegularExpression pattern(QStringLiteral("^[,.;:!?—–]+\\s*"));
  return pattern;
}

// Must match the whole normalised reply, so a title that only contains "стоп" is not a stop.
const QRegularExpression& answerStop() {
  static const QRegularExpression pattern(
      QStringLiteral("^(?:нет )?(?:стоп|отбой|отмена|прекрати)$"));
  return pattern;
}

// Asks for something else without naming it, as in "давай другую песню". The reply yields the
// pending action with an empty argument instead of a title "другую песню".
const QRegularExpression& unspecifiedAlternative() {
  static const QRegularExpression pattern(QStringLiteral(
      "^(?:(?:а |нет )?(?:давай лучше|давай|лучше) )?(?:другой|другую|другая|другого|другое)"
      "(?: (?:песню|трек|фильм|сериал|контакт))?$"));
  return pattern;
}

// Group 1 is the replacement: "не ивану а петру" gives "петру". The match is greedy, so with
// several " а " the last one divides the reply.
const QRegularExpression& answerCorrection() {
  static const QRegularExpression pattern(QStringLiteral(
      "^(?:(?:нет )?(?:я )?не .+ а|нет (?:давай лучше|лучше|давай|я про|я имел(?:а)? в виду)) "
      "(.+)$"));
  return pattern;
}

// "давай лучше" stands before "давай" because the first matching alternative wins; the other way
// round, "лучше" would stay in the answer. The closing space leaves a reply of only "это"
// untouched.
const QRegularExpression& answerLeadIn() {
  static const QRegularExpression pattern(QStringLiteral(
      "^(?:(?:а )?(?:давай лучше|лучше|давай|это|пусть будет|я про|я имел(?:а)? (?:в виду|ввиду)"
      "|речь про|пожалуй|мне (?:нужен|нужна|нужно))|(?:да|ага|угу|точно)(?: а)?) "));
  return pattern;
}

// Needs a whole word, so "небо" is not a refusal.
const QRegularExpression& negativeAnswer() {
  static const QRegularExpression pattern(QStringLiteral("^(?:не|нет)(?: |$)"));
  return pattern;
}

// Strips the label only when something follows it; a reply of just "трек" stays as the title.
const QRegularExpression& musicAnswerLabel() {
  static const QRegularExpression pattern(QStringLiteral(
      "^(?:(?:эта|эту) )?(?:песн[яю]|трек|композици[яю]|исполнител[ья]|групп[ау]) "));
  return pattern;
}

const QRegularExpression& cinemaAnswerLabel() {
  static const QRegularExpression pattern(QStringLiteral("^(?:фильм|сериал|мультфильм|мульт) "));
  return pattern;
}

const QRegularExpression& incompleteTitle() {
  static const QRegularExpression pattern(QStringLiteral("^(?:не )?(?:в|на|по|для|к|с|от)$"));
  return pattern;
}

// Group 1 is the call mode and group 2 the contact, which may be absent. MAVU_CALL_MODES must
// contain no capturing groups, or these numbers shift.
const QRegularExpression& followupCallMode() {
  static const QRegularExpression pattern(QStringLiteral("^(" MAVU_CALL_MODES ")(?: (.+))?$"));
  return pattern;
}

// The lookahead keeps the mode in place: "лучшие по видео ивану" becomes "по видео ивану", which
// followupCallMode can then read.
const QRegularExpression& spokenCallLeadIn() {
  static const QRegularExpression pattern(QStringLiteral("^(?:лучшие|лучшее) (?=по видеос? )"));
  return pattern;
}

// An audio call whose contact ends like this is reported as unclear by resolveSpeech instead of
// being placed.
const QRegularExpression& unclearVideoSpeech() {
  static const QRegularExpression pattern(QStringLiteral("(?:^| )(?:поведения|поведе|по веде)$"));
  return pattern;
}

// Titles can start with these words too, so startsNewTopic also demands a question mark in the raw
// text.
const QRegularExpression& questionStart() {
  static const QRegularExpression pattern(QStringLiteral(
      "^(?:(?:а|и|теперь|тогда) )?(?:как|какой|какая|какое|какие|почему|зачем|что|кто|где|когда"
      "|куда|откуда|сколько) "));
  return pattern;
}

// These openings mark a new topic even without a question mark. "как" alone is not enough here; it
// needs one of the listed words after it.
const QRegularExpression& standaloneQuestion() {
  static const QRegularExpression pattern(QStringLiteral(
      "^(?:(?:а|и|теперь|тогда) )?(?:(?:объясни|объясните|расскажи|расскажите|подскажи"
      "|подскажите|помоги|помогите|переведи|переведите|сравни|ответь) |(?:почему|зачем|сколько) "
      "|как (?:мне|нам|лучше|правильно|быстро|можно|работает|решить|приготовить) )"));
  return pattern;
}

// Agreement that names nothing, which gives back the pending action with an empty argument.
const QSet<QString>& bareYes() {
  static const QSet<QString> words = {QStringLiteral("да"), QStringLiteral("ага"),
                                      QStringLiteral("угу"), QStringLiteral("да конечно")};
  return words;
}

bool isContactAction(Action action) {
  return action == Action::openChat || action == Action::audioCall || action == Action::videoCall;
}

bool hasQuestion(Action action) { return mavuAssistantQuestion(action).has_value(); }

bool isStop(const QString& words) {
  return words == QStringLiteral("нет") || mavuAssistantMatches(answerStop(), words);
}

// `rest` is the raw text after the last correction. `action` is the action being corrected, set
// only when there was exactly one correction and no cancellation at the end.
struct Revision {
  bool cancelled = false;
  std::optional<Action> action;
  QString rest;
};

// A correction inside one utterance: "позвони Ивану, ой нет, Петру".
std::optional<Revision> revisedRequest(const QString& text) {
  const QString t = text.trimmed();
  // Words inside quotes never count as corrections; positions stay the same.
  QString masked = t;
  QRegularExpressionMatchIterator quoted = mavuAssistantQuotedRequest().globalMatch(t);
  while (quoted.hasNext()) {
    const QRegularExpressionMatch q = quoted.next();
    masked.replace(q.capturedStart(), q.capturedLength(), QString(q.capturedLength(), u' '));
  }
  QList<QRegularExpressionMatch> revisions;
  QRegularExpressionMatchIterator found = spokenRevision().globalMatch(masked);
  while (found.hasNext()) revisions.append(found.next());
  const QRegularExpressionMatch late = lateCancellation().match(masked);
  if (revisions.isEmpty() && !late.hasMatch()) return std::nullopt;
  // Everything before the first marker must already be a command. Otherwise a word like "точнее"
  // is ordinary text and the utterance is not treated as a correction.
  const qsizetype marker =
      revisions.isEmpty() ? late.capturedStart() : revisions.first().capturedStart();

  const QString before = t.left(marker);
  const Command command = mavuAssistantParseCommandWords(mavuAssistantCommandWords(before), before);
  if (!command) return std::nullopt;
  // A title action with no title yet has nothing to correct, so the utterance goes on to be read
  // as a whole. Contact actions are let through even without a name.
  if (hasQuestion(command->action) && command->argument.isEmpty() &&
      !isContactAction(command->action)) {
    return std::nullopt;
  }
  // A closing cancellation outweighs corrections made before it.
  if (late.hasMatch()) return Revision{true, command->action, QString()};

  const QRegularExpressionMatch& last = revisions.last();
  const QString rest =
      mavuAssistantWithoutFirst(t.mid(last.capturedEnd()).trimmed(), revisionPunctuation());
  Revision revision;
  revision.rest = rest;
  // After several corrections the first action may no longer be meant, so the remaining text must
  // then be a command by itself.
  if (revisions.size() == 1) revision.action = command->action;
  // "ой нет" with nothing after it withdraws the request; "точнее" with nothing after it does not.
  revision.cancelled =
      rest.isEmpty() && mavuAssistantWords(last.captured(1)) == QStringLiteral("ой нет");
  return revision;
}

// A whole text that is one quoted part, as normalised words.
std::optional<QString> wholeQuote(const QString& text) {
  const QRegularExpressionMatch m = mavuAssistantQuotedRequest().match(text);
  if (!m.hasMatch() || m.capturedStart() != 0 || m.capturedLength() != text.size()) {
    return std::nullopt;
  }
  return mavuAssistantWords(m.captured());
}

// Returns none when the remaining text is only a bare replacement such as "Петру"; resolveText
// then tries it against the corrected action.
Command resolveRevision(const Revision& r) {
  if (r.cancelled) return MavuAssistantCommand{Action::cancel, {}};
  if (r.action && hasQuestion(*r.action)) {
    // Checked before the stop words, so a quoted "Стоп" is a title and does not cancel.
    if (const std::optional<QString> quote = wholeQuote(r.rest)) {
      if (quote->isEmpty()) return std::nullopt;
      return MavuAssistantCommand{*r.action, *quote};
    }
  }
  const QString words = mavuAssistantCommandWords(r.rest);
  if (words.isEmpty()) return std::nullopt;
  if (isStop(words)) return MavuAssistantCommand{Action::cancel, {}};
  return mavuAssistantParseCommandWords(words, r.rest);
}

// The quoted title that answers a question about a song or a film: the
// quote ends the reply and nothing but a wake phrase stands before it.
Command quotedTitle(const QString& text, Action pending) {
  const QString t = text.trimmed();
  const QRegularExpressionMatch m = mavuAssistantQuotedRequest().match(t);
  if (!m.hasMatch() || m.capturedEnd() != t.size()) return std::nullopt;
  const QString before = t.left(m.capturedStart());
  if (!before.trimmed().isEmpty()) {
    const std::optional<QString> wake = mavuAssistantWakeCommand(before);
    // A wake phrase followed by more words means the quote belongs to a longer request, not to a
    // bare answer.
    if (!wake || !wake->isEmpty()) return std::nullopt;
  }
  return MavuAssistantCommand{pending, mavuAssistantWords(m.captured())};
}

Command contactAnswer(Action pending, const QString& value, bool corrected) {
  // A reply about mood is not a name. Returning none lets the question stay open.
  if (mavuCompanionMoodAnswer(value)) return std::nullopt;
  // A refusal such as "не знаю" gives the action without a contact. After a correction the
  // refusing words are already removed, so the test is skipped.
  if (!corrected && mavuAssistantMatches(negativeAnswer(), value))
    return MavuAssistantCommand{pending, {}};
  if (pending == Action::openChat) {
    return MavuAssistantCommand{pending, mavuAssistantRecipient(mavuAssistantWithoutFirst(
                                             value, mavuAssistantMessageSuffix()))};
  }
  const QString answer = mavuAssistantWithoutFirst(value, spokenCallLeadIn());
  // The mode came first, as in "по видео ивану": the name goes to the parser with that mode,
  // whatever kind of call was pending.
  if (const QRegularExpressionMatch m = followupCallMode().match(answer); m.hasMatch()) {
    return mavuAssistantParseCall(m.captured(2), m.captured(1));
  }
  // A plain name keeps the video mode of the question, unless the answer ends with a mode of its
  // own.
  if (pending == Action::videoCall &&
      !mavuAssistantMatches(mavuAssistantCallModeSuffix(), answer)) {
    return mavuAssistantParseCall(answer, QStringLiteral("по видео"));
  }
  return mavuAssistantParseCall(answer, std::nullopt);
}

Command titleAnswer(Action pending, const QString& value, bool corrected) {
  if (!corrected && mavuAssistantMatches(negativeAnswer(), value))
    return MavuAssistantCommand{pending, {}};
  // The label depends on the question, so "фильм" stays part of a song title.
  QString title = mavuAssistantWithoutFirst(
      value, pending == Action::searchCinema ? cinemaAnswerLabel() : musicAnswerLabel());
  title = mavuAssistantWithoutFirst(title, mavuAssistantTitleMarker());
  // A lone preposition is an unfinished reply and counts as no title.
  if (mavuAssistantMatches(incompleteTitle(), title)) title.clear();
  return MavuAssistantCommand{pending, title};
}

// Compares by what the argument means for the action, so that spelling differences between speech
// alternatives do not count as disagreement.
bool sameArgument(Action action, const QString& a, const QString& b) {
  if (a == b) return true;
  switch (action) {
    case Action::openChat:
    case Action::audioCall:
    case Action::videoCall:
      // Ignores word breaks: "анна мария" equals "аннамария".
      return QString(a).remove(u' ') == QString(b).remove(u' ');
    case Action::play:
    case Action::searchMusic:
      return mavuAssistantMusicLatin(mavuAssistantMusicWords(a)) ==
             mavuAssistantMusicLatin(mavuAssistantMusicWords(b));
    case Action::setVolume:
    case Action::volumeUp:
    case Action::volumeDown: {
      // The executor's default step, when none is given, is 10.
      const auto number = [](const QString& text) {
        bool ok = false;
        const double value = text.toDouble(&ok);
        return ok ? value : 10.0;
      };
      // Compared as numbers, so "35" equals "35.0", and an empty step equals "10".
      return number(a) == number(b);
    }
    default:
      return false;
  }
}

bool conflicts(const MavuAssistantCommand& chosen, const MavuAssistantCommand& other) {
  if (chosen.action != other.action) return true;
  // A missing argument is less detail, not a contradiction, for actions that can ask for it.
  if (hasQuestion(chosen.action) && (chosen.argument.isEmpty() || other.argument.isEmpty())) {
    return false;
  }
  return !sameArgument(chosen.action, chosen.argument, other.argument);
}

bool neverFromLesserAlternative(Action action) {
  return isContactAction(action) || action == Action::phoneSettings ||
         action == Action::phoneTorch || action == Action::phoneVolume;
}

}  // namespace

// Replaces an earlier question, if there was one. The action and the deadline are set and cleared
// together.
void MavuAssistantDialogue::expect(MavuAssistantAction action, const QDateTime& now) {
  _pendingAction = action;
  _deadline = now.addMSecs(kAnswerWindowMs);
}

bool MavuAssistantDialogue::isWaiting(const QDateTime& now) const {
  // The deadline itself is already too late. An expired question stays stored but is ignored,
  // since readers go through waitingFor.
  return _deadline && *_deadline > now;
}

void MavuAssistantDialogue::clear() {
  _pendingAction.reset();
  _deadline.reset();
}

std::optional<MavuAssistantAction> MavuAssistantDialogue::waitingFor(const QDateTime& now) const {
  return isWaiting(now) ? _pendingAction : std::nullopt;
}

// Reduces a reply the same way resolveText does before its topic check, so both callers judge the
// same value.
QString MavuAssistantDialogue::answerValue(const QString& words) {
  const QRegularExpressionMatch m = answerCorrection().match(words);
  if (m.hasMatch()) return m.captured(1);
  return mavuAssistantWithoutFirst(words, answerLeadIn());
}

// Takes both forms of the reply: the patterns need normalised words, while the question mark
// survives only in `raw`.
bool MavuAssistantDialogue::startsNewTopic(const QString& value, const QString& raw) {
  if (mavuAssistantMatches(mavuAssistantContentRequest(), value)) return true;
  if (mavuPhotoWantsIllustrations(raw)) return true;
  if (mavuAssistantMatches(standaloneQuestion(), value)) return true;
  QString trimmed = raw;
  while (!trimmed.isEmpty() && trimmed.back().isSpace()) trimmed.chop(1);
  return trimmed.endsWith(u'?') && mavuAssistantMatches(questionStart(), value);
}

// With allowBareAnswer false, the text must be a command by itself and is not fitted to the
// pending action. The order of the checks matters: each earlier reading takes precedence over the
// looser ones after it.
std::optional<MavuAssistantCommand> MavuAssistantDialogue::resolveText(
    const QString& text, std::optional<MavuAssistantAction> pending, bool allowBareAnswer,
    bool companionFollowup) {
  if (const std::optional<Revision> r = revisedRequest(text)) {
    if (Command resolved = resolveRevision(*r)) return resolved;
    if (r->cancelled) return std::nullopt;
    const QString words = mavuAssistantCommandWords(r->rest);
    // The correction began a call or volume command that did not parse; reusing the old action
    // would turn those words into a name or title.
    if (words.isEmpty() || mavuAssistantRequiresValidArguments(words)) return std::nullopt;
    if (allowBareAnswer && r->action) {
      // Treats the replacement as an answer to the corrected action: in "позвони Ивану, ой нет,
      // Петру" the text "Петру" is resolved with the action of "позвони Ивану" pending.
      if (hasQuestion(*r->action)) return resolveText(r->rest, r->action);
      if (*r->action == Action::setVolume || *r->action == Action::volumeUp ||
          *r->action == Action::volumeDown) {
        static const QRegularExpression levelLeadIn(QStringLiteral("^(?:на|до) "));
        // "до" names a target and "на" a step. Correcting a volumeUp request with "до 30" gives
        // setVolume 30, while "на 20" keeps volumeUp with 20.
        const bool target = words.startsWith(QStringLiteral("до "));
        const std::optional<QString> level =
            mavuAssistantCommandVolume(r->rest, mavuAssistantWithoutFirst(words, levelLeadIn));
        if (!level) return std::nullopt;
        return MavuAssistantCommand{target ? Action::setVolume : *r->action, *level};
      }
    }
    return std::nullopt;
  }

  if (!pending) {
    const QString words = mavuAssistantCommandWords(text);
    Command parsed = mavuAssistantParseCommandWords(words, text);
    // A mood reply is considered only after command parsing fails, so real commands win.
    if (!parsed && companionFollowup) {
      if (const std::optional<MavuCompanionIntent> mood = mavuCompanionMoodAnswer(words)) {
        return MavuAssistantCommand{Action::companion, mavuCompanionIntentName(*mood)};
      }
    }
    return parsed;
  }

  const Action p = *pending;
  // Comes before the stop and command checks, so a quoted title that reads like a command remains
  // a title.
  if (allowBareAnswer &&
      (p == Action::play || p == Action::searchMusic || p == Action::searchCinema)) {
    if (Command title = quotedTitle(text, p)) return title;
  }
  const QString words = mavuAssistantCommandWords(text);
  if (words.isEmpty()) return std::nullopt;
  if (isStop(words)) return MavuAssistantCommand{Action::cancel, {}};
  if (allowBareAnswer &&
      (bareYes().contains(words) || mavuAssistantMatches(unspecifiedAlternative(), words))) {
    return MavuAssistantCommand{p, {}};
  }
  // A complete command replaces the open question, even when it concerns another action.
  Command parsed = mavuAssistantParseCommandWords(words, text);
  if (parsed || !allowBareAnswer) return parsed;
  // A failed call or volume command is never taken as an answer.
  if (mavuAssistantRequiresValidArguments(words)) return std::nullopt;

  std::optional<QString> corrected;
  if (const QRegularExpressionMatch m = answerCorrection().match(words); m.hasMatch()) {
    corrected = m.captured(1);
    // The corrected part may be a command too, as in "нет лучше позвони ивану", and is then not
    // used as a title or name.
    if (Command again = mavuAssistantParseCommandWords(*corrected, *corrected)) return again;
    if (mavuAssistantRequiresValidArguments(*corrected)) return std::nullopt;
  }
  const QString value = corrected ? *corrected : mavuAssistantWithoutFirst(words, answerLeadIn());
  if (startsNewTopic(value, text)) return std::nullopt;
  if (isContactAction(p)) return contactAnswer(p, value, corrected.has_value());
  return titleAnswer(p, value, corrected.has_value());
}

// When no command results, the question stays open until its deadline unless the text starts a new
// topic.
std::optional<MavuAssistantCommand> MavuAssistantDialogue::resolve(const QString& text,
                                                                   const QDateTime& now,
                                                                   bool companionFollowup) {
  const std::optional<Action> pending = waitingFor(now);
  const Command command = resolveText(text, pending, true, companionFollowup);
  if (command) {
    // A small-talk answer keeps the question open.
    if (command->action != Action::companion) clear();
  } else if (pending && startsNewTopic(answerValue(mavuAssistantCommandWords(text)), text)) {
    clear();
  }
  return command;
}

// The first alternative leads. The others can supply a command when it has none, or contest the
// one it gave. A result with true as its second value reports the utterance as unclear and leaves
// an open question waiting.
MavuAssistantSpeechResolution MavuAssistantDialogue::resolveSpeech(const QStringList& alternatives,
                                                                   const QDateTime& now,
                                                                   bool companionFollowup) {
  if (alternatives.isEmpty()) return {};
  const std::optional<Action> pending = waitingFor(now);
  const QString& first = alternatives.first();
  const Command c1 = resolveText(first, pending, true, companionFollowup);
  if (!c1) {
    // A failed correction, call or volume command in the first alternative ends the attempt;
    // lesser alternatives may not fill in its missing part.
    if (revisedRequest(first) ||
        mavuAssistantRequiresValidArguments(mavuAssistantCommandWords(first))) {
      return {std::nullopt, true};
    }
    if (pending && startsNewTopic(answerValue(mavuAssistantCommandWords(first)), first)) {
      clear();
      return {};
    }
  }
  // Reads the first alternative as if no question were open, to learn whether it is a command in
  // its own right.
  const Command standalone = (pending || companionFollowup) ? parseMavuAssistantCommand(first) : c1;
  // Once the first alternative is a command by itself, others count only as complete commands.
  // Otherwise, with play pending and "пауза" recognised, a variant "паузы" would become a song
  // title and raise a false conflict. Contact commands still let bare answers contest them,
  // because a differing name matters there.
  const bool bareForOthers =
      !standalone || isContactAction(standalone->action) || !c1 || standalone->action != c1->action;
  QList<MavuAssistantCommand> kept;
  for (qsizetype i = 1; i < alternatives.size(); ++i) {
    if (Command other = resolveText(alternatives[i], pending, bareForOthers, companionFollowup)) {
      kept.append(*other);
    }
  }
  // Without a command in the first alternative, the earliest later one that resolved is taken.
  const Command chosen = c1 ? c1 : (kept.isEmpty() ? Command() : Command(kept.first()));
  if (!chosen) return {};
  // Cancelling is accepted without comparing the other alternatives, even when only a lesser one
  // contained it.
  if (chosen->action == Action::cancel) {
    clear();
    return {chosen, false};
  }
  // A contact or a phone action heard only in a lesser alternative is too
  // costly a guess to act on.
  if (!c1 && neverFromLesserAlternative(chosen->action)) return {std::nullopt, true};
  if (chosen->action == Action::audioCall &&
      mavuAssistantMatches(unclearVideoSpeech(), chosen->argument)) {
    return {std::nullopt, true};
  }
  // One disagreeing alternative is enough to refuse. When the choice came from this list, its own
  // entry compares equal and does no harm.
  for (const MavuAssistantCommand& other : kept) {
    if (conflicts(*chosen, other)) return {std::nullopt, true};
  }
  if (chosen->action != Action::companion) clear();
  return {chosen, false};
}
