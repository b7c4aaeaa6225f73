// What the music pickers choose from, read once from the service's answers:
// the sendable tracks of the user's library and the friends a track can go
// to, and the loaders that fetch them over the client.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class MavuApi;

struct MavuMusicPickerEntry {
  QString id;
  QString title;
  QString subtitle;
  bool operator==(const MavuMusicPickerEntry&) const = default;
};

using MavuMusicPickerLoader = std::function<QCoro::Task<QList<MavuMusicPickerEntry>>()>;

// The track's id when it can be sent: 32 lower-case hexadecimal characters
// and not kept only on this device.
std::optional<QString> mavuShareableTrackId(const QJsonObject& track);
// The sendable tracks of a library answer (its `tracks`), AI-studio songs left out.
QList<MavuMusicPickerEntry> mavuMusicTrackEntries(const QJsonObject& library);
// Friends with a user id of the shared id rule, titled by their names.
QList<MavuMusicPickerEntry> mavuMusicRecipientEntries(const QList<QJsonObject>& friends);
// First and last name (each only when not blank), else the display name.
QString mavuMusicFriendName(const QJsonObject& user);

// The loaders of the two pickers over the client (which may go first: the
// load then fails).
MavuMusicPickerLoader mavuMusicTrackLoader(MavuApi& api);
MavuMusicPickerLoader mavuMusicRecipientLoader(MavuApi& api);
