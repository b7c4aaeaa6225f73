#include "screens/session/mavu_app.h"

#include <QDir>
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
#include "screens/feed/feed_screen.h"
#include "screens/feed/mavu_ai_activity_card.h"
#include "screens/home/home_screen.h"
#include "screens/home/mavu_chat_records.h"
#include "screens/home/mavu_home_pages.h"
#include "screens/home/mavu_titled_page.h"
#include "screens/messenger/chat_attachment_viewer_state.h"
#include "screens/messenger/chat_screen.h"
#include "screens/music/mavu_music_mini_player.h"
#include "screens/music/mavu_music_tab.h"
#include "screens/notifications/mavu_event_router.h"
#include "screens/notifications/mavu_notifications_screen.h"
#include "screens/notifications/mavu_system_notifications_screen.h"
#include "screens/people/people_screen.h"
#include "screens/profile/profile_panel.h"
#include "screens/session/api_panel.h"
#include "screens/session/login_screen.h"
#include "screens/settings/mavu_settings_navigation.h"
#include "screens/settings/mavu_settings_screen.h"
#include "screens/settings/mavu_updates_screen.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_keychain_store.h"
#include "services/media_cache/mavu_media_cache.h"
#include "services/messenger/mavu_chat_drafts.h"
#include "services/messenger/mavu_chat_operations.h"
#include "services/messenger/mavu_local_chat_cache.h"
#include "services/music/mavu_music_session.h"
#include "services/notifications/mavu_notifications.h"
#include "services/people/mavu_activity_person.h"
#include "services/session/mavu_timed_secure_store.h"
#include "theme/mavu_appearance.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/composer/mavu_chat_keyboard.h"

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

// The conversation page over the session's store, drafts and operations.
QWidget* chatScreen(MavuAppState* state, const MavuChatScreenArgs& chat) {
  MavuServices& services = state->services();
  MavuChatOperations& operations = services.areaObject<MavuChatOperations>(
      [&services] { return std::make_shared<MavuChatOperations>(services.api()); });
  MavuChatDrafts& drafts =
      services.areaObject<MavuChatDrafts>([] { return std::make_shared<MavuChatDrafts>(); });
  ChatScreenArguments arguments;
  if (!chat.title.isEmpty()) arguments.title = chat.title;
  arguments.conversationId = chat.conversationId;
  arguments.recipientId = chat.recipientId;
  arguments.peerPicture = chat.peerPicture;
  return new ChatScreen(ChatScreenContext{services.api(), operations, *chatCache(state), drafts},
                        std::move(arguments));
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
  navigation->keyboardPreview = [] { return MavuChatKeyboard::preview(); };
  return navigation;
}

// Where an opened event leads in this build: the conversation screen for
// chats, the router's own pages for the rest until their areas register.
MavuEventPages eventPages(const MavuHomePages* pages, const MavuHomeContext& home) {
  MavuEventPages table;
  table.inbox = [home] {
    return new MavuNotificationsScreen(home.notifications(), home.api().siteName());
  };
  const auto chat = [pages, home](const MavuEventPageArgs& event) -> QWidget* {
    if (!pages->chatScreen) return MavuEventRouter::defaultPage(event);
    MavuChatScreenArgs args;
    if (event.target.destination == MavuActivityDestination::conversation) {
      args.title = QStringLiteral("Переписка");
      args.conversationId = event.target.targetId;
    } else {
      args.title = event.actor ? event.actor->name : QStringLiteral("Переписка");
      args.recipientId = event.target.targetId;
      // The actor's picture only when he is the one the chat is with.
      if (event.actor && event.actor->id == event.target.targetId)
        args.peerPicture = event.actor->picture.value_or(QString());
    }
    return pages->chatScreen(home, args);
  };
  table[MavuActivityDestination::conversation] = chat;
  table[MavuActivityDestination::chat] = chat;
  return table;
}

MavuEventRouter& eventRouter(const MavuHomePages* pages, const MavuHomeContext& home) {
  return MavuEventRouter::of(
      home.pages(), [pages, &home] { return eventPages(pages, home); }, home.api().siteName());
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
  ChatAttachmentViewerState::removeTemporaryCopies(QDir::tempPath());
  // What this build has of the home's pages; feature areas add theirs here.
  MavuAppState* state = _state;
  _homePages.setTab(5, [state](const MavuHomeContext& home) -> QWidget* {
    // The state outlives the tab: the root replaces the home once signed out.
    auto logout = [state] { mavuLaunch(state, state->logout(), "Sign-out"); };
    auto diagnostics = [state, &home] {
      auto* page = new MavuTitledPage(ApiPanel::kTitle, new ApiPanel(state->services()));
      page->setObjectName(QStringLiteral("diagnosticsPage"));
      home.pages().push(page);
    };
    return new ProfilePanel(home.api(), logout, diagnostics);
  });
  MavuHomePages* pages = &_homePages;
  _homePages.setTab(2, [pages](const MavuHomeContext& home) -> QWidget* {
    PeopleScreen::Hooks hooks;
    // Enter on a friend opens his chat through the conversation screen's
    // seam, and nothing while no area registered one.
    hooks.openChat = [pages, home](const QJsonObject& user, const QString& userId) {
      if (!pages->chatScreen) return;
      MavuChatScreenArgs args;
      args.title = friendDisplayName(user);
      args.recipientId = userId;
      args.peerPicture = mavuSafePicture(user, home.api().siteName());
      home.pages().push(pages->chatScreen(home, args));
    };
    return new PeopleScreen(home.api(), home.notifications().lifecycle(), std::move(hooks));
  });
  _homePages.setTab(
      0, [](const MavuHomeContext& home) -> QWidget* { return new FeedScreen(home.api()); });
  _homePages.aboutStatistics = [](const MavuHomeContext& home) -> QWidget* {
    return new MavuAiActivityCard(home.api());
  };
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
  _homePages.chatScreen = [state](const MavuHomeContext&, const MavuChatScreenArgs& chat) {
    return chatScreen(state, chat);
  };
  _homePages.session.createMusicPlayer = [](const MavuHomeContext& home) {
    MavuServices& services = home.services();
    MavuMusicPlayerOptions options;
    // A track kept offline plays from its file.
    options.cachedFile = [&services](QString id) {
      return services.mediaCache().cachedFile(QStringLiteral("music:") + id, QStringLiteral("mp3"));
    };
    MavuMusicSession::of(services).create(home.api(), std::move(options));
  };
  _homePages.session.disposeMusicPlayer = [state] {
    MavuMusicSession::of(state->services()).dispose();
  };
  // The bell opens the inbox once: a second ring while it is open keeps it.
  _homePages.openInbox = [pages](const MavuHomeContext& home) {
    eventRouter(pages, home).openInbox();
  };
  _homePages.openEvent = [pages](const MavuHomeContext& home, const QJsonObject& event) {
    eventRouter(pages, home).openEvent(event);
  };
  // The service dialog; its page action opens the service account's profile.
  _homePages.openSystemNotifications = [](const MavuHomeContext& home) {
    MavuPageStack* stack = &home.pages();
    auto openServicePage = [stack] {
      MavuEventPageArgs args;
      args.target.destination = MavuActivityDestination::profile;
      args.target.targetId = QStringLiteral("2");
      stack->push(MavuEventRouter::defaultPage(args));
    };
    stack->push(new MavuSystemNotificationsScreen(home.notifications(), openServicePage));
  };
  _homePages.setTab(4, [](const MavuHomeContext& home) -> QWidget* {
    return new MavuMusicTab(MavuMusicSession::of(home.services()));
  });
  _homePages.miniPlayer = [](const MavuHomeContext& home) -> QWidget* {
    return new MavuMusicMiniPlayer(MavuMusicSession::of(home.services()));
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
      // The copies chat attachments were opened from are the account's own.
      ChatAttachmentViewerState::removeTemporaryCopies(QDir::tempPath());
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
