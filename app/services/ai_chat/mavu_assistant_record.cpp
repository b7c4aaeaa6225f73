/*
 * Converts the assistant's record to JSON text and back. Writing fixes the order of keys, also
 * inside messages, images and events, by handing ready text to MavuOrderedObject beside the plain
 * value. Reading takes each field on its own: a bad or missing one is skipped or keeps its
 * default, and the rest of the record still loads. The merging of public knowledge and the check
 * of a pending entry are separate functions, which the reader uses too.
 */
#include "services/ai_chat/mavu_assistant_record.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <array>
#include <functional>

#include "services/ai_chat/mavu_assistant_attachments.h"
#include "services/ai_chat/mavu_assistant_job_rules.h"
#include "services/gateway/mavu_json.h"

namespace {

// Declared ahead because orderedJson and imagesJson call each other.
QByteArray orderedJson(const QJsonObject& object, std::initializer_list<const char*> order);

// The items must already be JSON text; they are joined as they are, and an empty list gives [].
QByteArray listJson(const QList<QByteArray>& items) {
  QByteArray text = "[";
  for (qsizetype at = 0; at < items.size(); ++at) {
    if (at) text += ',';
    text += items[at];
  }
  return text + ']';
}

QByteArray imagesJson(const QJsonArray& images) {
  QList<QByteArray> items;
  for (const QJsonValue& image : images) {
    items.append(orderedJson(image.toObject(),
                             {"url", "source_url", "title", "author", "license", "license_url"}));
  }
  return listJson(items);
}

// The known keys in `order`, then the rest in QJsonObject's order.
QByteArray orderedJson(const QJsonObject& object, std::initializer_list<const char*> order) {
  MavuOrderedObject ordered;
  QSet<QString> placed;
  for (const char* name : order) {
    const QString key = QString::fromLatin1(name);
    // Marked before the test for presence; the second loop walks only keys the object has, so a
    // missing name does no harm there.
    placed.insert(key);
    if (!object.contains(key)) continue;
    // Images are objects with an order of their own, which a plain insert of the array would not
    // apply.
    if (key == QLatin1String("images") && object.value(key).isArray()) {
      ordered.insertWire(key, object.value(key), imagesJson(object.value(key).toArray()));
    } else {
      ordered.insert(key, object.value(key));
    }
  }
  // Keys outside the list are written too, so a field this code doesn't know survives being
  // written.
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!placed.contains(it.key())) ordered.insert(it.key(), it.value());
  }
  return ordered.toJson();
}

QByteArray objectsJson(const QList<QJsonObject>& objects,
                       std::initializer_list<const char*> order) {
  QList<QByteArray> items;
  for (const QJsonObject& object : objects) items.append(orderedJson(object, order));
  return listJson(items);
}

// The plain value that insertWire takes beside the ordered text; both must be built from the same
// list.
QJsonArray toArray(const QList<QJsonObject>& objects) {
  QJsonArray array;
  for (const QJsonObject& object : objects) array.append(object);
  return array;
}

}  // namespace

QByteArray mavuAssistantMessageJson(const QJsonObject& message) {
  return orderedJson(message,
                     {"role", "content", "image_id", "music_job_id", "turn", "purpose", "context",
                      "conversational", "sources", "context_refs", "task_context", "evidence_mode",
                      "images", "knowledge", "truncated", "time", "ready_song"});
}

// The order of the insert calls is the order of keys in the text. insertWire serves the lists
// whose objects need a fixed key order. Of the public knowledge only count, time and entries are
// written; the shown query and its results are not.
QByteArray MavuAssistantRecord::encode() const {
  MavuOrderedObject record;
  record.insert(QStringLiteral("ai"), ai);
  MavuOrderedObject phrases;
  for (const auto& [phrase, command] : aliases) phrases.insert(phrase, command);
  record.insert(QStringLiteral("aliases"), phrases);
  record.insertWire(QStringLiteral("events"), toArray(events),
                    objectsJson(events, {"text", "kind", "action", "ms", "time"}));
  record.insert(QStringLiteral("memory"), QJsonArray::fromStringList(memory));
  QList<QByteArray> stored;
  for (const QJsonObject& message : messages) stored.append(mavuAssistantMessageJson(message));
  record.insertWire(QStringLiteral("messages"), toArray(messages), listJson(stored));
  record.insert(QStringLiteral("web"), web);
  record.insert(QStringLiteral("knowledge"), toArray(knowledge));
  record.insert(QStringLiteral("public_count"), publicKnowledge.total);
  // An unknown time is written as 0, which apply turns back into none, as it does with any value
  // below 1.
  record.insert(QStringLiteral("public_updated"), publicKnowledge.updated.value_or(0));
  record.insert(QStringLiteral("public_items"), toArray(publicKnowledge.entries));
  record.insertWire(QStringLiteral("pending_knowledge"), toArray(pendingKnowledge),
                    objectsJson(pendingKnowledge, {"id", "owner", "created", "sources"}));
  record.insert(QStringLiteral("programming"), programming);
  return record.toJson();
}

// Keeps two things apart: the general set (total, updated, entries) and what is on display (query,
// visible, matchCount). Only show changes the second.
void MavuAssistantPublicKnowledge::apply(const QJsonObject& map, bool show) {
  const QString shownQuery = mavuValueText(map.value(QLatin1String("public_query")));
  const qint64 at = mavuJsonWhole(map.value(QLatin1String("public_updated"))).value_or(0);
  const qint64 count = mavuJsonWhole(map.value(QLatin1String("public_count"))).value_or(0);
  QList<QJsonObject> items = asRecords(map.value(QLatin1String("public_items")));
  // A search result may bring up to 40 items, the general list 12.
  items = items.mid(0, shownQuery.isEmpty() ? 12 : 40);
  const qint64 current = updated.value_or(0);
  // An older map can't overwrite newer data, and at the same time a smaller count loses. With 20
  // items held at time 100, a map of time 100 and count 18 is ignored, while count 21 or time 101
  // is taken.
  if (current < at || (at == current && count >= total)) {
    total = count;
    updated = at < 1 ? std::nullopt : std::optional<qint64>(at);
    // A search result updates count and time but leaves the general entries alone, since its items
    // are only the matches.
    if (shownQuery.isEmpty()) entries = items;
  }
  if (show) {
    query = shownQuery;
    // Without a query the held entries are shown, which may be newer than the items of this map.
    visible = shownQuery.isEmpty() ? entries : items;
    matchCount = mavuJsonWhole(map.value(QLatin1String("public_found"))).value_or(items.size());
  }
}

// Builds a new object from four keys, so anything else stored in the entry is dropped. The id must
// have the form of a job id and at least one source must remain, or the entry is refused. owner is
// passed on without a check.
std::optional<QJsonObject> mavuAssistantPendingEntry(const QJsonObject& stored) {
  const QJsonValue id = stored.value(QLatin1String("id"));
  const QJsonValue created = stored.value(QLatin1String("created"));
  const QJsonValue sources = stored.value(QLatin1String("sources"));
  if (!id.isString() || !mavuAssistantIsJobId(id.toString()) || !created.isDouble() ||
      !sources.isArray())
    return std::nullopt;
  const QJsonArray urls = mavuAssistantSourceUrls(sources);
  if (urls.isEmpty()) return std::nullopt;
  return QJsonObject{{QStringLiteral("id"), id},
                     {QStringLiteral("created"), static_cast<qint64>(created.toDouble())},
                     {QStringLiteral("owner"), stored.value(QLatin1String("owner"))},
                     {QStringLiteral("sources"), urls}};
}

MavuAssistantRecordRead mavuReadAssistantRecord(
    const QByteArray& text, const std::function<bool(const QString&)>& isCommand) {
  MavuAssistantRecordRead read;
  MavuAssistantRecord& record = read.record;
  const std::optional<MavuOrderedObject> ordered = MavuOrderedObject::fromJson(text);
  if (!ordered) {
    // Decoded a second time only to tell two cases apart: text that the decoder rejects marks the
    // record as damaged, while text it accepts yields the default record without that mark.
    try {
      decodeMavuJsonNow(QString::fromUtf8(text));
    } catch (const std::exception&) {
      read.damaged = true;
    }
    return read;
  }
  const QJsonObject stored = ordered->toObject();
  record.publicKnowledge.apply(stored);
  if (stored.value(QLatin1String("pending_knowledge")).isArray()) {
    // The cut comes before the check, so at most kPending entries are examined and fewer may be
    // kept.
    for (const QJsonObject& entry : asRecords(stored.value(QLatin1String("pending_knowledge")))
                                        .mid(0, MavuAssistantRecord::kPending)) {
      if (auto kept = mavuAssistantPendingEntry(entry)) record.pendingKnowledge.append(*kept);
    }
  }
  // The two switches have opposite defaults: ai is on unless false is stored, programming is off
  // unless true is stored. A missing key or a value of another type gives the default.
  record.ai = stored.value(QLatin1String("ai")) != QJsonValue(false);
  record.programming = stored.value(QLatin1String("programming")) == QJsonValue(true);
  if (stored.value(QLatin1String("knowledge")).isArray())
    record.knowledge = asRecords(stored.value(QLatin1String("knowledge"))).mid(0, 50);
  const QString web = stored.value(QLatin1String("web")).toString();
  // Another value leaves the record's default in place.
  if (web == QLatin1String("auto") || web == QLatin1String("on") || web == QLatin1String("off"))
    record.web = web;
  for (const QJsonValue& note : stored.value(QLatin1String("memory")).toArray()) {
    // Counts the notes kept, so skipped ones take no place. The 240 is in UTF-16 units, as QString
    // counts.
    if (record.memory.size() >= MavuAssistantRecord::kMemory) break;
    if (note.isString() && !note.toString().isEmpty() && note.toString().size() <= 240)
      record.memory.append(note.toString());
  }
  // A copy, because the images are taken out of it below.
  for (QJsonObject message : asRecords(stored.value(QLatin1String("messages")))) {
    if (record.messages.size() >= MavuAssistantRecord::kMessages) break;
    const QString role = message.value(QLatin1String("role")).toString();
    if ((role != QLatin1String("user") && role != QLatin1String("assistant") &&
         role != QLatin1String("error")) ||
        !message.value(QLatin1String("content")).isString())
      continue;
    // Taken out of every message and put back only for the assistant, after
    // mavuAssistantReplyImages has gone over them. If nothing remains, the key stays away instead
    // of holding an empty list.
    const QJsonValue images = message.take(QLatin1String("images"));
    if (role == QLatin1String("assistant")) {
      const QJsonArray kept = mavuAssistantReplyImages(images);
      if (!kept.isEmpty()) message.insert(QStringLiteral("images"), kept);
    }
    record.messages.append(message);
  }
  // Read from the ordered object, because QJsonObject sorts its keys: the phrases keep their
  // stored order, and the limit cuts the last ones stored.
  const MavuOrderedObject phrases = ordered->object(QStringLiteral("aliases"));
  for (const auto& [phrase, command] : phrases.members()) {
    if (record.aliases.size() >= MavuAssistantRecord::kAliases) break;
    // isCommand must hold a function, as it is called for every alias with a text value. A phrase
    // whose command it refuses is left out and takes no place.
    if (command.isString() && isCommand(command.toString()))
      record.aliases.append({phrase, command.toString()});
  }
  if (stored.value(QLatin1String("events")).isArray())
    record.events = asRecords(stored.value(QLatin1String("events"))).mid(0, 100);
  return read;
}
