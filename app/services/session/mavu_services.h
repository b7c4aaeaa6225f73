// The services of one running application, made by the root and passed down
// to screens and state objects: the gateway client with the secure stores it
// writes the session to, and the process-wide design and language state.
// Shared ownership: a sign-in or sign-out that is still running when the root
// goes keeps the client and its stores until it has finished.
#pragma once

#include <map>
#include <memory>
#include <typeindex>
#include <vector>

#include "services/gateway/mavu_secure_store.h"

class MavuApi;
struct MavuApiOptions;
class MavuAppearance;
class MavuMediaCache;
class MavuLanguagePreferences;

class MavuServices {
 public:
  // `stores` keeps the secure stores `options.secureStore` points at alive;
  // the client goes before them, and a store before those listed ahead of it
  // (which it may wrap).
  explicit MavuServices(MavuApiOptions options,
                        std::vector<std::unique_ptr<MavuSecureStore>> stores = {});
  ~MavuServices();
  MavuServices(const MavuServices&) = delete;
  MavuServices& operator=(const MavuServices&) = delete;

  static std::shared_ptr<MavuServices> make(
      MavuApiOptions options, std::vector<std::unique_ptr<MavuSecureStore>> stores = {});

  MavuApi& api() const { return *_api; }
  MavuAppearance& appearance() const;
  MavuLanguagePreferences& languages() const;
  // The offline media cache of the signed-in account, made on first use.
  MavuMediaCache& mediaCache();

  // An object of a feature area that lives as long as the client (registries
  // of per-user stores and caches), made by `make` on first use.
  template <typename T, typename Make>
  T& areaObject(Make make) {
    std::shared_ptr<void>& slot = _areaObjects[std::type_index(typeid(T))];
    if (!slot) slot = make();
    return *std::static_pointer_cast<T>(slot);
  }

 private:
  std::vector<std::unique_ptr<MavuSecureStore>> _stores;
  std::unique_ptr<MavuApi> _api;
  std::unique_ptr<MavuMediaCache> _mediaCache;
  // Declared after the client: they go before it.
  std::map<std::type_index, std::shared_ptr<void>> _areaObjects;
};
