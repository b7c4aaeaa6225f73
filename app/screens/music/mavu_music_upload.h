// "Добавить музыку": MP3 files from the computer into the user's music, one
// at a time through the player, several at once into a new playlist. Each
// file's size is checked before it is read, and it is read on a worker at
// most one byte past the limit, so a huge file never fills memory.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class MavuMusicPlayer;

class MavuMusicUpload : public QObject {
  Q_OBJECT
 public:
  static constexpr int kFileLimit = 30;
  static constexpr qint64 kFileBytes = 26'214'400;
  static constexpr qint64 kRunBytes = 157'286'400;

  // Asks for the new playlist's name, starting from `initial`; none cancels.
  using NameDialog = std::function<QCoro::Task<std::optional<QString>>(QString initial)>;

  MavuMusicUpload(MavuMusicPlayer& player, NameDialog askName, QObject* parent = nullptr);

  // The whole run over the chosen files in their order: the message to
  // show, empty when the user stopped it or the player went.
  QCoro::Task<QString> run(QStringList paths);

  // A file's bytes, or none when it is empty or above the limit; throws
  // std::runtime_error when it cannot be read. Runs on a worker.
  static std::optional<QByteArray> readCapped(const QString& path);

 private:
  QPointer<MavuMusicPlayer> _player;
  NameDialog _askName;
};
