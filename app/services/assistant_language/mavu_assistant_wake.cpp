/*
 * Finds the assistant's name at the start of an utterance, after other words or anywhere, and uses
 * that to sort speech heard during a reply. The start and anywhere checks work on normalised
 * words, while the embedded search returns a piece of the raw text. The barge-in rewrite chains
 * them: name at the start, name further in, then whether what is left parses to a playback
 * control.
 */
#include "services/assistant_language/mavu_assistant_wake.h"

#include <QRegularExpression>

#include "services/assistant_language/mavu_assistant_command.h"
#include "services/assistant_language/mavu_assistant_parser.h"
#include "services/assistant_language/mavu_assistant_patterns.h"

namespace {

const QRegularExpression& wakePrefix() {
  static const QRegularExpression pattern(QStringLiteral(
      "^(?:(?:эй|привет|включи|слушай|послушай|ну|окей|помощник|м|эм+|э+|м{2,}|м м|гм) ){0,3}"
      "(?:(?:" MAVU_WAKE_NAMES ")(?: |$)){1,2}"));
  return pattern;
}

// The character after the name is only looked at, not consumed, so the match ends exactly where
// the name does. The caller relies on this when it subtracts the name's length from the match end.
const QRegularExpression& rawWakeMention() {
  static const QRegularExpression pattern(
      QStringLiteral("(?:^|[^\\p{L}\\p{N}])(" MAVU_WAKE_NAMES ")(?=$|[^\\p{L}\\p{N}])"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  return pattern;
}

const QRegularExpression& wakeMention() {
  static const QRegularExpression pattern(QStringLiteral("(?:^| )(?:" MAVU_WAKE_NAMES ")(?: |$)"));
  return pattern;
}

bool parsesToPlaybackControl(const QString& text) {
  const std::optional<MavuAssistantCommand> command = parseMavuAssistantCommand(text);
  return command && mavuAssistantIsPlaybackControl(command->action);
}

const QString kBareName = QStringLiteral("Маву");

}  // namespace

std::optional<QString> mavuAssistantWakeCommand(const QString& text) {
  const QString words = mavuAssistantWithoutHesitation(mavuAssistantWords(text));
  const QRegularExpressionMatch m = wakePrefix().match(words);
  if (!m.hasMatch()) return std::nullopt;
  return mavuAssistantWithoutHesitation(words.mid(m.capturedEnd()).trimmed());
}

std::optional<QString> mavuAssistantEmbeddedWakePhrase(const QString& text) {
  const QRegularExpressionMatch m = rawWakeMention().match(text);
  if (!m.hasMatch()) return std::nullopt;
  // The match may begin with the character that separates the name.
  const qsizetype start = m.capturedEnd() - m.capturedLength(1);
  // Only the first mention counts: with a name at the very start the result is none, even if
  // another follows later.
  if (mavuAssistantWords(text.left(start)).isEmpty()) return std::nullopt;
  return text.mid(start);
}

bool mavuAssistantMentionsWakeName(const QString& text) {
  return wakeMention().match(mavuAssistantWords(text)).hasMatch();
}

std::optional<QString> mavuAssistantBargeInPhrase(const QString& alternative,
                                                  const QString& replyWords) {
  if (mavuAssistantWakeCommand(alternative)) return alternative;
  const std::optional<QString> embedded = mavuAssistantEmbeddedWakePhrase(alternative);
  if (!embedded) return std::nullopt;
  if (parsesToPlaybackControl(*embedded)) return embedded;
  const QString command = mavuAssistantWakeCommand(*embedded).value_or(QString());
  // An empty or one-word command has no space and falls back to the bare name as well.
  const qsizetype space = command.indexOf(QLatin1Char(' '));
  // A short first word is as likely an echo as a command.
  if (space < 0 || space <= 3) return kBareName;
  const QString first = command.left(space);
  const QString rest = command.mid(space + 1);
  bool echoed = false;
  for (const QString& word : replyWords.split(QLatin1Char(' '))) {
    // A substring is enough, so a clipped piece of a longer reply word still counts as an echo.
    if (word.contains(first)) {
      echoed = true;
      break;
    }
  }
  if (!echoed) return kBareName;
  // If the reply contained "музыку" and "музыку пауза" follows the name, the echoed word is
  // dropped and "Маву пауза" is returned, provided "пауза" parses to a playback control.
  if (parsesToPlaybackControl(rest)) return kBareName + QLatin1Char(' ') + rest;
  return kBareName;
}

bool mavuAssistantAgreesOnPlaybackControl(const QStringList& alternatives) {
  if (alternatives.isEmpty()) return false;
  const std::optional<MavuAssistantCommand> first = parseMavuAssistantCommand(alternatives[0]);
  if (!first || !mavuAssistantIsPlaybackControl(first->action)) return false;
  for (qsizetype i = 1; i < alternatives.size(); ++i) {
    const std::optional<MavuAssistantCommand> other = parseMavuAssistantCommand(alternatives[i]);
    // Only the actions are compared; one alternative that does not parse breaks the agreement.
    if (!other || other->action != first->action) return false;
  }
  return true;
}
