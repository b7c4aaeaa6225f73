/*
 * Writes whole files atomically on a single worker thread and reports each result on the object's
 * own thread. write() numbers a job and queues it, the worker makes the bytes and calls
 * writeAtomically(), and written() then carries the number and the outcome. The static
 * writeAtomically() can also be used alone, outside the queue.
 */
#include "services/music/mavu_music_file_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#else
#include <QSaveFile>
#endif

MavuMusicFileWriter::MavuMusicFileWriter(QString path, QObject* parent)
    : QObject(parent), _path(std::move(path)) {
  // One thread: the pool runs its queue in order, so writes land in order.
  _worker.setMaxThreadCount(1);
  _worker.setExpiryTimeout(-1);
}

MavuMusicFileWriter::~MavuMusicFileWriter() { _worker.waitForDone(kQuitWait); }

quint64 MavuMusicFileWriter::write(QByteArray bytes) {
  return write([bytes = std::move(bytes)] { return bytes; });
}

quint64 MavuMusicFileWriter::write(std::function<QByteArray()> produce) {
  const quint64 number = ++_next;
  QPointer<MavuMusicFileWriter> self(this);
  const QString path = _path;
  _worker.start([self, path, number, produce = std::move(produce)]() {
    const bool ok = writeAtomically(path, produce());
    if (!self) return;
    // Posted to the object's thread; the pointer is tested again there, as the object may go while
    // the call waits.
    QMetaObject::invokeMethod(
        self.data(),
        [self, number, ok]() {
          if (self) Q_EMIT self->written(number, ok);
        },
        Qt::QueuedConnection);
  });
  return number;
}

bool MavuMusicFileWriter::waitForDone(int ms) { return _worker.waitForDone(ms); }

bool MavuMusicFileWriter::writeAtomically(const QString& path, const QByteArray& bytes,
                                          Sibling sibling) {
#ifdef Q_OS_UNIX
  const QByteArray target = QFile::encodeName(path);
  QByteArray temporary;
  int fd = -1;
  if (sibling == Sibling::Unique) {
    temporary = target + ".XXXXXX.tmp";
    // 4 is the length of ".tmp", the part after the six X's that must stay as it is.
    fd = ::mkostemps(temporary.data(), 4, O_CLOEXEC);
  } else {
    temporary = target + ".tmp";
    fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  }
  if (fd < 0) return false;
  qsizetype done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += n;
  }
  // Flushed before the rename, or a crash could leave the final name on a file whose data never
  // reached the disk.
  ok = ok && ::fsync(fd) == 0;
  // close() comes first in the condition, so the descriptor is closed even after a failed write.
  ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(temporary.constData(), target.constData()) != 0) {
    ::unlink(temporary.constData());
    return false;
  }
  // The rename itself is durable only once the folder is flushed.
  const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
  const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new file is already in place here; false says only that the rename may not survive a
  // crash.
  if (dir < 0) return false;
  const bool flushed = ::fsync(dir) == 0;
  ::close(dir);
  return flushed;
#else
  // QSaveFile's sibling is always one of its own.
  Q_UNUSED(sibling);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(bytes) != bytes.size()) return false;
  return file.commit();
#endif
}
