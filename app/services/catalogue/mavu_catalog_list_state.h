// The catalogue list of public pages or communities: search, sort, verified
// filter, paged entries and bookmarks kept on this computer.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

#include "services/catalogue/mavu_catalog_client.h"
#include "services/catalogue/mavu_catalog_records.h"

// The timings of the catalogue, shortened by suites.
struct MavuCatalogTimings {
  // Typing starts one load this long after the last change.
  std::chrono::milliseconds searchDelay{450};
  // A further page is asked for when the end of the list is this near.
  int pagingDistance = 350;
};

// Where bookmarks are kept. The product's store is the preferences file; a
// write that does not reach it answers false so the screen can say so.
class MavuCatalogSavedStore {
 public:
  virtual ~MavuCatalogSavedStore() = default;
  virtual QStringList read(const QString& key) = 0;
  virtual bool write(const QString& key, const QStringList& texts) = 0;

  // MavuPreferences, flushed on every write and checked.
  static MavuCatalogSavedStore& preferences();
};

class MavuCatalogListState : public QObject {
  Q_OBJECT

 public:
  MavuCatalogListState(MavuCatalogClient client, bool communities, MavuCatalogTimings timings = {},
                       MavuCatalogSavedStore* saved = nullptr, QObject* parent = nullptr);
  // Raises the generation so that an answer still in flight is dropped.
  ~MavuCatalogListState() override;

  // Loads the bookmarks (on the next turn of the event loop) and the first page.
  void start();

  // Reset: the first page, superseding every earlier load. Else the next page,
  // only while no load runs and more pages exist.
  QCoro::Task<> fetch(bool reset);
  // Every change of the search field: one load after the search delay.
  void setSearchText(const QString& text);
  // The field's search action: at once, without waiting for the delay.
  void submitSearch();
  QCoro::Task<> refresh();
  // "newest" or "popular"; also the selected one reloads.
  void selectSort(const QString& sort);
  void setVerifiedOnly(bool on);
  void setSavedOnly(bool on);
  // Bookmarks or unbookmarks; before the stored bookmarks are read the toggle
  // waits for them, so it never overwrites the stored list.
  void toggleSaved(const MavuCatalogEntry& entry);
  // The distance from the list's position to its end, on every scroll.
  void onScroll(qreal distanceToEnd);

  // 3 columns from 1040 logical pixels, 2 from 660, else 1.
  static int columnsForWidth(int width);

  bool communities() const { return _communities; }
  QString type() const;
  QString title() const;
  QString savedKey() const;
  const QString& searchText() const { return _searchText; }
  const QList<MavuCatalogEntry>& entries() const { return _entries; }
  // The saved entries in saving order while saved only is on, else the loaded ones.
  QList<MavuCatalogEntry> visibleItems() const;
  QList<MavuCatalogEntry> savedEntries() const;
  bool isSaved(const QString& id) const { return _savedIds.contains(id); }
  bool savedLoaded() const { return _savedLoaded; }
  bool loading() const { return _loading; }
  bool loadingMore() const { return _loadingMore; }
  bool hasMore() const { return _hasMore; }
  bool verifiedOnly() const { return _verifiedOnly; }
  bool savedOnly() const { return _savedOnly; }
  const QString& sort() const { return _sort; }
  const std::optional<QString>& loadError() const { return _loadError; }
  const std::optional<QString>& loadMoreError() const { return _loadMoreError; }
  // A bookmark that could not be stored (the toggle is undone).
  const std::optional<QString>& saveError() const { return _saveError; }
  bool searchPending() const { return _searchTimer.isActive(); }
  int generation() const { return _generation; }
  int nextPage() const { return _nextPage; }
  const MavuCatalogClient& client() const { return _client; }

 Q_SIGNALS:
  void changed();

 private:
  void loadSaved();
  void applyToggle(const MavuCatalogEntry& entry);
  void writeSaved(const QList<MavuCatalogEntry>& toggled);
  QStringList savedTexts() const;

  MavuCatalogClient _client;
  MavuCatalogTimings _timings;
  MavuCatalogSavedStore& _saved;
  bool _communities;
  QString _searchText;
  QList<MavuCatalogEntry> _entries;
  QTimer _searchTimer;
  bool _loading = true;
  bool _loadingMore = false;
  bool _hasMore = false;
  bool _verifiedOnly = false;
  bool _savedOnly = false;
  QStringList _savedIds;
  QHash<QString, MavuCatalogEntry> _savedEntries;
  bool _savedLoaded = false;
  QList<MavuCatalogEntry> _pendingToggles;
  QString _sort = QStringLiteral("newest");
  std::optional<QString> _loadError;
  std::optional<QString> _loadMoreError;
  std::optional<QString> _saveError;
  int _generation = 0;
  int _nextPage = 0;
};
