/*
 * Writes the bytes to a file that does not have its final name yet, flushes it, and only then
 * links it under the first free candidate name. Linking fails on a taken name instead of replacing
 * it, so testing and claiming a name are one step, even with two savers at once. The folder is
 * synced last, for the new name itself. The asynchronous entry runs the same function on a worker.
 */
#include "services/share/mavu_share_own_file.h"

#include <QDir>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "services/gateway/mavu_api_exception.h"

namespace {

// The plain name and the numbers 1 to 99.
constexpr int kCandidates = 100;

// The error is passed in because later calls may overwrite errno while the message is built.
[[noreturn]] void failWith(int error) {
  throw MavuStateError(QStringLiteral("Не удалось сохранить файл: ") +
                       QString::fromLocal8Bit(std::strerror(error)));
}

// Only the last dot splits the name: "a.tar.gz" with 1 becomes "a.tar (1).gz". A leading dot
// starts no extension, so ".profile" becomes ".profile (1)".
QString candidate(const QString& name, int n) {
  if (n == 0) return name;
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const bool split = dot > 0;
  const QString stem = split ? name.left(dot) : name;
  const QString extension = split ? name.mid(dot) : QString();
  return stem + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')') + extension;
}

// write() may take only part of the bytes, hence the loop. On false, errno still holds the reason
// for the caller. Empty content skips the loop but is flushed all the same.
bool writeAll(int fd, const QByteArray& bytes) {
  const char* data = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    left -= written;
  }
  return ::fsync(fd) == 0;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : _fd(fd) {}
  ~Descriptor() {
    if (_fd >= 0) ::close(_fd);
  }
  int get() const { return _fd; }

 private:
  int _fd;
};

// Gives the written file the first free candidate name; `link` makes one
// name and answers 0, EEXIST for a taken one, or another error.
template <typename Link>
QString placeUnderFreeName(const QString& folder, const QString& name, Link link) {
  for (int n = 0; n < kCandidates; ++n) {
    const QString used = candidate(name, n);
    const int error = link(QFile::encodeName(QDir(folder).filePath(used)));
    if (error == 0) return used;
    // Only a taken name is worth another try. With "a.txt" and "a (1).txt" present the file
    // becomes "a (2).txt".
    if (error != EEXIST) failWith(error);
  }
  throw MavuStateError(QStringLiteral("Не удалось подобрать свободное имя файла"));
}

// Failures are ignored: the file is already written and named, and only the name's survival of a
// crash depends on this step.
void syncFolder(const QByteArray& folder) {
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

QString mavuShareWriteOwnFileNow(const QString& folder, const QString& name,
                                 const QByteArray& bytes) {
  const QByteArray folderPath = QFile::encodeName(folder);
  // A file without a name first: it gets one only once it is whole.
  const int unnamed = ::open(folderPath.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (unnamed >= 0) {
    const Descriptor file(unnamed);
    if (!writeAll(file.get(), bytes)) failWith(errno);
    // The entry under /proc is a symbolic link to the open file, so linkat() must follow it, and
    // the descriptor has to stay open until the name is made.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(file.get());
    const QString used = placeUnderFreeName(folder, name, [&](const QByteArray& path) {
      return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW) ==
                     0
                 ? 0
                 : errno;
    });
    syncFolder(folderPath);
    return used;
  }
  // errno is still that of the open above. These three values mean that unnamed files are not
  // available here; others, such as a denied folder, end the saving.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) failWith(errno);
  // A file system without unnamed files: a hidden temporary name, linked
  // to the free one once whole, then dropped.
  QByteArray temporary = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".mavu-XXXXXX")));
  // mkostemp() writes the real name into this buffer, so it can be used for linking only
  // afterwards. The name lies in the target folder because a hard link cannot cross file systems.
  const int named = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (named < 0) failWith(errno);
  const Descriptor file(named);
  // Runs on success and on exceptions alike. After a successful link the file keeps its data under
  // the final name.
  struct Unlink {
    QByteArray path;
    ~Unlink() { ::unlink(path.constData()); }
  } dropTemporary{temporary};
  if (!writeAll(file.get(), bytes)) failWith(errno);
  const QString used = placeUnderFreeName(folder, name, [&](const QByteArray& path) {
    return ::link(temporary.constData(), path.constData()) == 0 ? 0 : errno;
  });
  syncFolder(folderPath);
  return used;
}

QCoro::Task<QString> mavuShareWriteOwnFile(QString folder, QString name, QByteArray bytes) {
  // A worker's exception would arrive without its type: the outcome comes
  // back as a value.
  auto writing = QtConcurrent::run([folder, name, bytes = std::move(bytes)] {
    try {
      return std::pair(true, mavuShareWriteOwnFileNow(folder, name, bytes));
    } catch (const MavuStateError& error) {
      return std::pair(false, error.message());
    }
  });
  // text is the name used when written is true, otherwise the message to throw again on this side.
  const auto [written, text] = co_await std::move(writing);
  if (!written) throw MavuStateError(text);
  co_return text;
}
