/*
 * Sets owner-only modes on single paths and on whole trees; the once variant keeps a process-wide
 * set of finished folders under a mutex.
 */
#include "base/mavu_private_files.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QSet>

bool mavuMakePrivateFolder(const QString& path) {
  if (!QDir().mkpath(path)) return false;
  return QFile::setPermissions(path, kMavuPrivateFolder);
}

bool mavuMakePrivateFile(const QString& path) {
  const QFileInfo info(path);
  // Setting permissions through a link would change its target, so links are left out; a missing
  // file counts as success.
  if (!info.exists() || info.isSymLink()) return true;
  return QFile::setPermissions(path, kMavuPrivateFile);
}

void mavuTightenPrivateTree(const QString& folder) {
  const QFileInfo root(folder);
  if (!root.isDir() || root.isSymLink()) return;
  QFile::setPermissions(folder, kMavuPrivateFolder);
  // Without FollowSymlinks the walk does not descend into linked folders.
  QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
  while (walk.hasNext()) {
    walk.next();
    const QFileInfo entry = walk.fileInfo();
    if (entry.isSymLink()) continue;
    if (entry.isDir()) {
      QFile::setPermissions(entry.filePath(), kMavuPrivateFolder);
    } else if (entry.isFile()) {
      QFile::setPermissions(entry.filePath(), kMavuPrivateFile);
    }
  }
}

void mavuTightenPrivateTreeOnce(const QString& folder) {
  static QMutex mutex;
  static QSet<QString> done;
  // One absolute, cleaned spelling per folder, so "data" and "data/" share an entry.
  const QString key = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  // Held during the walk too, so a call for a different folder also waits.
  const QMutexLocker lock(&mutex);
  if (done.contains(key)) return;
  mavuTightenPrivateTree(key);
  // Only once the folder is there: a store that has written nothing yet is
  // tightened by its first write.
  if (QFileInfo(key).isDir()) done.insert(key);
}
