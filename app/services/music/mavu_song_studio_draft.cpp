/*
 * Stores the studio's form as JSON bytes and reads it back. write() puts down the form's fields
 * under the same keys that MavuSongJob reads, so read() can wrap the parsed object in a job and
 * let its getters interpret them. The keys that a job does not know are read from the same map by
 * the getters at the end. Renaming a key in write() means changing its reader too, or the field is
 * silently lost on restore.
 */
#include "services/music/mavu_song_studio_draft.h"

#include <QJsonDocument>

#include "services/gateway/mavu_json.h"

QByteArray MavuSongStudioDraft::write(const Fields& f) {
  // A QJsonObject would sort its keys, so the fixed order needs the ordered type.
  MavuOrderedObject value{{QStringLiteral("title"), f.title},
                          {QStringLiteral("description"), f.description},
                          {QStringLiteral("style"), f.style},
                          {QStringLiteral("lyrics"), f.lyrics},
                          {QStringLiteral("custom"), f.custom},
                          {QStringLiteral("instrumental"), f.instrumental},
                          {QStringLiteral("language"), f.language},
                          {QStringLiteral("voice"), f.voice},
                          {QStringLiteral("duration"), f.duration},
                          {QStringLiteral("variant_count"), f.variantCount},
                          {QStringLiteral("remixing"), f.remixing},
                          {QStringLiteral("remix_mode"), f.remixMode},
                          {QStringLiteral("source_strength"), f.sourceStrength},
                          {QStringLiteral("original_lyrics"), f.originalLyrics},
                          {QStringLiteral("keep_original_vocals"), f.keepOriginalVocals}};
  // Without a source the key is not written at all, and source() then reads none.
  if (f.source) {
    const QJsonObject& track = f.source->map();
    const QJsonValue duration = track.value(QLatin1String("duration"));
    // An empty title falls back to the name just as a missing one does; with neither, an empty
    // string is stored. A missing duration reads as Undefined, which is not a JSON value, so null
    // takes its place.
    value.insert(QStringLiteral("source"),
                 MavuOrderedObject{
                     {QStringLiteral("id"), track.value(QLatin1String("id"))},
                     {QStringLiteral("title"), f.source->titleText().value_or(QString()).isEmpty()
                                                   ? f.source->nameText().value_or(QString())
                                                   : *f.source->titleText()},
                     {QStringLiteral("duration"),
                      duration.isUndefined() ? QJsonValue(QJsonValue::Null) : duration}});
  }
  return value.toJson();
}

std::optional<MavuSongStudioDraft> MavuSongStudioDraft::read(const QByteArray& text) {
  const QJsonDocument document = QJsonDocument::fromJson(text);
  // Malformed or empty text gives a null document, which fails this test just as a top-level array
  // does.
  if (!document.isObject()) return std::nullopt;
  return MavuSongStudioDraft(MavuSongJob(document.object()));
}

bool MavuSongStudioDraft::custom() const {
  // A missing key or any value other than a literal true reads as false, which matches the default
  // in Fields.
  return _job.map().value(QLatin1String("custom")) == QJsonValue(true);
}

bool MavuSongStudioDraft::remixing() const {
  return _job.map().value(QLatin1String("remixing")) == QJsonValue(true);
}

std::optional<QString> MavuSongStudioDraft::originalLyrics() const {
  const QJsonValue value = _job.map().value(QLatin1String("original_lyrics"));
  // write() stores this text even when it is empty, so a draft from there gives an empty string
  // here; none means that the key is missing or not a text.
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

std::optional<MavuTrackRecord> MavuSongStudioDraft::source() const {
  const QJsonValue value = _job.map().value(QLatin1String("source"));
  if (!value.isObject()) return std::nullopt;
  // For a draft made by write() this record has just the id, title and duration, not the full
  // track.
  return MavuTrackRecord(value.toObject());
}
