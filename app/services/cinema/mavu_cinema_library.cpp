/*
 * Hands out the cinema stores and the page cache that belong to whoever is signed in at the moment
 * of the call. The user id is asked for anew on each call, so a change of user needs no reset
 * here. History and saved list share one lookup by key, while a single page cache is held and
 * replaced when another user asks.
 */
#include "services/cinema/mavu_cinema_library.h"

#include "services/gateway/mavu_api.h"
#include "services/session/mavu_services.h"
#include "services/session/mavu_session_operations.h"

MavuCinemaLibrary::MavuCinemaLibrary(MavuApi& api, std::shared_ptr<MavuCinemaStorage> storage,
                                     MavuCinemaClock clock)
    : _api(api), _storage(std::move(storage)), _clock(std::move(clock)) {}

MavuCinemaLibrary& MavuCinemaLibrary::of(MavuServices& services) {
  return services.areaObject<MavuCinemaLibrary>(
      [&services]() { return std::make_shared<MavuCinemaLibrary>(services.api()); });
}

std::optional<QString> MavuCinemaLibrary::userId() const {
  return MavuSessionOperations(_api).sessionUserId();
}

template <typename Store>
std::shared_ptr<Store> MavuCinemaLibrary::storeFor(QHash<QString, std::shared_ptr<Store>>& stores) {
  const auto user = userId();
  if (!user) return nullptr;
  const QString key = Store::keyFor(_api.siteName(), *user);
  // The slot is a reference into the hash, so filling it also registers the store. Entries are not
  // removed here.
  auto& slot = stores[key];
  if (!slot) slot = std::make_shared<Store>(key, _storage);
  return slot;
}

std::shared_ptr<MavuCinemaHistory> MavuCinemaLibrary::history() { return storeFor(_histories); }

std::shared_ptr<MavuCinemaList> MavuCinemaLibrary::list() { return storeFor(_lists); }

std::shared_ptr<MavuCinemaPages> MavuCinemaLibrary::pages() {
  const auto user = userId();
  // This cache is not put into _pages, so the last user's cache stays there and is found again if
  // the same user returns.
  if (!user) return std::make_shared<MavuCinemaPages>(std::nullopt, _clock);
  if (!_pages || _pages->userId() != user) _pages = std::make_shared<MavuCinemaPages>(user, _clock);
  return _pages;
}
