/*
 * Maps store names to the classes that drive them and keeps the result of a reading's checks. A
 * caller picks a name from names(), gets its store from make(), and the store's reader passes its
 * findings through one Kill9Check, whose reading() joins the generation with the first fault.
 */
#include "kill9_store.h"

#include "kill9_chat_stores.h"
#include "kill9_media_index_store.h"
#include "kill9_music_stores.h"
#include "kill9_preferences_store.h"

QCoro::Task<void> Kill9Store::prepare() { co_return; }

// A name added here needs its branch in make(), or the writer program refuses it.
QStringList Kill9Store::names() {
  return {QStringLiteral("chat_list"),     QStringLiteral("history"),
          QStringLiteral("outgoing"),      QStringLiteral("direct_inbox"),
          QStringLiteral("music_library"), QStringLiteral("music_catalogue"),
          QStringLiteral("media_index"),   QStringLiteral("preferences")};
}

std::unique_ptr<Kill9Store> Kill9Store::make(const QString& name, Kill9Environment& environment) {
  if (name == QLatin1String("chat_list")) return std::make_unique<Kill9ChatListStore>(environment);
  if (name == QLatin1String("history")) return std::make_unique<Kill9HistoryStore>(environment);
  if (name == QLatin1String("outgoing")) return std::make_unique<Kill9OutgoingStore>(environment);
  if (name == QLatin1String("direct_inbox")) {
    return std::make_unique<Kill9DirectInboxStore>(environment);
  }
  if (name == QLatin1String("music_library")) {
    return std::make_unique<Kill9MusicLibraryStore>(environment);
  }
  if (name == QLatin1String("music_catalogue")) {
    return std::make_unique<Kill9MusicCatalogueStore>(environment);
  }
  if (name == QLatin1String("media_index")) {
    return std::make_unique<Kill9MediaIndexStore>(environment);
  }
  if (name == QLatin1String("preferences")) {
    return std::make_unique<Kill9PreferencesStore>(environment);
  }
  return nullptr;
}

// Later faults are often results of the first, so they don't replace it. The return value still
// tells about this check alone, which lets a reader stop early.
bool Kill9Check::expect(bool ok, const QString& what) {
  if (!ok && _damage.isEmpty()) _damage = what;
  return ok;
}

Kill9Reading Kill9Check::reading(std::optional<int> generation) const {
  return Kill9Reading{generation, _damage};
}
