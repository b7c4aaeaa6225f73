/*
 * Reads Vosk's JSON answers into one result per chunk and carries that result over the decoder's
 * pipe. The two readers of Vosk's answers are lenient: JSON they cannot parse gives a result
 * without text. The pipe's pair is strict: toJson() writes five keys, and fromJson() turns down an
 * object that lacks one of them or holds another type there.
 */
#include "services/assistant/mavu_vosk_decoder_result.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include "services/assistant_language/mavu_assistant_wake.h"

namespace {

// A null pointer or unparsable text gives a null document, whose object() is empty, so callers can
// look keys up without a check.
QJsonDocument parsed(const char* json) {
  return json ? QJsonDocument::fromJson(QByteArray(json)) : QJsonDocument();
}

// Keeps first-seen order: a text of "a b" with alternatives " a b" and "a c" leaves "a b", "a c".
void addText(QStringList& words, const QJsonValue& value) {
  if (!value.isString()) return;
  const QString text = value.toString().trimmed();
  if (!text.isEmpty() && !words.contains(text)) words.append(text);
}

}  // namespace

MavuVoskDecoderResult MavuVoskDecoderResult::fromPartial(const char* json) {
  MavuVoskDecoderResult result;
  const QJsonValue partial = parsed(json).object().value(QLatin1String("partial"));
  result.partial = partial.isString() ? partial.toString() : QString();
  result.wakePrefix =
      !result.partial.isEmpty() && mavuAssistantWakeCommand(result.partial).has_value();
  // Tried when the prefix test fails, so the two flags are never both set here.
  result.embeddedWake =
      !result.wakePrefix && mavuAssistantEmbeddedWakePhrase(result.partial).has_value();
  return result;
}

MavuVoskDecoderResult MavuVoskDecoderResult::fromFinal(const char* json) {
  MavuVoskDecoderResult result;
  result.finalized = true;
  const QJsonDocument document = parsed(json);
  // An unreadable answer still counts as the end of an utterance, just one without words.
  if (!document.isObject()) return result;
  const QJsonObject object = document.object();
  addText(result.words, object.value(QLatin1String("text")));
  const QJsonArray alternatives = object.value(QLatin1String("alternatives")).toArray();
  for (const QJsonValue& alternative : alternatives)
    addText(result.words, alternative.toObject().value(QLatin1String("text")));
  return result;
}

QByteArray MavuVoskDecoderResult::toJson() const {
  // The keys must match those fromJson() looks up; a renamed one makes it reject the object.
  const QJsonObject object{{QLatin1String("embeddedWake"), embeddedWake},
                           {QLatin1String("finalized"), finalized},
                           {QLatin1String("partial"), partial},
                           {QLatin1String("wakePrefix"), wakePrefix},
                           {QLatin1String("words"), QJsonArray::fromStringList(words)}};
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<MavuVoskDecoderResult> MavuVoskDecoderResult::fromJson(const QByteArray& json) {
  const QJsonDocument document = QJsonDocument::fromJson(json);
  if (!document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  const QJsonValue embedded = object.value(QLatin1String("embeddedWake"));
  const QJsonValue finalized = object.value(QLatin1String("finalized"));
  const QJsonValue partial = object.value(QLatin1String("partial"));
  const QJsonValue prefix = object.value(QLatin1String("wakePrefix"));
  const QJsonValue words = object.value(QLatin1String("words"));
  if (!embedded.isBool() || !finalized.isBool() || !partial.isString() || !prefix.isBool() ||
      !words.isArray())
    return std::nullopt;
  MavuVoskDecoderResult result;
  result.embeddedWake = embedded.toBool();
  result.finalized = finalized.toBool();
  result.partial = partial.toString();
  result.wakePrefix = prefix.toBool();
  for (const QJsonValue& word : words.toArray()) {
    // One wrong entry rejects the whole object rather than shortening the list of candidates.
    if (!word.isString()) return std::nullopt;
    result.words.append(word.toString());
  }
  return result;
}
