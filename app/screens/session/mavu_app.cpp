#include "screens/session/mavu_app.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroTask>

#include "l10n/mavu_language_preferences.h"
#include "l10n/mavu_localizations.h"
#include "screens/session/login_screen.h"
#include "screens/session/mavu_signed_in_view.h"
#include "services/gateway/mavu_keychain_store.h"
#include "services/session/mavu_media_player_library.h"
#include "services/session/mavu_timed_secure_store.h"
#include "theme/mavu_appearance.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_circular_progress.h"

namespace {

using namespace std::chrono_literals;

// The keychain may never answer without a Secret Service; the start then
// goes on signed out.
constexpr auto kKeychainTimeout = 10s;

QCoro::Task<void> loadDesignAndLanguage() {
  auto design = MavuAppearance::instance().load();
  auto language = MavuLanguagePreferences::instance().load();
  co_await std::move(design);
  co_await std::move(language);
}

// The video studio comes with a later build; until then its window says so.
QWidget* videoStudioNotice() {
  auto* window = new QWidget;
  window->setObjectName(QStringLiteral("videoStudioNotice"));
  window->setWindowTitle(QStringLiteral("Видеостудия Mavu"));
  auto* column = new QVBoxLayout(window);
  column->setContentsMargins(32, 32, 32, 32);
  column->setSpacing(20);
  column->addStretch(1);
  auto* notice = new QLabel(QStringLiteral(
      "Видеостудия не входит в эту сборку программы. Запустите программу без параметров "
      "--local-video и --local-video-phone, чтобы открыть MAVU."));
  notice->setObjectName(QStringLiteral("notice"));
  notice->setWordWrap(true);
  notice->setAlignment(Qt::AlignCenter);
  column->addWidget(notice);
  auto* close = new MavuButton(QStringLiteral("Закрыть"), MavuButton::Kind::Filled);
  close->setObjectName(QStringLiteral("close"));
  QObject::connect(close, &QPushButton::clicked, window, [window] { window->window()->close(); });
  column->addWidget(close, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return window;
}

}  // namespace

MavuStartMode mavuStartMode(const QStringList& arguments) {
  if (arguments.contains(QStringLiteral("--local-video-phone"))) {
    return MavuStartMode::videoStudioPhone;
  }
  if (arguments.contains(QStringLiteral("--local-video"))) return MavuStartMode::videoStudio;
  return MavuStartMode::socialClient;
}

QWidget* mavuStartApplication(const QStringList& arguments) {
  if (mavuStartMode(arguments) != MavuStartMode::socialClient) {
    MavuThemeController::instance().install();
    return videoStudioNotice();
  }
  MavuMediaPlayerLibrary::initialize();
  // The first frame already has the stored design and language.
  QCoro::waitFor(loadDesignAndLanguage());
  MavuLocaleController::instance().install();
  MavuThemeController::instance().install();

  std::vector<std::unique_ptr<MavuSecureStore>> stores;
  auto keychain = std::make_unique<MavuKeychainStore>();
  auto timed = std::make_unique<MavuTimedSecureStore>(*keychain, kKeychainTimeout);
  MavuApiOptions options;
  options.secureStore = timed.get();
  stores.push_back(std::move(keychain));
  stores.push_back(std::move(timed));
  return new MavuApp(std::move(options), std::move(stores));
}

MavuApp::MavuApp(MavuApiOptions options, std::vector<std::unique_ptr<MavuSecureStore>> stores,
                 MavuSessionHooks hooks, QWidget* parent)
    : QWidget(parent),
      _stores(std::move(stores)),
      _state(new MavuAppState(std::move(options), std::move(hooks), this)),
      _stack(new QStackedLayout(this)) {
  setObjectName(QStringLiteral("mavuApp"));
  setWindowTitle(QStringLiteral("Mavu"));
  connect(_state, &MavuAppState::changed, this, &MavuApp::rebuild);
  rebuild();
  _state->restore();
}

// The state (and with it the client) goes before the stores it points at.
MavuApp::~MavuApp() { delete _state; }

void MavuApp::rebuild() {
  const Page wanted = _state->restoring()       ? Page::restoring
                      : _state->authenticated() ? Page::signedIn
                                                : Page::signedOut;
  // A design or language change restyles and retranslates the open page in
  // place (each screen follows mavuOnThemeChange), so typed input survives.
  if (wanted == _shown) return;
  _shown = wanted;
  QWidget* next = nullptr;
  switch (wanted) {
    case Page::restoring: {
      next = new QWidget;
      next->setObjectName(QStringLiteral("restoring"));
      auto* layout = new QVBoxLayout(next);
      layout->addWidget(new MavuCircularProgress(36), 0, Qt::AlignCenter);
      break;
    }
    case Page::signedIn:
      next = new MavuSignedInView(*_state);
      break;
    case Page::signedOut:
      next = new LoginScreen(_state->api(), [this] { _state->signedIn(); });
      break;
    case Page::none:
      break;
  }
  _stack->addWidget(next);
  _stack->setCurrentWidget(next);
  if (_page) {
    _stack->removeWidget(_page);
    _page->hide();
    _page->deleteLater();
  }
  _page = next;
}
