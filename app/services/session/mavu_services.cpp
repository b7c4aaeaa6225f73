#include "services/session/mavu_services.h"

#include <QStandardPaths>

#include "l10n/mavu_language_preferences.h"
#include "services/appearance/mavu_appearance.h"
#include "services/gateway/mavu_api.h"
#include "services/media_cache/mavu_device_storage.h"
#include "services/media_cache/mavu_media_cache.h"
#include "services/session/mavu_account_storage.h"

MavuServices::MavuServices(MavuApiOptions options,
                           std::vector<std::unique_ptr<MavuSecureStore>> stores)
    : _stores(std::move(stores)), _api(std::make_unique<MavuApi>(std::move(options))) {}

// Closes the client's connections before the stores it points at go.
MavuServices::~MavuServices() {
  _mediaCache.reset();
  _areaObjects.clear();
  _api->dispose();
  _api.reset();
  // A store may wrap an earlier one: the later ones go first.
  while (!_stores.empty()) _stores.pop_back();
}

std::shared_ptr<MavuServices> MavuServices::make(
    MavuApiOptions options, std::vector<std::unique_ptr<MavuSecureStore>> stores) {
  return std::make_shared<MavuServices>(std::move(options), std::move(stores));
}

MavuAppearance& MavuServices::appearance() const { return MavuAppearance::instance(); }

MavuLanguagePreferences& MavuServices::languages() const {
  return MavuLanguagePreferences::instance();
}

MavuMediaCache& MavuServices::mediaCache() {
  if (!_mediaCache) {
    MavuApi* api = _api.get();
    MavuMediaCache::Options options;
    options.supportFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    options.cacheFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // Folders follow the account, never the session token.
    options.accountName = [api]() { return MavuAccountStorage::accountName(*api); };
    // Free space as the program sees it (none in the suites and without a program).
    options.deviceSpace = MavuDeviceStorage::query();
    _mediaCache = std::make_unique<MavuMediaCache>(std::move(options));
  }
  return *_mediaCache;
}
