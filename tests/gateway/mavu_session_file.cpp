/*
 * Stores a token-to-user map as one JSON object in a fixed file under the given folder. Loading is
 * strict: a single bad entry rejects the whole file by throwing, while saving reports failure
 * through its return value. The map itself is not kept here, so the caller owns it and passes it
 * in whole on each save.
 */
#include "mavu_session_file.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <stdexcept>

namespace {

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;
// The execute bit lets the owner enter the folder; without it the file inside could not be opened.
constexpr QFile::Permissions kOwnerFolder = kOwnerOnly | QFile::ExeOwner;

// mkpath also succeeds for a folder that already exists, so its permissions are set again on each
// call.
bool makeFolder(const QString& folder) {
  return QDir().mkpath(folder) && QFile::setPermissions(folder, kOwnerFolder);
}

}  // namespace

MavuSessionFile::MavuSessionFile(QString folder) : _folder(std::move(folder)) {}

QString MavuSessionFile::path() const {
  return QDir(_folder).filePath(QStringLiteral("sessions.json"));
}

QHash<QString, qint64> MavuSessionFile::load() const {
  QHash<QString, qint64> sessions;
  QFile file(path());
  if (!file.exists()) return sessions;
  if (!makeFolder(_folder) || !file.setPermissions(kOwnerOnly) || !file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error("cannot read the sessions file " + path().toStdString() + ": " +
                             file.errorString().toStdString());
  }
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
  if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
    throw std::runtime_error("the sessions file " + path().toStdString() + " is not a JSON object");
  }
  const QJsonObject object = document.object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    // toInteger gives 0 for a value that is not a whole number, so {"abc": "7"} is rejected
    // together with zero and negative ids.
    const qint64 user = it.value().toInteger(0);
    if (it.key().isEmpty() || user <= 0) {
      throw std::runtime_error("the sessions file " + path().toStdString() +
                               " holds an entry that is not token: user id");
    }
    sessions.insert(it.key(), user);
  }
  return sessions;
}

bool MavuSessionFile::save(const QHash<QString, qint64>& sessions, QString* error) const {
  QJsonObject object;
  for (auto it = sessions.begin(); it != sessions.end(); ++it) object.insert(it.key(), it.value());
  // Nothing replaces the old file until commit, so a step that fails earlier in the chain leaves
  // the previous sessions in place.
  QSaveFile file(path());
  // The temporary file is the one renamed into place: private before a byte
  // of a token is in it.
  const bool saved =
      makeFolder(_folder) && file.open(QIODevice::WriteOnly) && file.setPermissions(kOwnerOnly) &&
      file.write(QJsonDocument(object).toJson(QJsonDocument::Compact)) >= 0 && file.commit();
  if (!saved && error) *error = file.errorString();
  return saved;
}
