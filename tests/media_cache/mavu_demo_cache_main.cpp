// Fills the demo account's offline cache before scripts/run starts the program:
//   mavu_demo_cache --base-url https://localhost:8443 --ca ca.pem --login demo --password …
// The cache and the account's naming key are the program's own (its data
// folders and the keychain); the sign-in's token stays in this process.
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTextStream>

#include <memory>
#include <vector>

#include "mavu_demo_account.h"
#include "mavu_demo_cache.h"
#include "mavu_test_wait.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_keychain_store.h"
#include "services/gateway/mavu_secure_store.h"
#include "services/media_cache/mavu_media_cache.h"
#include "services/session/mavu_account_storage.h"
#include "services/session/mavu_services.h"
#include "services/session/mavu_session_operations.h"

namespace {

// The naming key from the program's keychain, everything else in memory.
class NamingKeyStore : public MavuSecureStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override {
    auto reading = storeFor(key).read(key);
    co_return co_await std::move(reading);
  }
  QCoro::Task<void> write(QString key, QString value) override {
    auto writing = storeFor(key).write(key, value);
    co_await std::move(writing);
  }
  QCoro::Task<void> remove(QString key) override {
    auto removing = storeFor(key).remove(key);
    co_await std::move(removing);
  }

 private:
  MavuSecureStore& storeFor(const QString& key) {
    if (key == MavuAccountStorage::kNamingKeyName) return _keychain;
    return _memory;
  }

  MavuKeychainStore _keychain;
  MavuMemorySecureStore _memory;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  // The program's folders: it keeps its application name.
  QCoreApplication::setApplicationName(QStringLiteral("mavu_app"));
  QTextStream err(stderr);
  const std::optional<MavuDemoAccount> account = mavuDemoAccount(application.arguments(), err);
  if (!account) return 2;
  try {
    std::vector<std::unique_ptr<MavuSecureStore>> stores;
    stores.push_back(std::make_unique<NamingKeyStore>());
    MavuApiOptions options = account->options;
    options.secureStore = stores.front().get();
    auto services = MavuServices::make(std::move(options), std::move(stores));
    MavuSessionOperations session(services->api());
    if (mavuWait(session.signIn(account->login, account->password))) {
      err << "the demo account asks for a second factor\n";
      return 1;
    }
    const QStringList saved = mavuWait(
        mavuFillDemoCache(services->api(), services->mediaCache(), account->options.baseUrl));
    mavuWait(session.signOut());
    err << "demo cache: " << saved.size() << " files in " << services->mediaCache().root() << '\n';
    return 0;
  } catch (const std::exception& error) {
    err << "demo cache not filled: " << error.what() << '\n';
    return 1;
  }
}
