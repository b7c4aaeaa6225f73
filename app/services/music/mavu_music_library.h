#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "services/gateway/mavu_json.h"
#include "services/music/mavu_smart_scores.h"

class MavuApi;
class MavuMusicFileWriter;
class MavuOnceLoad;

// The catalogue as one shared list: listeners compare it by identity to learn
// whether it is a new one.
using MavuTrackList = std::shared_ptr<const QList<QJsonObject>>;

struct MavuMusicLibraryOptions {
  // The `mavu_music` folder; empty: the one under the application-support folder.
  QString folder;
  // The service's production host, for which older library files are read.
  QString productionHost;
};

// The user's personal music state on this computer: favourites, recent plays,
// finished and skipped counts, playlists (with the built-in "Моя музыка"),
// automatic-cache marks and a copy of the server's catalogue. One JSON file
// per account; every change applies at once in memory, is saved, and the
// ones the server keeps are sent through a queue of actions that survives
// restarts. Changes asked for before the load has ended are applied after
// it, in the order asked; operations with a result refuse until then.
class MavuMusicLibrary : public QObject {
  Q_OBJECT
 public:
  static const QString kMyMusic;
  static constexpr int kRecentLimit = 30;
  static constexpr int kCountLimit = 600;
  static constexpr int kCountMax = 50;
  static constexpr int kAutoCachedLimit = 400;
  static constexpr int kPendingLimit = 300;
  static constexpr int kPlaylistLimit = 50;
  static constexpr int kPlaylistNameLimit = 45;
  static constexpr int kMetadataLimit = 160;

  explicit MavuMusicLibrary(MavuApi& api, MavuMusicLibraryOptions options = {},
                            QObject* parent = nullptr);
  // Waits (bounded) for the writes already asked for.
  ~MavuMusicLibrary() override;

  QCoro::Task<> load();
  bool loaded() const { return _loaded; }

  bool isFavorite(const QString& id) const { return _favoriteSet.contains(id); }
  bool wasCompleted(const QString& id) const { return _finished.value(id) > 0; }
  bool wasAutoCached(const QString& id) const { return _autoCachedSet.contains(id); }
  bool containsTrack(const QString& name, const QString& id) const;
  bool isSaved(const QString& id) const;
  QSet<QString> savedTrackIds() const;
  static QSet<QString> savedTrackIdsFromPlaylists(const QJsonValue& playlists);
  static bool belongsToMyMusic(const QJsonObject& track, const QSet<QString>& savedIds);

  const QStringList& favorites() const { return _favorites; }
  const QStringList& recent() const { return _recent; }
  int finishedCount(const QString& id) const { return _finished.value(id); }
  int skippedCount(const QString& id) const { return _skipped.value(id); }
  const QList<QPair<QString, QStringList>>& playlists() const { return _playlists; }
  const QStringList& autoCached() const { return _autoCached; }
  const std::optional<QString>& autoCacheScope() const { return _autoCacheScope; }
  const QList<MavuOrderedObject>& pending() const { return _pending; }
  bool serverMigrated() const { return _serverMigrated; }
  const MavuTrackList& tracks() const { return _tracks; }
  bool hasCatalog() const { return _hasCatalog; }
  const std::optional<QString>& syncError() const { return _syncError; }
  // The file the library is kept in; empty while it lives in memory only.
  const QString& libraryFile() const { return _file; }

  // Memoised by the identity of the list until the next save or catalogue.
  const MavuSmartScores& smartScores(const MavuTrackList& tracks);

  void markPlayed(const QString& id);
  void recordListening(const QString& id, bool completed);
  void toggleFavorite(const QString& id);
  void setPlaylistTrack(const QString& name, const QString& id, bool enabled);
  void togglePlaylistTrack(const QString& name, const QString& id);
  bool toggleSaved(const QString& id);
  bool createPlaylist(const QString& name);
  bool renamePlaylist(const QString& oldName, const QString& newName);
  void deletePlaylist(const QString& name);
  void markAutoCached(const QString& id);
  QCoro::Task<bool> updateMetadata(QString id, QString title, QString artist, QString album);
  void cacheCatalog(QList<QJsonObject> tracks);
  QCoro::Task<> synchronize();
  void dispose();

  // Waits up to `ms` for the file writes asked for so far (quit, tests).
  bool waitForWrites(int ms);
  // The `mavu_music` folder the library's files are in.
  QString folder() const;

 Q_SIGNALS:
  void changed();
  // A save of the library file has landed (or failed) on disk.
  void saveWritten(quint64 number, bool ok);
  void syncEnded();

 private:
  QCoro::Task<> runLoad();
  QCoro::Task<> runSync();
  // Adds what a library file holds to what is already there.
  void readFile(const MavuOrderedObject& file);
  // Runs a change now when loaded, else after the load.
  void change(std::function<void()> apply);
  void save();
  void notify();
  void queue(MavuOrderedObject action);
  void adoptServer(const QJsonObject& data);
  QCoro::Task<QJsonObject> readServerLibrary();
  qsizetype playlistIndex(const QString& name) const;
  qsizetype builtInIndex() const;
  void setPlaylistTrackNow(const QString& name, const QString& id, bool enabled);
  bool createPlaylistNow(const QString& name);
  // The file's text, made later (on the writer's worker) from a copy of the
  // state as it is now: Qt's containers share their data until changed.
  std::function<QByteArray()> encoder() const;

  MavuApi& _api;
  MavuMusicLibraryOptions _options;
  QStringList _favorites;
  QSet<QString> _favoriteSet;
  QStringList _recent;
  QStringList _finishedOrder;
  QHash<QString, int> _finished;
  QStringList _skippedOrder;
  QHash<QString, int> _skipped;
  QList<QPair<QString, QStringList>> _playlists;
  QStringList _autoCached;
  QSet<QString> _autoCachedSet;
  std::optional<QString> _autoCacheScope;
  QList<MavuOrderedObject> _pending;
  bool _serverMigrated = false;
  MavuTrackList _tracks = std::make_shared<const QList<QJsonObject>>();
  bool _hasCatalog = false;
  std::optional<QString> _syncError;

  QString _file;
  // Files of older names read into the account's file: removed once the
  // save numbered `_movedAfterSave` has landed.
  QStringList _movedFiles;
  quint64 _movedAfterSave = 0;
  bool _loaded = false;
  bool _disposed = false;
  QList<std::function<void()>> _deferred;
  MavuOnceLoad* _load = nullptr;
  bool _syncRunning = false;
  MavuTrackList _memoList;
  std::optional<MavuSmartScores> _memo;
  MavuMusicFileWriter* _writer = nullptr;
  MavuMusicFileWriter* _catalogWriter = nullptr;
};
