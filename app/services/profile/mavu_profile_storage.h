// The private file storage as the own profile uses it: the type sent for a
// file name, the size limits, and the targets, files and statuses the
// server answers, read once with the texts the rows and dialogs show.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

// The MIME type for a file name's ending (case ignored), none for any other.
std::optional<QString> mavuStorageFileType(const QString& fileName);

constexpr qint64 kMavuProfilePhotoMaxBytes = 12'582'912;
constexpr qint64 kMavuStorageFileMaxBytes = 26'214'400;

// A storage a file may be sent to; every field in text form.
struct MavuStorageTarget {
  QString id;
  QString label;
  QString protocol;

  static MavuStorageTarget read(const QJsonObject& record);
  bool operator==(const MavuStorageTarget&) const = default;
};

// A file of the private storage.
struct MavuStoredFile {
  QString id;
  QString name;
  QString status;
  // Empty when the file is kept locally.
  QString storageId;

  static MavuStoredFile read(const QJsonObject& record);
  // The row subtitle: status, " · " and the storage or "локально".
  QString line() const;
  bool operator==(const MavuStoredFile&) const = default;
};

// The status of one upload.
struct MavuStorageStatus {
  // None when the answer has no status or a null one.
  std::optional<QString> status;
  QString storageId;

  static MavuStorageStatus read(const QJsonObject& answer);
  // The status line: the known statuses in words, another as given,
  // "unknown" for none.
  QString text() const;
  // The dialog text of the upload `uploadId`.
  QString message(const QString& uploadId) const;
};
