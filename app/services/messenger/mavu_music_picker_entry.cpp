/*
 * Turns the music library and friends answers into the id, title and subtitle entries that a
 * picker offers. A loader holds a guarded pointer to the client, and each call starts a coroutine
 * that checks the pointer, awaits one request and hands the answer to a filter function. The
 * filters need no client and drop records without a usable id, so an entry can be acted on by its
 * id alone.
 */
#include "services/messenger/mavu_music_picker_entry.h"

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_json.h"
#include "services/music/mavu_music_operations.h"
#include "services/music/mavu_track_record.h"
#include "services/people/mavu_activity_person.h"
#include "services/people/mavu_people_operations.h"

namespace {

// Objects, arrays, booleans and null give an empty text, which then fails the id pattern below.
QString idText(const QJsonValue& value) {
  return value.isString() || value.isDouble() ? mavuValueText(value) : QString();
}

QString plainText(const QJsonValue& value) {
  return value.isString() ? value.toString() : QString();
}

QCoro::Task<QList<MavuMusicPickerEntry>> loadTracks(QPointer<MavuApi> api) {
  // Thrown inside a coroutine, so the error reaches whoever awaits the task, not the code that
  // calls the loader.
  if (!api) throw MavuStateError(QStringLiteral("Клиент закрыт"));
  MavuMusicOperations music(*api);
  auto loading = music.musicLibrary();
  const QJsonObject library = co_await std::move(loading);
  co_return mavuMusicTrackEntries(library);
}

QCoro::Task<QList<MavuMusicPickerEntry>> loadFriends(QPointer<MavuApi> api) {
  if (!api) throw MavuStateError(QStringLiteral("Клиент закрыт"));
  MavuPeopleOperations people(*api);
  auto loading = people.friends();
  const QList<QJsonObject> friends = co_await std::move(loading);
  co_return mavuMusicRecipientEntries(friends);
}

}  // namespace

std::optional<QString> mavuShareableTrackId(const QJsonObject& track) {
  static const QRegularExpression form(QStringLiteral("^[a-f0-9]{32}$"));
  const QString id = idText(track.value(QLatin1String("id")));
  if (!form.match(id).hasMatch()) return std::nullopt;
  // A JSON true alone blocks the track; a missing flag, the number 1 or the text "true" does not.
  if (track.value(QLatin1String("offline_only")) == QJsonValue(true)) return std::nullopt;
  return id;
}

QList<MavuMusicPickerEntry> mavuMusicTrackEntries(const QJsonObject& library) {
  QList<MavuMusicPickerEntry> entries;
  for (const QJsonObject& track : asRecords(library.value(QLatin1String("tracks")))) {
    const std::optional<QString> id = mavuShareableTrackId(track);
    if (!id || MavuTrackRecord::isStudioTrack(track)) continue;
    entries.append({*id, MavuTrackRecord::titleOf(&track),
                    mavuValueText(track.value(QLatin1String("artist")))});
  }
  return entries;
}

QString mavuMusicFriendName(const QJsonObject& user) {
  QStringList parts;
  for (const char* key : {"user_firstname", "user_lastname"}) {
    const QString part = plainText(user.value(QLatin1String(key)));
    // Trimming serves the blank test only: " Anna " is kept with its spaces, while "  " is left
    // out and adds no separator.
    if (!part.trimmed().isEmpty()) parts.append(part);
  }
  const QString name = parts.join(QLatin1Char(' '));
  return name.isEmpty() ? displayName(user) : name;
}

QList<MavuMusicPickerEntry> mavuMusicRecipientEntries(const QList<QJsonObject>& friends) {
  QList<MavuMusicPickerEntry> entries;
  for (const QJsonObject& user : friends) {
    // The shared id rule (up to 12 digits), as the conversation screen reads ids.
    const std::optional<QString> id = mavuActivityId(user.value(QLatin1String("user_id")));
    if (!id) continue;
    entries.append(
        {*id, mavuMusicFriendName(user), mavuValueText(user.value(QLatin1String("user_name")))});
  }
  return entries;
}

MavuMusicPickerLoader mavuMusicTrackLoader(MavuApi& api) {
  // The guarded pointer turns null when the client is destroyed, so a loader kept longer than the
  // client fails on its check instead of using a dead object.
  return [client = QPointer<MavuApi>(&api)] { return loadTracks(client); };
}

MavuMusicPickerLoader mavuMusicRecipientLoader(MavuApi& api) {
  return [client = QPointer<MavuApi>(&api)] { return loadFriends(client); };
}
