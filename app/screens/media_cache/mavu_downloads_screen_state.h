// What the "Загрузки" page shows and does, without widgets: the saved files
// and running downloads of the signed-in account, filter, search, sort,
// selection, and every change through the media cache. The page supplies the
// dialogs, notices and the pages it opens through MavuDownloadsHost.
#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "services/media_cache/mavu_media_cache.h"

enum class MavuDownloadsSort { newest, oldest, size, title };

// How a saved track asked to play ended.
enum class MavuMusicStart { started, notFound, failed };

struct MavuDownloadsHost {
  // A confirmation with "Отмена" and `action`, which carries the icon named
  // `actionIcon` when one is named; true for the action.
  std::function<QCoro::Task<bool>(QString title, QString text, QString action, QString actionIcon)>
      confirm;
  // A snack bar for 4 s.
  std::function<void(QString text)> notice;
  // Pages opened over the list; each completes when its page has closed.
  std::function<QCoro::Task<void>(MavuCachedDownload download)> openMedia;
  std::function<QCoro::Task<void>(qint64 titleId, QString title)> openMovie;
  std::function<QCoro::Task<void>()> openSettings;
  // Plays the offline track with this id (the player reloads its offline
  // list when it does not know it).
  std::function<QCoro::Task<MavuMusicStart>(QString trackId)> playMusic;
  // Leaves the page.
  std::function<void()> close;
};

class MavuDownloadsScreenState : public QObject {
  Q_OBJECT

 public:
  MavuDownloadsScreenState(MavuMediaCache& cache, MavuDownloadsHost host,
                           QObject* parent = nullptr);
  ~MavuDownloadsScreenState() override;

  // The page is gone: later answers change nothing.
  void stop();

  const QList<MavuCachedDownload>& downloads() const { return _downloads; }
  const std::optional<MavuCacheStorage>& storage() const { return _storage; }
  const QSet<QString>& selection() const { return _selection; }
  bool selecting() const { return _selecting; }
  bool loading() const { return _loading; }
  bool busy() const { return _busy; }
  std::optional<MavuCacheCategory> filter() const { return _filter; }
  MavuDownloadsSort sort() const { return _sort; }
  const QString& search() const { return _search; }

  void setSearch(const QString& text);
  void setFilter(std::optional<MavuCacheCategory> category);
  void setSort(MavuDownloadsSort sort);

  // Saved files after filter, search and sort; running downloads after filter
  // and search, in the order they started.
  QList<MavuCachedDownload> visibleDownloads() const;
  QList<MavuDownloadProgress> visibleActive() const;
  // Saved files of a kind (all for none), whatever the search.
  int count(std::optional<MavuCacheCategory> category) const;
  bool allVisibleSelected() const { return allSelected(visibleDownloads()); }
  // Whether every one of `shown` (visible files) is selected; none is not.
  bool allSelected(const QList<MavuCachedDownload>& shown) const;

  QCoro::Task<void> refresh(bool silent = false);
  QCoro::Task<void> open(MavuCachedDownload download);
  QCoro::Task<void> remove(MavuCachedDownload download);
  QCoro::Task<void> cancelDownload(MavuDownloadProgress download);
  QCoro::Task<void> clearAll();
  QCoro::Task<void> deleteSelected();
  QCoro::Task<void> openSettings();
  void toggleSelection(const QString& mediaId);
  void toggleVisibleSelection();
  void startSelection();
  void exitSelection();

  // "Сегодня" for today by the local clock, else dd.MM.yyyy.
  static QString dateText(const QDateTime& time, const QDateTime& now);
  static bool isOpenable(const MavuCachedDownload& download) { return !download.isLegacy(); }

 Q_SIGNALS:
  void changed();

 private:
  void cacheChanged();
  bool visible(const QString& kind, const QString& text, const QString& query) const;
  QString query() const { return _search.trimmed().toLower(); }
  void dropMissingFromSelection();

  MavuMediaCache& _cache;
  MavuDownloadsHost _host;
  QList<MavuCachedDownload> _downloads;
  // Each saved file's searched text, lower-cased once per listing.
  QStringList _searchTexts;
  QSet<QString> _activeIds;
  QSet<QString> _selection;
  std::optional<MavuCacheStorage> _storage;
  std::optional<MavuCacheCategory> _filter;
  MavuDownloadsSort _sort = MavuDownloadsSort::newest;
  QString _search;
  quint64 _generation = 0;
  bool _selecting = false;
  bool _loading = true;
  bool _busy = false;
  bool _shown = true;
};
