// The cinema objects that live as long as the client: per user and server
// the watching history and the saved list (one live store per key, so a user
// who signs in again gets the store that others may still hold), and the
// first-page cache of the signed-in user. Held by the services context.
#pragma once

#include <QHash>
#include <QString>

#include <memory>

#include "services/cinema/mavu_cinema_history.h"
#include "services/cinema/mavu_cinema_list.h"
#include "services/cinema/mavu_cinema_pages.h"

class MavuApi;
class MavuServices;

class MavuCinemaLibrary {
 public:
  explicit MavuCinemaLibrary(
      MavuApi& api, std::shared_ptr<MavuCinemaStorage> storage = MavuCinemaStorage::preferences(),
      MavuCinemaClock clock = std::chrono::steady_clock::now);

  // The context's library, made on first use.
  static MavuCinemaLibrary& of(MavuServices& services);

  // The signed-in user's stores; none when signed out.
  std::shared_ptr<MavuCinemaHistory> history();
  std::shared_ptr<MavuCinemaList> list();
  // The signed-in user's cache; signed out, a new private one on each call.
  std::shared_ptr<MavuCinemaPages> pages();

  const MavuCinemaClock& clock() const { return _clock; }

 private:
  std::optional<QString> userId() const;
  // The one live store of the signed-in user's key.
  template <typename Store>
  std::shared_ptr<Store> storeFor(QHash<QString, std::shared_ptr<Store>>& stores);

  MavuApi& _api;
  std::shared_ptr<MavuCinemaStorage> _storage;
  MavuCinemaClock _clock;
  QHash<QString, std::shared_ptr<MavuCinemaHistory>> _histories;
  QHash<QString, std::shared_ptr<MavuCinemaList>> _lists;
  std::shared_ptr<MavuCinemaPages> _pages;
};
