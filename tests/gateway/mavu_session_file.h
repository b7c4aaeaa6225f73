// The gateway's sessions on disk, so a restarted stand-in still knows the
// tokens it gave out, as the service does: <folder>/sessions.json,
// {"<token>": <user id>, ...}. Tokens are secrets: the folder is 0700 and the
// file 0600, an older file is tightened when read.
#pragma once

#include <QHash>
#include <QString>

class MavuSessionFile {
 public:
  explicit MavuSessionFile(QString folder);

  QString path() const;
  // The kept sessions; none while there is no file. Throws std::runtime_error
  // for a file that cannot be read or is not such an object.
  QHash<QString, qint64> load() const;
  // Replaces the file whole; false (with the reason in `error`) when it cannot.
  bool save(const QHash<QString, qint64>& sessions, QString* error) const;

 private:
  QString _folder;
};
