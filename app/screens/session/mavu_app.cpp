#include "screens/session/mavu_app.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include <QtCore/QPointer>

#include <QCoro/QCoroTask>

#include "base/mavu_launch.h"
#include "engine/app_entry.h"

#include "l10n/mavu_language_preferences.h"
#include "l10n/mavu_localizations.h"
#include "screens/catalogue/mavu_catalog_screen.h"
#include "screens/cinema/movies_screen.h"
#include "screens/home/home_screen.h"
#include "screens/home/mavu_home_pages.h"
#include "screens/session/login_screen.h"
#include "screens/session/mavu_profile_placeholder.h"
#include "screens/settings/mavu_settings_navigation.h"
#include "screens/settings/mavu_settings_screen.h"
#include "screens/settings/mavu_updates_screen.h"
#include "services/gateway/mavu_keychain_store.h"
#include "services/messenger/mavu_local_chat_cache.h"
#include "services/music/mavu_music_session.h"
#include "services/session/mavu_timed_secure_store.h"
#include "theme/mavu_appearance.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_page_stack.h"

namespace {

// The chat list's side of the messenger's encrypted store.
QCoro::Task<QList<QJsonObject>> readCachedInbox(MavuLocalChatCache* cache) {
  auto reading = cache->readInbox();
  std::optional<QList<QJsonObject>> inbox = co_await std::move(reading);
  co_return inbox.value_or(QList<QJsonObject>());
}

QCoro::Task<void> saveCachedInbox(MavuLocalChatCache* cache, QList<QJsonObject> inbox) {
  auto saving = cache->saveInbox(std::move(inbox));
  co_await std::move(saving);
}

QCoro::Task<void> saveCachedRows(MavuLocalChatCache* cache, QString key, QList<QJsonObject> rows) {
  auto saving = cache->saveRows(std::move(key), std::move(rows));
  co_await std::move(saving);
}

// One store per client, kept by the services context.
MavuLocalChatCache* chatCache(MavuAppState* state) {
  MavuServices& services = state->services();
  return &services.areaObject<MavuLocalChatCache>(
      [&services] { return std::make_shared<MavuLocalChatCache>(services.api()); });
}

// The settings pages push onto the home's page stack; the pages other areas
// provide stay pending until those areas register them.
MavuSettingsNavigationRef settingsNavigation(const MavuHomeContext& home) {
  auto navigation = std::make_shared<MavuSettingsNavigation>();
  MavuPageStack* stack = &home.pages();
  QPointer<MavuPageStack> guard(stack);
  navigation->push = [guard](QWidget* page, bool) {
    if (guard) guard->push(page);
  };
  navigation->pop = [guard] {
    if (guard) guard->back();
  };
  return navigation;
}

using namespace std::chrono_literals;

// The keychain may never answer without a Secret Service; the start then
// goes on signed out.
constexpr auto kKeychainTimeout = 10s;

// The root design changes cross-fade over (none under reduced motion).
constexpr int kThemeTransitionMs = 200;

std::shared_ptr<MavuServices> keychainServices() {
  std::vector<std::unique_ptr<MavuSecureStore>> stores;
  auto keychain = std::make_unique<MavuKeychainStore>();
  auto timed = std::make_unique<MavuTimedSecureStore>(*keychain, kKeychainTimeout);
  MavuApiOptions options;
  options.secureStore = timed.get();
  stores.push_back(std::move(keychain));
  stores.push_back(std::move(timed));
  return MavuServices::make(std::move(options), std::move(stores));
}

// Holds the root's frames until the stored design and language are applied,
// then builds the root view inside it and lets the frames go.
QCoro::Task<> startSocialClient(QPointer<QWidget> root, MavuStartOptions options) {
  auto preparing = mavuPrepareAppearance();
  co_await std::move(preparing);
  if (!root) co_return;
  MavuThemeController::instance().setTransitionDuration(kThemeTransitionMs);
  auto services = options.services ? options.services() : keychainServices();
  auto* app = new MavuApp(std::move(services));
  root->layout()->addWidget(app);
  root->setFocusProxy(app);
  root->setProperty(mavu::engine::kHoldFramesProperty, false);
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

QWidget* mavuStartApplication(const QStringList& arguments, MavuStartOptions options) {
  if (mavuStartMode(arguments) != MavuStartMode::socialClient) {
    MavuThemeController::instance().install();
    return videoStudioNotice();
  }
  auto* root = new QWidget;
  root->setObjectName(QStringLiteral("mavuStart"));
  root->setWindowTitle(QStringLiteral("Mavu"));
  auto* layout = new QVBoxLayout(root);
  layout->setContentsMargins(0, 0, 0, 0);
  root->setProperty(mavu::engine::kHoldFramesProperty, true);
  mavuLaunch(root, startSocialClient(QPointer<QWidget>(root), std::move(options)),
             "Application start");
  return root;
}

MavuApp::MavuApp(std::shared_ptr<MavuServices> services, MavuSessionHooks hooks, QWidget* parent)
    : QWidget(parent),
      _state(new MavuAppState(std::move(services), std::move(hooks), this)),
      _stack(new QStackedLayout(this)) {
  setObjectName(QStringLiteral("mavuApp"));
  setWindowTitle(QStringLiteral("Mavu"));
  // What this build has of the home's pages; feature areas add theirs here.
  MavuAppState* state = _state;
  _homePages.setTab(5, [state](const MavuHomeContext& home) -> QWidget* {
    return new MavuProfilePlaceholder(*state, home);
  });
  _homePages.setTab(3, [state](const MavuHomeContext&) -> QWidget* {
    return new MoviesScreen(state->sharedServices(), QString(), MavuCinemaSection::home);
  });
  _homePages.setSection(
      MavuMenuSection::settings, [state](const MavuHomeContext& home, auto) -> QWidget* {
        return new MavuSettingsScreen(state->sharedServices(), settingsNavigation(home));
      });
  _homePages.setSection(MavuMenuSection::updates, [state](const MavuHomeContext&, auto) {
    return new MavuUpdatesScreen(state->sharedServices());
  });
  _homePages.chatStore.readInbox = [state] { return readCachedInbox(chatCache(state)); };
  _homePages.chatStore.saveInbox = [state](QList<QJsonObject> inbox) {
    return saveCachedInbox(chatCache(state), std::move(inbox));
  };
  _homePages.chatStore.saveSnapshot = [state](QString key, QList<QJsonObject> rows) {
    return saveCachedRows(chatCache(state), std::move(key), std::move(rows));
  };
  _homePages.session.createMusicPlayer = [](const MavuHomeContext& home) {
    MavuMusicSession::of(home.services()).create(home.api());
  };
  _homePages.session.disposeMusicPlayer = [state] {
    MavuMusicSession::of(state->services()).dispose();
  };
  for (const MavuMenuSection section : {MavuMenuSection::pages, MavuMenuSection::communities}) {
    _homePages.setSection(section, [state, section](const MavuHomeContext&, auto) {
      return new MavuCatalogScreen(state->sharedServices(),
                                   section == MavuMenuSection::communities);
    });
  }
  connect(_state, &MavuAppState::changed, this, &MavuApp::rebuild);
  rebuild();
  mavuLaunch(_state, _state->restore(), "Session restore");
}

MavuApp::MavuApp(MavuApiOptions options, MavuSessionHooks hooks, QWidget* parent)
    : MavuApp(MavuServices::make(std::move(options)), std::move(hooks), parent) {}

// The pages go before the state they show.
MavuApp::~MavuApp() {
  for (QWidget* page : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete page;
  delete _state;
}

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
      next = new HomeScreen(_state->services(), _homePages);
      break;
    case Page::signedOut:
      next = new LoginScreen(_state->services(), [this] { _state->signedIn(); });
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
