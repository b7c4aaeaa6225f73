// Seeds the demo account's watching history before scripts/run starts the
// program:
//   mavu_demo_history --base-url https://localhost:8443 --ca ca.pem --login demo --password …
// The history is the program's own (its preferences file); the sign-in's
// token stays in this process.
#include <QtCore/QCoreApplication>
#include <QtCore/QTextStream>

#include "mavu_demo_account.h"
#include "mavu_demo_history.h"
#include "mavu_test_wait.h"
#include "services/cinema/mavu_cinema_history.h"
#include "services/cinema/mavu_cinema_library.h"
#include "services/cinema/mavu_cinema_operations.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_secure_store.h"
#include "services/session/mavu_services.h"
#include "services/session/mavu_session_operations.h"

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  // The program's folders: it keeps its application name.
  QCoreApplication::setApplicationName(QStringLiteral("mavu_app"));
  QTextStream err(stderr);
  const std::optional<MavuDemoAccount> account = mavuDemoAccount(application.arguments(), err);
  if (!account) return 2;
  try {
    MavuMemorySecureStore store;
    MavuApiOptions options = account->options;
    options.secureStore = &store;
    auto services = MavuServices::make(std::move(options));
    MavuSessionOperations session(services->api());
    if (mavuWait(session.signIn(account->login, account->password))) {
      err << "the demo account asks for a second factor\n";
      return 1;
    }
    std::shared_ptr<MavuCinemaHistory> history = MavuCinemaLibrary::of(*services).history();
    if (!history) {
      err << "no watching history after the sign-in\n";
      return 1;
    }
    MavuCinemaOperations operations(services->api());
    const int written = mavuWait(mavuSeedDemoHistory(operations, *history));
    mavuWait(session.signOut());
    err << "demo history: " << written << " records written, " << history->items().size()
        << " kept\n";
    return 0;
  } catch (const std::exception& error) {
    err << "demo history not seeded: " << error.what() << '\n';
    return 1;
  }
}
