/*
 * Holds the state behind a paged catalogue list and its bookmarks, and emits changed() for a
 * screen to read it again. Search, sort, filter and scrolling lead to fetch(): a reset raises the
 * generation and empties the entries, a further page appends to them, and an answer of an older
 * generation is dropped. Bookmarks live apart from the loaded entries, as an ordered id list plus
 * a hash by id. A toggle rewrites the stored list and is undone when the write fails; until
 * start() has had the stored list read, toggles are only queued.
 */
#include "services/catalogue/mavu_catalog_list_state.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSettings>

#include "base/mavu_launch.h"
#include "services/gateway/mavu_json.h"
#include "services/preferences/mavu_preferences.h"

namespace {

class PreferencesSavedStore : public MavuCatalogSavedStore {
 public:
  QStringList read(const QString& key) override {
    return MavuPreferences::value(key).toStringList();
  }
  bool write(const QString& key, const QStringList& texts) override {
    MavuPreferences::setValue(key, texts);
    MavuPreferences::flush();
    // The status is read after the flush, so that an error met while writing out can show in the
    // answer.
    return MavuPreferences::store().status() == QSettings::NoError;
  }
};

// Rethrows the stored exception so that its type can be matched. The pointer must not be null,
// which fetch() tests before calling.
QString failureText(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const MavuCatalogFailure& catalogue) {
    return catalogue.message();
  } catch (...) {
    return QStringLiteral("Не удалось загрузить данные.");
  }
}

}  // namespace

MavuCatalogSavedStore& MavuCatalogSavedStore::preferences() {
  static PreferencesSavedStore store;
  return store;
}

// A null store selects the preferences; any other must outlive this object, which keeps only a
// reference to it.
MavuCatalogListState::MavuCatalogListState(MavuCatalogClient client, bool communities,
                                           MavuCatalogTimings timings, MavuCatalogSavedStore* saved,
                                           QObject* parent)
    : QObject(parent),
      _client(std::move(client)),
      _timings(timings),
      _saved(saved ? *saved : MavuCatalogSavedStore::preferences()),
      _communities(communities) {
  _searchTimer.setSingleShot(true);
  _searchTimer.setInterval(_timings.searchDelay);
  connect(&_searchTimer, &QTimer::timeout, this,
          [this] { mavuLaunch(this, fetch(true), "catalogue search"); });
}

MavuCatalogListState::~MavuCatalogListState() {
  ++_generation;
  _searchTimer.stop();
}

QString MavuCatalogListState::type() const {
  return _communities ? QStringLiteral("groups") : QStringLiteral("pages");
}

QString MavuCatalogListState::title() const {
  return _communities ? QStringLiteral("Сообщества") : QStringLiteral("Страницы");
}

QString MavuCatalogListState::savedKey() const {
  return QStringLiteral("mavu_catalog_saved_") + type();
}

void MavuCatalogListState::start() {
  // The store is read on the next turn, as the load of a slower store would
  // finish; toggles made before then wait for it.
  QTimer::singleShot(0, this, [this] { loadSaved(); });
  mavuLaunch(this, fetch(true), "catalogue first page");
}

QCoro::Task<> MavuCatalogListState::fetch(bool reset) {
  if (reset) {
    // A reset does not wait for a running load. Two requests may overlap, but the older one finds
    // its generation outdated after the await and changes nothing.
    ++_generation;
  } else if (_loading || _loadingMore || !_hasMore) {
    co_return;
  }
  const int generation = _generation;
  const int page = reset ? 0 : _nextPage;
  if (reset) {
    _loading = true;
    _loadError.reset();
    _entries.clear();
    _hasMore = false;
    _nextPage = 0;
  } else {
    _loadingMore = true;
    _loadMoreError.reset();
  }
  Q_EMIT changed();

  MavuCatalogQuery query = {
      {QStringLiteral("type"), type()},
      {QStringLiteral("page"), QString::number(page)},
      {QStringLiteral("limit"), QStringLiteral("18")},
      {QStringLiteral("sort"), _sort},
      {QStringLiteral("verified"), _verifiedOnly ? QStringLiteral("1") : QStringLiteral("0")}};
  const QString search = _searchText.trimmed();
  // A search of blanks sends no q, so it asks for the same list as an empty field.
  if (!search.isEmpty()) query.append({QStringLiteral("q"), search});

  // The object may be destroyed while the request is awaited, so this guard has to be tested
  // before any member is touched. The failure is carried out of the catch block so that both
  // outcomes pass that same test.
  QPointer<MavuCatalogListState> self(this);
  std::exception_ptr failure;
  QJsonObject data;
  try {
    QCoro::Task<QJsonObject> requesting = _client.request(std::move(query));
    data = co_await std::move(requesting);
    // An answer without an items array is treated as a failed request, so it does not pass for an
    // empty list.
    if (!data.value(QLatin1String("items")).isArray()) {
      throw MavuCatalogFailure(QStringLiteral("API не вернул список items."));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || _generation != generation) co_return;
  if (failure) {
    const QString message = failureText(failure);
    if (reset) {
      _loadError = message;
    } else {
      _loadMoreError = message;
      // _nextPage has not moved, so another fetch(false) asks for the same page. onScroll() does
      // nothing while this error is set, so the retry needs a direct call.
      _hasMore = true;
    }
    _loading = false;
    _loadingMore = false;
    Q_EMIT changed();
    co_return;
  }
  const QList<QJsonObject> items = asRecords(data.value(QLatin1String("items")));
  // Ids already held are skipped, also within one page, so an entry that shifts between two pages
  // appears once. Entries with an empty id count as the same one.
  QSet<QString> known;
  for (const MavuCatalogEntry& entry : std::as_const(_entries)) known.insert(entry.id);
  for (const QJsonObject& item : items) {
    MavuCatalogEntry entry = MavuCatalogEntry::read(item);
    if (known.contains(entry.id)) continue;
    known.insert(entry.id);
    _entries.append(std::move(entry));
  }
  _nextPage = page + 1;
  // An empty page ends the paging whatever has_more says, or scrolling could go on asking. Only
  // the JSON value true counts, not 1 or "true".
  _hasMore = data.value(QLatin1String("has_more")) == QJsonValue(true) && !items.isEmpty();
  // Both flags are cleared, because a page load superseded by a reset leaves without clearing its
  // own.
  _loading = false;
  _loadingMore = false;
  _loadMoreError.reset();
  Q_EMIT changed();
}

void MavuCatalogListState::setSearchText(const QString& text) {
  _searchText = text;
  Q_EMIT changed();
  // Starting a running timer begins its interval anew: with 450 ms, changes at 0 and 300 ms give
  // one load at 750 ms.
  _searchTimer.start();
}

void MavuCatalogListState::submitSearch() {
  _searchTimer.stop();
  mavuLaunch(this, fetch(true), "catalogue search");
}

QCoro::Task<> MavuCatalogListState::refresh() {
  _searchTimer.stop();
  QCoro::Task<> loading = fetch(true);
  co_await std::move(loading);
}

void MavuCatalogListState::selectSort(const QString& sort) {
  _sort = sort;
  mavuLaunch(this, fetch(true), "catalogue sort");
}

void MavuCatalogListState::setVerifiedOnly(bool on) {
  _verifiedOnly = on;
  mavuLaunch(this, fetch(true), "catalogue filter");
}

void MavuCatalogListState::setSavedOnly(bool on) {
  _savedOnly = on;
  Q_EMIT changed();
}

void MavuCatalogListState::onScroll(qreal distanceToEnd) {
  if (_loading || _loadingMore || !_hasMore || _loadMoreError) return;
  // A negative distance counts as the end. With the default 350, a distance of 349 loads and 350
  // does not.
  if (std::max<qreal>(distanceToEnd, 0) < _timings.pagingDistance) {
    mavuLaunch(this, fetch(false), "catalogue next page");
  }
}

int MavuCatalogListState::columnsForWidth(int width) {
  if (width >= 1040) return 3;
  if (width >= 660) return 2;
  return 1;
}

// The id list gives the order and the hash the records. Both must change together, or a missing
// record would come out as an empty entry.
QList<MavuCatalogEntry> MavuCatalogListState::savedEntries() const {
  QList<MavuCatalogEntry> out;
  out.reserve(_savedIds.size());
  for (const QString& id : _savedIds) out.append(_savedEntries.value(id));
  return out;
}

QList<MavuCatalogEntry> MavuCatalogListState::visibleItems() const {
  return _savedOnly ? savedEntries() : _entries;
}

void MavuCatalogListState::loadSaved() {
  const QStringList texts = _saved.read(savedKey());
  for (const QString& text : texts) {
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // Texts that are no JSON object, lack an id or repeat one are skipped, and the next write
    // drops them from the store.
    if (!document.isObject()) continue;
    MavuCatalogEntry entry = MavuCatalogEntry::read(document.object());
    if (entry.id.isEmpty() || _savedIds.contains(entry.id)) continue;
    _savedIds.append(entry.id);
    _savedEntries.insert(entry.id, std::move(entry));
  }
  _savedLoaded = true;
  const QList<MavuCatalogEntry> pending = std::exchange(_pendingToggles, {});
  // Queued toggles run in the order they were made, so two for the same entry cancel out.
  for (const MavuCatalogEntry& entry : pending) applyToggle(entry);
  if (!pending.isEmpty()) {
    writeSaved(pending);
  } else {
    Q_EMIT changed();
  }
}

void MavuCatalogListState::toggleSaved(const MavuCatalogEntry& entry) {
  if (!_savedLoaded) {
    _pendingToggles.append(entry);
    return;
  }
  applyToggle(entry);
  writeSaved({entry});
}

// A second call takes back the membership change of the first, which writeSaved() relies on after
// a failed write. An entry removed and added again goes to the end.
void MavuCatalogListState::applyToggle(const MavuCatalogEntry& entry) {
  if (_savedIds.removeOne(entry.id)) {
    _savedEntries.remove(entry.id);
  } else {
    _savedIds.append(entry.id);
    _savedEntries.insert(entry.id, entry);
  }
}

// Each saved entry as the JSON text of its map, in saving order.
QStringList MavuCatalogListState::savedTexts() const {
  QStringList texts;
  for (const MavuCatalogEntry& entry : savedEntries()) {
    texts.append(QString::fromUtf8(QJsonDocument(entry.map).toJson(QJsonDocument::Compact)));
  }
  return texts;
}

void MavuCatalogListState::writeSaved(const QList<MavuCatalogEntry>& toggled) {
  _saveError.reset();
  Q_EMIT changed();
  QStringList texts = savedTexts();
  if (_saved.write(savedKey(), texts)) return;
  // What the screen shows stays what is stored; the store's own copy in
  // memory goes back too.
  for (auto it = toggled.crbegin(); it != toggled.crend(); ++it) applyToggle(*it);
  texts = savedTexts();
  _saved.write(savedKey(), texts);
  _saveError = QStringLiteral("Не удалось сохранить закладку.");
  Q_EMIT changed();
}
