/*
 * Finds the speech model's folder, unpacking the user's archive first if the model is not there
 * yet. directory() moves the blocking prepare() onto a worker and brings its exception back with
 * its type intact. prepare() takes a mutex, then a lock file, unpacks into a temporary folder
 * beside the target, checks the marker file and renames the model folder into place. The target
 * therefore appears in one step, which is what lets the marker stand for a complete model.
 */
#include "services/assistant/mavu_vosk_model.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLockFile>
#include <QtCore/QMutex>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <QCoro/QCoroFuture>

#include <archive.h>
#include <archive_entry.h>

#include <exception>
#include <memory>

#include "services/tour/mavu_vosk_recogniser.h"

const QString MavuVoskModel::kMissingText =
    QStringLiteral("Нет модели распознавания речи: вызов по имени недоступен.");
// The folder expected at the archive's root; prepare() renames it to the target, so the archive's
// own folder name does not survive.
const QString MavuVoskModel::kTopFolder = QStringLiteral("vosk-model-small-ru-0.22");

MavuSpeechModelMissing::MavuSpeechModelMissing()
    : std::runtime_error(MavuVoskModel::kMissingText.toStdString()) {}

namespace {

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct DiskFree {
  void operator()(archive* a) const { archive_write_free(a); }
};

[[noreturn]] void refuse(const QString& why) {
  throw std::runtime_error(("The speech model cannot be unpacked: " + why).toStdString());
}

// A name inside the archive that stays inside the folder it is unpacked to.
bool safeName(const QString& name) {
  if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
    return false;
  // Whole parts are compared, with both slashes as separators: "a/../b" and "a\..\b" are refused,
  // "a..b" passes.
  const QStringList parts = name.split(QRegularExpression(QStringLiteral("[/\\\\]")));
  return !parts.contains(QStringLiteral(".."));
}

// Unpacks regular files and folders into `into` (a real path without links).
void unpack(const QString& archivePath, const QString& into, qint64 cap) {
  std::unique_ptr<archive, ArchiveFree> in(archive_read_new());
  archive_read_support_format_zip(in.get());
  archive_read_support_filter_none(in.get());
  std::unique_ptr<archive, DiskFree> out(archive_write_disk_new());
  // The archive's own names are checked for ".." and absolute paths below
  // (they gain the unpacking folder in front, so the disk writer sees an
  // absolute path); the writer refuses ".." and links on the way as well.
  archive_write_disk_set_options(out.get(),
                                 ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  if (archive_read_open_filename(in.get(), QFile::encodeName(archivePath).constData(), 64 * 1024) !=
      ARCHIVE_OK)
    refuse(QString::fromLocal8Bit(archive_error_string(in.get())));
  // Counts the bytes of the whole archive, not of one entry, so many small files cannot add up
  // past the cap.
  qint64 written = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(in.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) refuse(QString::fromLocal8Bit(archive_error_string(in.get())));
    const char* rawName = archive_entry_pathname(entry);
    const QString name = rawName ? QString::fromUtf8(rawName) : QString();
    const mode_t type = archive_entry_filetype(entry);
    if (!safeName(name)) refuse(QStringLiteral("the name %1 leaves its folder").arg(name));
    if ((type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry) ||
        archive_entry_symlink(entry))
      refuse(QStringLiteral("%1 is not a plain file").arg(name));
    // Stops early on a declared size: with a cap of 100 and 60 written, an entry declaring 50 is
    // refused before its file is created.
    if (type == AE_IFREG && archive_entry_size_is_set(entry) &&
        written + archive_entry_size(entry) > cap)
      refuse(QStringLiteral("it is larger than %1 bytes").arg(cap));
    archive_entry_set_pathname_utf8(entry, (into + QLatin1Char('/') + name).toUtf8().constData());
    // The archive's own modes are replaced by plain ones, so unpacked files are not executable
    // whatever it asked for.
    archive_entry_set_perm(entry, type == AE_IFDIR ? 0755 : 0644);
    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN)
      refuse(QString::fromLocal8Bit(archive_error_string(out.get())));
    if (type == AE_IFREG) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        const int read = archive_read_data_block(in.get(), &block, &size, &offset);
        if (read == ARCHIVE_EOF) break;
        if (read < ARCHIVE_WARN) refuse(QString::fromLocal8Bit(archive_error_string(in.get())));
        // What is written counts, whatever the header said.
        written += qint64(size);
        // Checked before the write, so the block that crosses the cap does not reach the disk.
        if (written > cap) refuse(QStringLiteral("it is larger than %1 bytes").arg(cap));
        if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN)
          refuse(QString::fromLocal8Bit(archive_error_string(out.get())));
      }
    }
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN)
      refuse(QString::fromLocal8Bit(archive_error_string(out.get())));
  }
  // Closed by hand because the deleter drops the result; here even a warning refuses the archive.
  if (archive_write_close(out.get()) != ARCHIVE_OK)
    refuse(QString::fromLocal8Bit(archive_error_string(out.get())));
}

}  // namespace

MavuVoskModel::Places MavuVoskModel::defaultPlaces() {
  return {QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), defaultArchive(),
          kSizeCap};
}

QString MavuVoskModel::defaultArchive() {
  return QDir(QCoreApplication::applicationDirPath())
      .filePath(QStringLiteral("data/assets/mavu_speech/vosk_ru.zip"));
}

QCoro::Task<QString> MavuVoskModel::directory(Places places) {
  // Unpacking takes seconds: a worker of its own, never the UI thread.
  // The failure crosses over as it is (QtConcurrent would wrap it).
  struct Outcome {
    QString folder;
    std::exception_ptr failure;
  };
  QFuture<Outcome> preparing = QtConcurrent::run([places] {
    Outcome outcome;
    try {
      outcome.folder = prepare(places);
    } catch (...) {
      outcome.failure = std::current_exception();
    }
    return outcome;
  });
  const Outcome outcome = co_await std::move(preparing);
  // The original type matters to the caller: MavuWakeListener::apply() treats
  // MavuSpeechModelMissing differently from other failures, which it retries.
  if (outcome.failure) std::rethrow_exception(outcome.failure);
  co_return outcome.folder;
}

QString MavuVoskModel::prepare(const Places& places) {
  static QMutex oneAtATime;
  QMutexLocker inProcess(&oneAtATime);
  const QDir support(places.support);
  const QString target = support.filePath(QLatin1String(kMavuVoskRussianModel));
  const auto unpacked = [&target] {
    return QFileInfo(QDir(target).filePath(QStringLiteral("conf/model.conf"))).isFile();
  };
  // Checked before the archive, so an unpacked model keeps working after the archive is removed.
  if (unpacked()) return QDir(target).absolutePath() + QLatin1Char('/');
  if (!QFileInfo(places.archive).isFile()) throw MavuSpeechModelMissing();
  if (!support.mkpath(QStringLiteral(".")))
    throw std::runtime_error("The application-support folder cannot be created");
  // Another copy of the program may unpack into the same folder.
  QLockFile betweenProcesses(support.filePath(QStringLiteral("vosk_unpack.lock")));
  // By default QLockFile takes a lock older than 30 seconds for stale; zero turns the age test
  // off, so a slow unpack keeps its lock.
  betweenProcesses.setStaleLockTime(0);
  // Waits as long as another process holds the lock; false means the lock file itself could not be
  // had.
  if (!betweenProcesses.lock()) throw std::runtime_error("The speech model is locked");
  // Asked again under the lock, since another process may have finished while this one waited.
  if (!unpacked()) {
    // A model folder without its marker would make every later rename fail;
    // earlier unpacks that never finished are only leftovers.
    QDir(target).removeRecursively();
    const QStringList stale =
        support.entryList({QStringLiteral("vosk_unpack_*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : stale) QDir(support.filePath(name)).removeRecursively();
    // Inside the support folder so that the rename below stays on one file system. Its destructor
    // removes what is left, also when unpack() throws; the name matches the pattern swept above,
    // which covers a process that was killed.
    QTemporaryDir temporary(support.filePath(QStringLiteral("vosk_unpack_XXXXXX")));
    if (!temporary.isValid()) throw std::runtime_error("The unpacking folder cannot be created");
    // The writer's link check covers the whole path, so a link above the support folder would make
    // it refuse; the canonical path has none.
    const QString into = QFileInfo(temporary.path()).canonicalFilePath();
    unpack(places.archive, into, places.sizeCap);
    const QString top = QDir(into).filePath(kTopFolder);
    if (!QFileInfo(QDir(top).filePath(QStringLiteral("conf/model.conf"))).isFile())
      refuse(QStringLiteral("it holds no %1/conf/model.conf").arg(kTopFolder));
    // Used as it is when somebody finished meanwhile.
    if (!unpacked() && !QDir().rename(top, target))
      throw std::runtime_error("The unpacked speech model cannot be moved into place");
  }
  return QDir(target).absolutePath() + QLatin1Char('/');
}
