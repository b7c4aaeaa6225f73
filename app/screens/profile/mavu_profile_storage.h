// The rules of the private file storage as the own profile uses them: the
// type sent for a file name, the shown status and the size limits.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>

// The MIME type for a file name's ending (case ignored), none for any other.
std::optional<QString> mavuStorageFileType(const QString& fileName);
// The status line of a storage status answer's `status`.
QString mavuStorageStatusText(const QJsonObject& status);
// The dialog text of a stored file's status.
QString mavuStorageStatusMessage(const QString& uploadId, const QJsonObject& status);
// The row subtitle of a stored file: status, " · " and the storage or "локально".
QString mavuStoredFileLine(const QJsonObject& file);

constexpr qint64 kMavuProfilePhotoMaxBytes = 12'582'912;
constexpr qint64 kMavuStorageFileMaxBytes = 26'214'400;
