/*
 * Uploads chosen MP3 files one after another and turns every ending into one message for the user.
 * The limits on the count and the playlist name are checked before anything is sent; then each
 * file is read on a worker, counted and uploaded, and the playlist is made last from the collected
 * ids. After each wait the run checks that both this object and the player still exist, since
 * either may go while it is suspended. Its own refusals travel as exceptions to the handlers at
 * the end, which report them along with the number of tracks already uploaded.
 */
#include "screens/music/mavu_music_upload.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <QCoro/QCoroFuture>

#include <stdexcept>

#include "services/gateway/mavu_api_exception.h"
#include "services/music/mavu_music_library.h"
#include "services/music/mavu_music_player.h"

namespace {

// A failure of the run's own rules: its text is the reason shown.
class UploadRefusal : public std::runtime_error {
 public:
  // The base is initialised first, so `reason` is converted for it before being moved into the
  // member.
  explicit UploadRefusal(QString reason)
      : std::runtime_error(reason.toStdString()), _reason(std::move(reason)) {}
  const QString& reason() const { return _reason; }

 private:
  QString _reason;
};

// Ignores case, so "rock" is taken when "Rock" exists.
bool nameTaken(const MavuMusicLibrary& library, const QString& name) {
  for (const auto& playlist : library.playlists()) {
    if (playlist.first.compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

// A failed run's message: what was uploaded before it stays.
QString failedAfter(int uploaded, const QString& reason) {
  if (uploaded == 0) return reason;
  return QStringLiteral("Загружено %1. Остальные треки не добавлены. ").arg(uploaded) + reason;
}

}  // namespace

MavuMusicUpload::MavuMusicUpload(MavuMusicPlayer& player, NameDialog askName, QObject* parent)
    : QObject(parent), _player(&player), _askName(std::move(askName)) {}

// None means a size refusal and an exception a failed read, which lets run show a different reason
// for each. It uses no members, so a read under way does not depend on the upload object.
std::optional<QByteArray> MavuMusicUpload::readCapped(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile()) throw std::runtime_error("not a readable file");
  // A file of exactly kFileBytes still passes.
  if (info.size() == 0 || info.size() > kFileBytes) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot open the file");
  // One byte past the limit tells a file that grew since its size was read.
  QByteArray bytes = file.read(kFileBytes + 1);
  if (file.error() != QFileDevice::NoError) throw std::runtime_error("cannot read the file");
  // Judges the bytes really read, since the file may have been emptied or have grown after the
  // first check.
  if (bytes.isEmpty() || bytes.size() > kFileBytes) return std::nullopt;
  return bytes;
}

QCoro::Task<QString> MavuMusicUpload::run(QStringList paths) {
  // The coroutine can outlive the object, so after a wait `self` must be tested before any member
  // is read.
  QPointer<MavuMusicUpload> self(this);
  if (!_player || _player->uploading() || paths.isEmpty()) co_return QString();
  std::optional<QString> playlist;
  QStringList ids;
  int skipped = 0;
  qint64 total = 0;
  try {
    if (paths.size() > kFileLimit) {
      throw UploadRefusal(QStringLiteral("В одном плейлисте можно выбрать до 30 треков"));
    }
    if (paths.size() > 1) {
      auto asking = _askName(QStringLiteral("Мой плейлист"));
      const std::optional<QString> answer = co_await std::move(asking);
      // A cancelled dialog ends the run silently, before any file has been read.
      if (!self || !_player || !answer) co_return QString();
      const QString name = answer->trimmed();
      // Checked before the first upload, so a bad name costs no traffic and leaves no tracks
      // behind.
      if (name.isEmpty() || name.size() > MavuMusicLibrary::kPlaylistNameLimit ||
          _player->library().playlists().size() >= MavuMusicLibrary::kPlaylistLimit ||
          nameTaken(_player->library(), name)) {
        throw UploadRefusal(QStringLiteral("Введите новое название плейлиста"));
      }
      playlist = name;
    }
    for (const QString& path : std::as_const(paths)) {
      auto reading = QtConcurrent::run(&MavuMusicUpload::readCapped, path);
      const std::optional<QByteArray> bytes = co_await std::move(reading);
      if (!self || !_player) co_return QString();
      if (!bytes) throw UploadRefusal(QStringLiteral("Каждый MP3 должен быть до 25 МБ"));
      // Added before sending, so the file that crosses the limit is never uploaded, while earlier
      // ones stay. Six files of 26,214,400 bytes reach 157,286,400 exactly and pass; one more byte
      // is refused. Duplicates count too, as their bytes are added before the server recognises
      // them.
      total += bytes->size();
      if (total > kRunBytes) {
        throw UploadRefusal(QStringLiteral("Размер плейлиста не должен превышать 150 МБ"));
      }
      std::optional<QString> id;
      try {
        auto sending = _player->uploadMp3(*bytes, QFileInfo(path).fileName());
        id = co_await std::move(sending);
      } catch (const MavuApiException& error) {
        // A duplicate is only skipped; any other server error goes on to the outer handlers and
        // ends the run.
        if (error.errorCode().value_or(QString()) != QLatin1String("MAVU_MUSIC_DUPLICATE")) throw;
        if (!self || !_player) co_return QString();
        ++skipped;
        continue;
      }
      if (!self || !_player) co_return QString();
      if (!id) throw MavuApiException(QStringLiteral("Сервер не подтвердил загрузку трека"));
      ids.append(*id);
    }
    // Every other failure has left the loop by now, so no ids means that all the files were
    // duplicates.
    if (ids.isEmpty()) {
      co_return skipped == 1 ? QStringLiteral("Эта аудиозапись уже есть в MAVU")
                             : QStringLiteral("Все выбранные записи уже есть в MAVU");
    }
    if (!playlist) co_return QStringLiteral("Трек добавлен в вашу музыку");
    MavuMusicLibrary& library = _player->library();
    // Created only after the uploads, so a run that fails midway leaves no empty playlist.
    if (!library.createPlaylist(*playlist)) {
      throw UploadRefusal(QStringLiteral("Не удалось создать плейлист"));
    }
    for (const QString& id : std::as_const(ids)) {
      library.setPlaylistTrack(*playlist, id, !library.containsTrack(*playlist, id));
    }
    QString message = QStringLiteral("В «%1» добавлено %2. ").arg(*playlist).arg(ids.size());
    if (skipped > 0) message += QStringLiteral("Копий пропущено %1.").arg(skipped);
    // The first sentence ends in a space for the optional second one; trimming drops it when
    // nothing was skipped.
    co_return message.trimmed();
  } catch (const UploadRefusal& refusal) {
    // UploadRefusal is also a std::exception, so its handler must come before the general one to
    // keep its own reason. The handlers read only the coroutine's locals, which remain valid even
    // if the object went during the wait.
    co_return failedAfter(int(ids.size()), refusal.reason());
  } catch (const MavuApiException& error) {
    co_return failedAfter(int(ids.size()), error.message());
  } catch (const std::exception&) {
    co_return failedAfter(int(ids.size()),
                          QStringLiteral("Проверьте подключение и попробуйте ещё раз."));
  }
}
