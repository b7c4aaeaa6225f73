#include "screens/session/mavu_app.h"
#include "screens/ai_chat/mavu_assistant_chat_screen.h"
#include "screens/assistant/mavu_assistant_button.h"
#include "screens/assistant/mavu_assistant_overlay.h"
#include "screens/assistant/mavu_assistant_panel.h"
#include "screens/assistant/mavu_assistant_surface.h"
#include "screens/assistant/mavu_home_assistant.h"
#include "screens/tour/mavu_pet_game_screen.h"
#include "screens/tour/mavu_tour_controller.h"
#include "services/ai_chat/mavu_ai_assistant_brain.h"
#include "services/ai_chat/mavu_assistant_chat_photos.h"
#include "services/ai_chat/mavu_assistant_chat_screen_state.h"

#include <QDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include <QtCore/QPointer>
#include <QtCore/QUrl>

#include <QCoro/QCoroTask>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "engine/app_entry.h"

#include "l10n/mavu_language_preferences.h"
#include "l10n/mavu_localizations.h"
#include "l10n/mavu_text.h"
#include "screens/calls/mavu_call_activity_page.h"
#include "screens/calls/mavu_call_activity_state.h"
#include "screens/calls/mavu_call_screen.h"
#include "screens/calls/mavu_call_texts.h"
#include "screens/calls/mavu_incoming_calls.h"
#include "screens/calls/mavu_room_invites.h"
#include "screens/catalogue/mavu_catalog_screen.h"
#include "screens/cinema/cinema_player_screen.h"
#include "screens/cinema/mavu_cinema_bottom_navigation.h"
#include "screens/cinema/movie_detail_screen.h"
#include "screens/cinema/movies_screen.h"
#include "screens/feed/feed_screen.h"
#include "screens/feed/mavu_activity_post_screen.h"
#include "screens/feed/mavu_ai_activity_card.h"
#include "screens/feed/profile_posts_screen.h"
#include "screens/home/home_screen.h"
#include "screens/home/mavu_home_pages.h"
#include "screens/home/mavu_menu_standalone_page.h"
#include "screens/home/mavu_titled_page.h"
#include "screens/media_cache/mavu_cache_settings_screen.h"
#include "screens/media_cache/mavu_downloads_screen.h"
#include "screens/media_cache/mavu_offline_save_state.h"
#include "screens/messenger/chat_attachment_viewer_state.h"
#include "screens/messenger/chat_screen.h"
#include "screens/music/jamendo_catalog_screen.h"
#include "screens/music/mavu_listening_screen.h"
#include "screens/music/mavu_music_bottom_navigation.h"
#include "screens/music/mavu_music_broadcast_panel.h"
#include "screens/music/mavu_music_mini_player.h"
#include "screens/music/mavu_music_player_sheet.h"
#include "screens/music/mavu_music_tab.h"
#include "screens/music_studio/mavu_music_studio_openers.h"
#include "screens/notifications/mavu_event_router.h"
#include "screens/notifications/mavu_notification_details.h"
#include "screens/notifications/mavu_notifications_screen.h"
#include "screens/notifications/mavu_system_notifications_screen.h"
#include "screens/people/mavu_chat_group_composer.h"
#include "screens/people/mavu_chat_movie_picker.h"
#include "screens/people/mavu_friend_requests.h"
#include "screens/people/mavu_friend_requests_state.h"
#include "screens/people/people_screen.h"
#include "screens/profile/friend_profile_screen.h"
#include "screens/profile/friend_profile_state.h"
#include "screens/profile/profile_panel.h"
#include "screens/profile/profile_panel_state.h"
#include "screens/session/api_panel.h"
#include "screens/session/login_screen.h"
#include "screens/session/mavu_login_state.h"
#include "screens/settings/mavu_keyboard_settings_screen.h"
#include "screens/settings/mavu_profile_template_settings.h"
#include "screens/settings/mavu_settings_navigation.h"
#include "screens/settings/mavu_settings_screen.h"
#include "screens/settings/mavu_updates_screen.h"
#include "screens/share/mavu_share_screen.h"
#include "screens/stories/mavu_story_viewer.h"
#include "screens/stories/story_archive_screen.h"
#include "screens/stories/story_composer.h"
#include "screens/video_studio/mavu_local_video_screen.h"
#include "screens/video_studio/mavu_local_video_state.h"
#include "services/appearance/mavu_appearance.h"
#include "services/feed/mavu_activity_post_state.h"
#include "services/feed/mavu_ai_activity_card_state.h"
#include "services/feed/mavu_feed_screen_state.h"
#include "services/feed/mavu_shared_translation.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_keychain_store.h"
#include "services/media_cache/mavu_media_cache.h"
#include "services/messenger/mavu_chat_drafts.h"
#include "services/messenger/mavu_chat_list_record.h"
#include "services/messenger/mavu_chat_message_presentation.h"
#include "services/messenger/mavu_chat_operations.h"
#include "services/messenger/mavu_chat_video_cache.h"
#include "services/messenger/mavu_local_chat_cache.h"
#include "services/music/mavu_music_player.h"
#include "services/music/mavu_music_session.h"
#include "services/notifications/mavu_notifications.h"
#include "services/people/mavu_activity_person.h"
#include "services/people/mavu_people_operations.h"
#include "services/profile/mavu_profile_operations.h"
#include "services/profile/mavu_public_profile.h"
#include "services/session/mavu_account_storage.h"
#include "services/session/mavu_session_operations.h"
#include "services/session/mavu_timed_secure_store.h"
#include "services/share/mavu_share_download.h"
#include "services/stories/mavu_story_operations.h"
#include "services/video_studio/mavu_video_pc_host.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_pending_section.h"
#include "widgets/composer/mavu_chat_keyboard.h"
#include "widgets/composer/mavu_music_picker_state.h"

namespace {

// The process's PC host, fetching job photos with file sharing's exact-size
// download over the client it renders for.
MavuVideoPcHost& videoPcHost() {
  MavuVideoPcHost& host = MavuVideoPcHost::instance();
  static const bool withDownload = [&host] {
    host.setDownloadMaker([](MavuApi& api) -> MavuVideoDownload {
      return
          [&api](QUrl link, qint64 size) { return mavuShareDownload(api, std::move(link), size); };
    });
    return true;
  }();
  Q_UNUSED(withDownload);
  return host;
}

MavuListeningServices listeningServices(MavuApi& api) {
  return {MavuMusicOperations(api), MavuCinemaOperations(api), MavuPeopleOperations(api)};
}

// What post tiles and the pages that make them reach the server through.
MavuPostServices postServices(MavuServices& services) {
  return {MavuFeedOperations(services.api()), mavuSharedTranslation(services)};
}

// The feed page's services over the client.
MavuFeedPageServices feedPageServices(MavuServices& services) {
  MavuApi& api = services.api();
  return {postServices(services), MavuStoryOperations(api), MavuProfileOperations(api),
          MavuMusicOperations(api), MavuFeedBookmarks(api)};
}

// The profile pages' services: the client's operations and its one
// translation of post texts.
MavuProfileServices profileServices(MavuServices& services) {
  MavuApi& api = services.api();
  return {MavuProfileOperations(api), MavuFeedOperations(api),  MavuPeopleOperations(api),
          MavuSessionOperations(api), MavuMusicOperations(api), mavuSharedTranslation(services)};
}

// The feed strip's story pages: the composer reloads the strip before it
// closes; the viewer marks, deletes and reloads through the feed's state and
// votes and pages viewers through the story operations.
QCoro::Task<void> reloadStories(QPointer<MavuFeedScreenState> feed) {
  if (!feed) co_return;
  auto loading = feed->loadStories();
  co_await std::move(loading);
}

QCoro::Task<void> deleteFeedStory(QPointer<MavuFeedScreenState> feed,
                                  mavu::stories::StoryRecord story) {
  if (!feed) throw MavuApiException(QStringLiteral("Невозможно удалить историю"));
  auto deleting = feed->deleteStory(std::move(story));
  co_await std::move(deleting);
}

FeedScreen::Hooks feedStoryHooks(MavuApi& api) {
  FeedScreen::Hooks hooks;
  MavuApi* client = &api;
  hooks.createStory = [client](QWidget* screen) {
    auto* feed = qobject_cast<FeedScreen*>(screen);
    QPointer<MavuFeedScreenState> state(feed ? &feed->state() : nullptr);
    MavuStoryComposerState::Operations operations{MavuStoryOperations(*client),
                                                  MavuPeopleOperations(*client)};
    mavuOpenStoryComposer(screen, std::make_unique<MavuStoryComposerState>(
                                      operations, [state] { return reloadStories(state); }));
  };
  hooks.openStories = [client](QWidget* screen, const mavu::feed::StoryGroup& group) {
    auto* feed = qobject_cast<FeedScreen*>(screen);
    QPointer<MavuFeedScreenState> state(feed ? &feed->state() : nullptr);
    MavuStoryViewerActions actions;
    actions.onViewed = [state](const mavu::stories::StoryRecord& story) {
      if (state) mavuLaunch(state.data(), state->storyViewed(story), "story view");
    };
    actions.onDelete = [state](mavu::stories::StoryRecord story) {
      return deleteFeedStory(state, std::move(story));
    };
    mavuAddStoryServiceActions(actions, MavuStoryOperations(*client), true);
    mavuOpenStoryViewer(screen, group.stories, group.startIndex, std::move(actions));
  };
  return hooks;
}

// The chat list's side of the messenger's encrypted store.
QCoro::Task<QList<MavuChatListRecord>> readCachedInbox(MavuLocalChatCache* cache) {
  auto reading = cache->readInbox();
  std::optional<QList<MavuChatListRecord>> inbox = co_await std::move(reading);
  co_return inbox.value_or(QList<MavuChatListRecord>());
}

QCoro::Task<void> saveCachedInbox(MavuLocalChatCache* cache, QList<MavuChatListRecord> inbox) {
  auto saving = cache->saveInbox(std::move(inbox));
  co_await std::move(saving);
}

QCoro::Task<void> clearCachedRows(MavuLocalChatCache* cache, QString key) {
  auto saving = cache->saveRows(std::move(key), QList<MavuOrderedObject>());
  co_await std::move(saving);
}

// One store per client, kept by the services context.
MavuLocalChatCache* chatCache(MavuAppState* state) {
  MavuServices& services = state->services();
  return &services.areaObject<MavuLocalChatCache>(
      [&services] { return std::make_shared<MavuLocalChatCache>(services.api()); });
}

// The messenger's drafts as the chat list reads them: the conversation
// screen's own store and keys, so a draft typed there shows in its row.
class ChatDraftsLink : public MavuChatDraftsLink {
 public:
  ChatDraftsLink(MavuChatDrafts& drafts, std::optional<QString> accountName)
      : _drafts(drafts), _accountName(std::move(accountName)) {
    connect(&drafts, &MavuChatDrafts::revisionChanged, this, [this] { Q_EMIT revision(); });
  }

  QString key(const QString& sessionUserId, const QString& peerUserId,
              const QString& conversationId) const override {
    const auto given = [](const QString& text) {
      return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    };
    return MavuChatDrafts::key(_accountName, given(sessionUserId), given(peerUserId),
                               given(conversationId))
        .value_or(QString());
  }
  QString read(const QString& key) const override {
    return key.isEmpty() ? QString() : _drafts.read(key);
  }
  QCoro::Task<void> save(QString key, QString text) override {
    if (!key.isEmpty()) _drafts.save(key, text);
    co_return;
  }

 private:
  MavuChatDrafts& _drafts;
  std::optional<QString> _accountName;
};

MavuChatDrafts& chatDrafts(MavuServices& services) {
  return services.areaObject<MavuChatDrafts>([] { return std::make_shared<MavuChatDrafts>(); });
}

QCoro::Task<MavuChatDraftsLink*> openChatDrafts(MavuAppState* state) {
  QPointer<MavuAppState> guard(state);
  std::shared_ptr<MavuServices> services = state->sharedServices();
  auto naming = MavuAccountStorage::accountName(services->api());
  std::optional<QString> name = co_await std::move(naming);
  // No account, no keys: the list shows no drafts.
  if (!guard || !name) co_return nullptr;
  co_return new ChatDraftsLink(chatDrafts(*services), std::move(name));
}

// The home's incoming-call check; its answer only matters to the router.
QCoro::Task<void> checkIncomingCall(MavuIncomingCalls& calls, std::optional<QString> callId) {
  auto checking = calls.check(std::move(callId));
  co_await std::move(checking);
}

// The home's incoming-call check, over the people call operations.
MavuIncomingCalls& incomingCalls(const MavuHomeContext& home) {
  return MavuIncomingCalls::of(MavuPeopleOperations(home.services().api()), home.pages());
}

// The room invitations, over the cinema operations while signed in.
MavuRoomInviteSource roomInvites(MavuApi& api) {
  return MavuRoomInviteSource::over(MavuCinemaOperations(api), MavuSessionOperations(api));
}

// The home's room-invite check over whichever page is in front: only while
// no incoming call is being handled; the music pauses before a room opens.
std::function<QCoro::Task<void>()> pauseMusic(MavuServices* services) {
  return [services]() -> QCoro::Task<void> {
    if (MavuMusicPlayer* player = MavuMusicSession::of(*services).player()) {
      auto pausing = player->pause();
      co_await std::move(pausing);
    }
  };
}

QCoro::Task<void> checkRoomInvites(const MavuHomeContext& home) {
  QPointer<MavuIncomingCalls> calls(&incomingCalls(home));
  auto canPresent = [calls] { return calls && calls->mayPresentInvite(); };
  auto showing = MavuRoomInvites::showNextOver(home.pages(), roomInvites(home.services().api()),
                                               canPresent, pauseMusic(&home.services()));
  co_await std::move(showing);
}

// The conversation's extra features open their pages on the conversation's
// own stack; by-value arguments, since the seam may go while a page is open.
QCoro::Task<std::optional<qint64>> pickChatMovie(QPointer<QWidget> chat, MavuApi* api) {
  MavuPageStack* stack = chat ? MavuPageStack::of(chat) : nullptr;
  if (!stack) co_return std::nullopt;
  auto picking =
      pickMavuChatMovie(*stack, new MavuChatMoviePickerState(MavuCinemaOperations(*api)));
  const std::optional<qint64> title = co_await std::move(picking);
  co_return title;
}

QCoro::Task<std::optional<ChatGroupCreated>> composeChatGroup(QPointer<QWidget> chat, MavuApi* api,
                                                              std::optional<QString> peer) {
  MavuPageStack* stack = chat ? MavuPageStack::of(chat) : nullptr;
  if (!stack) co_return std::nullopt;
  auto composing = openMavuChatGroupComposer(
      *stack, new MavuChatGroupComposerState(MavuPeopleOperations(*api), MavuChatOperations(*api),
                                             std::move(peer)));
  const std::optional<MavuChatGroupResult> made = co_await std::move(composing);
  if (!made) co_return std::nullopt;
  co_return ChatGroupCreated{made->id, made->name};
}

// Settings pages on `stack`, with the composer's keyboard as their preview.
MavuSettingsNavigationRef stackNavigation(MavuPageStack* stack) {
  auto navigation = std::make_shared<MavuSettingsNavigation>();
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

// The keyboard settings over the conversation's own page stack, until closed.
QCoro::Task<void> openChatKeyboardSettings(QPointer<QWidget> chat) {
  MavuPageStack* stack = chat ? MavuPageStack::of(chat) : nullptr;
  if (!stack) co_return;
  auto* page = new MavuKeyboardSettingsScreen(stackNavigation(stack));
  stack->push(page);
  auto closing = mavuSignalOrGone(page, &QObject::destroyed);
  co_await std::move(closing);
}

// The identity of the person a conversation is with, from his profile.
QCoro::Task<std::optional<MavuActivityPerson>> peerProfile(MavuApi* api, QString userId) {
  const QString host = api->siteName();
  auto reading = MavuProfileOperations(*api).publicProfile(userId);
  const MavuPublicProfile profile = co_await std::move(reading);
  co_return MavuActivityPerson::from(profile.user(), host);
}

// A title page on whichever page stack it was pushed to (defined below).
QWidget* movieDetailPage(std::shared_ptr<MavuServices> services, qint64 movieId,
                         MavuMovieDetailOptions options = {});

// Watching together from a chat: the film's page in watch-together mode,
// its room's friend picker with the chat partner ticked.
void openWatchTogether(const QPointer<QWidget>& chat, std::shared_ptr<MavuServices> services,
                       qint64 movieId, std::optional<QString> peer) {
  MavuPageStack* stack = chat ? MavuPageStack::of(chat) : nullptr;
  if (!stack || movieId <= 0) return;
  MavuMovieDetailOptions options;
  options.watchTogether = true;
  options.inviteUserId = peer.value_or(QString());
  stack->push(movieDetailPage(std::move(services), movieId, std::move(options)));
}

// Another user's page by user id, or none.
using MavuProfilePageMaker = std::function<QWidget*(const QString&)>;

QWidget* chatScreen(MavuAppState* state, const MavuChatScreenArgs& chat,
                    MavuProfilePageMaker profilePage = {});

// The conversation page over the session's store, drafts and operations;
// the peer's picture opens `profilePage` on the conversation's stack.
QWidget* chatScreen(MavuAppState* state, const MavuChatScreenArgs& chat,
                    MavuProfilePageMaker profilePage) {
  MavuServices& services = state->services();
  MavuChatOperations& operations = mavuChatOperations(services);
  MavuChatDrafts& drafts = chatDrafts(services);
  ChatScreenArguments arguments;
  if (!chat.title.isEmpty()) arguments.title = chat.title;
  arguments.conversationId = chat.conversationId;
  arguments.recipientId = chat.recipientId;
  arguments.peerPicture = chat.peerPicture;
  arguments.peer = chat.peer;
  ChatScreenContext context{operations, *chatCache(state), drafts};
  context.translation = mavuSharedTranslation(services);
  context.musicTracks = mavuMusicTrackLoader(services.api());
  context.videos = &services.areaObject<MavuChatVideoCache>([&services, state] {
    return std::make_shared<MavuChatVideoCache>(services.api(), &services.mediaCache(),
                                                chatCache(state));
  });
  // The call page goes on the conversation's own page stack.
  auto anchor = std::make_shared<QPointer<QWidget>>();
  MavuApi* api = &services.api();
  // The call page shows whom the conversation is with, as far as it knows.
  context.seams.openCall = [anchor, api](QString recipient, bool video) {
    MavuCallScreenArgs args;
    if (auto* screen = qobject_cast<ChatScreen*>(anchor->data())) {
      args.peerName = screen->state().chatTitle();
      args.peer = screen->state().peer();
    }
    args.peerUserId = recipient;
    args.video = video;
    return openMavuCallScreen(*anchor, mavuCallStates(MavuPeopleOperations(*api)), std::move(args));
  };
  context.seams.peerProfile = [api](QString userId) { return peerProfile(api, std::move(userId)); };
  context.seams.directChannel = [api](QString conversation, QString self,
                                      std::optional<QString> recipient,
                                      MavuChatDirectCallbacks callbacks) {
    MavuChatDirectSetup setup;
    setup.selfUserId = std::move(self);
    setup.recipientId = std::move(recipient);
    return std::make_unique<MavuChatDirect>(*api, std::move(conversation), std::move(callbacks),
                                            std::move(setup));
  };
  // The conversation's poll offers invitations too, over the conversation.
  context.seams.offerRoomInvite = [anchor, api] {
    if (QWidget* chat = *anchor) {
      mavuLaunch(chat, MavuRoomInvites::showNext(chat, roomInvites(*api)), "chat room invite");
    }
  };
  context.seams.pickMovie = [anchor, api] { return pickChatMovie(*anchor, api); };
  context.seams.keyboardSettings = [anchor] { return openChatKeyboardSettings(*anchor); };
  context.seams.composeGroup = [anchor, api](std::optional<QString> peer) {
    return composeChatGroup(*anchor, api, std::move(peer));
  };
  context.seams.openConversation = [anchor, state, profilePage](QString name,
                                                                QString conversationId) {
    MavuPageStack* stack = *anchor ? MavuPageStack::of(*anchor) : nullptr;
    if (!stack) return;
    MavuChatScreenArgs group;
    group.title = std::move(name);
    group.conversationId = std::move(conversationId);
    stack->push(chatScreen(state, group, profilePage));
  };
  if (profilePage) {
    context.seams.openProfile = [anchor, profilePage](QString userId) {
      MavuPageStack* stack = *anchor ? MavuPageStack::of(*anchor) : nullptr;
      QWidget* page = stack ? profilePage(userId) : nullptr;
      if (page) stack->push(page);
    };
  }
  std::weak_ptr<MavuServices> shared = state->sharedServices();
  context.seams.openWatchTogether = [anchor, shared](qint64 movieId, std::optional<QString> peer) {
    if (std::shared_ptr<MavuServices> services = shared.lock())
      openWatchTogether(*anchor, std::move(services), movieId, std::move(peer));
  };
  context.seams.openListening = [anchor, api](std::optional<QString> peer) {
    mavuOpenListeningPicker(*anchor, listeningServices(*api), peer.value_or(QString()));
  };
  auto* screen = new ChatScreen(std::move(context), std::move(arguments));
  *anchor = screen;
  return screen;
}

HomeScreen* homeScreenOf(QWidget* widget) {
  while (widget && !qobject_cast<HomeScreen*>(widget)) widget = widget->parentWidget();
  return static_cast<HomeScreen*>(widget);
}

// The AI chat of the home's assistant; a pending page while the assistant
// has no AI brain.
QWidget* assistantChatPage(MavuServices& services, MavuPageStack* stack, MavuHomeAssistant* owner,
                           QString text, bool pickPhoto) {
  MavuAssistant* assistant = owner ? owner->assistant() : nullptr;
  auto* brain = assistant ? qobject_cast<MavuAiAssistantBrain*>(assistant->brain()) : nullptr;
  if (!brain) {
    return new MavuTitledPage(
        QStringLiteral("Чат с Mavu"),
        new MavuPendingSection(QStringLiteral("Чат с Mavu"), QStringLiteral("chat")));
  }
  auto* state = new MavuAssistantChatScreenState(
      assistant, brain, std::make_shared<MavuAssistantChatPhotos>(services.api()));
  MavuAssistantChatScreen::Options options;
  options.initialText = std::move(text);
  options.pickPhotoOnOpen = pickPhoto;
  // A song request opens the music studio prefilled from the words.
  options.composeSong = [stack = QPointer<MavuPageStack>(stack), services = &services](
                            QString prompt, QString) {
    MavuMusicPlayer* player = MavuMusicSession::of(*services).player();
    if (stack && player) mavuOpenMusicStudio(*stack, *player, prompt);
  };
  return new MavuAssistantChatScreen(state, std::move(options));
}

// What the assistant's commands open in this build; the photo studio is not
// in it, so its commands say so.
MavuAssistantTargets assistantTargets(MavuAppState* state, const MavuHomePages& pages,
                                      const MavuHomeContext& home,
                                      std::shared_ptr<QPointer<MavuHomeAssistant>> owner) {
  MavuAssistantTargets targets;
  QPointer<MavuPageStack> stack(&home.pages());
  targets.openChat = [state, stack, &pages, home](QString name, QString userId) {
    if (!stack || !pages.chatScreen) return;
    MavuChatScreenArgs chat;
    chat.title = std::move(name);
    chat.recipientId = std::move(userId);
    stack->push(pages.chatScreen(home, chat));
  };
  MavuApi* api = &home.services().api();
  targets.call = [stack, api](QString name, QString userId, bool video) {
    if (!stack) return;
    MavuCallScreenArgs args;
    args.peerName = std::move(name);
    args.peerUserId = std::move(userId);
    args.video = video;
    mavuLaunch(
        stack,
        openMavuCallScreen(stack, mavuCallStates(MavuPeopleOperations(*api)), std::move(args)),
        "Assistant call");
  };
  targets.searchCinema = [state, stack](QString query) {
    if (!stack) return;
    stack->push(new MavuTitledPage(QStringLiteral("Поиск кино"),
                                   new MoviesScreen(state->sharedServices(), std::move(query))));
  };
  targets.openSettings = [stack, &pages, home] {
    HomeScreen* screen = stack ? homeScreenOf(stack) : nullptr;
    if (!screen) return;
    QPointer<HomeScreen> guard(screen);
    stack->push(new MavuMenuStandalonePage(
        home, pages, MavuMenuSection::settings,
        [guard](int tab) {
          if (guard) guard->selectTab(tab);
        },
        screen->tabIndex()));
  };
  targets.openInbox = [stack, &pages, home] {
    if (pages.openInbox) {
      pages.openInbox(home);
    } else if (stack) {
      stack->push(new MavuTitledPage(
          QStringLiteral("Уведомления"),
          new MavuPendingSection(QStringLiteral("Уведомления"), QStringLiteral("notifications"))));
    }
  };
  targets.startTour = [stack] {
    HomeScreen* screen = stack ? homeScreenOf(stack) : nullptr;
    if (screen && screen->tour()) screen->tour()->start();
  };
  targets.musicSection = [stack](MavuMusicSection section) {
    HomeScreen* screen = stack ? homeScreenOf(stack) : nullptr;
    if (auto* tab = screen ? qobject_cast<MavuMusicTab*>(screen->currentTab()) : nullptr) {
      tab->selectSection(section);
    }
  };
  MavuServices* services = &home.services();
  targets.createMusic = [stack, services](QString request) {
    MavuMusicPlayer* player = MavuMusicSession::of(*services).player();
    if (stack && player) mavuOpenMusicStudio(*stack, *player, request);
  };
  // The panel's rows of features still to come open their pending pages.
  const auto pending = [stack](QString title, QString icon) {
    return [stack, title, icon] {
      if (stack) stack->push(new MavuTitledPage(title, new MavuPendingSection(title, icon)));
    };
  };
  targets.openAssistantChat = [stack, services, owner] {
    if (stack) stack->push(assistantChatPage(*services, stack, *owner, {}, false));
  };
  targets.analyzePhoto = [stack, services, owner](QString text) {
    if (stack) stack->push(assistantChatPage(*services, stack, *owner, std::move(text), true));
  };
  targets.openKnowledge =
      pending(QStringLiteral("База команд и аналитика"), QStringLiteral("insights"));
  return targets;
}

// A saved track plays from the session's player, which reloads its offline
// list once when it does not know the track.
QCoro::Task<MavuMusicStart> playOfflineTrack(QPointer<MavuMusicSession> session, QString id) {
  MavuMusicPlayer* player = session ? session->player() : nullptr;
  if (!player) co_return MavuMusicStart::notFound;
  QPointer<MavuMusicPlayer> guard(player);
  const auto find = [&guard, &id] {
    const QList<MavuTrackRecord>& tracks = guard->records();
    for (int i = 0; i < tracks.size(); ++i) {
      if (tracks[i].id() == id) return i;
    }
    return -1;
  };
  int index = find();
  if (index < 0) {
    auto reloading = guard->refresh();
    co_await std::move(reloading);
    if (!guard) co_return MavuMusicStart::notFound;
    index = find();
  }
  if (index < 0) co_return MavuMusicStart::notFound;
  auto playing = guard->playIndex(index);
  co_await std::move(playing);
  if (!guard) co_return MavuMusicStart::failed;
  co_return guard->error() ? MavuMusicStart::failed : MavuMusicStart::started;
}

// A saved film opens in the cinema player, which plays the offline copy.
QCoro::Task<void> openSavedMovie(std::shared_ptr<MavuServices> services,
                                 QPointer<MavuPageStack> stack, qint64 titleId, QString title) {
  if (!stack || !services) co_return;
  CinemaPlayerRequest request;
  request.movieId = titleId;
  request.title = title;
  request.resumeFromHistory = true;
  // Its back button closes it on the stack it was pushed to.
  auto holder = std::make_shared<QPointer<QWidget>>();
  auto* page = new CinemaPlayerScreen(std::move(services), request, [stack, holder] {
    if (stack && *holder) stack->close(*holder);
  });
  *holder = page;
  auto waiting = stack->pushAndWait(page);
  co_await std::move(waiting);
}

// An accepted film-room invitation: the player joins that room; its back
// closes it on the stack it was pushed to. None once the services went.
QWidget* filmRoomPage(std::shared_ptr<MavuServices> services, const MavuRoomInvite& invite) {
  if (!services || !invite.movieId) return nullptr;
  CinemaPlayerRequest request;
  request.movieId = *invite.movieId;
  request.title = invite.title;
  request.poster = invite.poster;
  request.roomId = invite.roomId;
  auto holder = std::make_shared<QPointer<QWidget>>();
  auto* page = new CinemaPlayerScreen(std::move(services), request, [holder] {
    if (MavuPageStack* stack = *holder ? MavuPageStack::of(*holder) : nullptr)
      stack->close(*holder);
  });
  *holder = page;
  return page;
}

// A title page on whichever page stack it was pushed to: its back closes it,
// its player and the titles it leads to go on the same stack.
QWidget* movieDetailPage(std::shared_ptr<MavuServices> services, qint64 movieId,
                         MavuMovieDetailOptions options) {
  auto page = std::make_shared<QPointer<QWidget>>();
  const auto closing = [](std::shared_ptr<QPointer<QWidget>> shown) {
    return [shown] {
      if (MavuPageStack* stack = *shown ? MavuPageStack::of(*shown) : nullptr) stack->close(*shown);
    };
  };
  const auto pushing = [page](QWidget* next) {
    if (MavuPageStack* stack = *page ? MavuPageStack::of(*page) : nullptr) {
      stack->push(next);
    } else {
      delete next;
    }
  };
  MavuMovieDetailActions actions;
  actions.close = closing(page);
  actions.play = [services, closing, pushing](const CinemaPlayerRequest& request) {
    auto player = std::make_shared<QPointer<QWidget>>();
    *player = new CinemaPlayerScreen(services, request, closing(player));
    pushing(*player);
  };
  // Episodes and related titles keep the watch-together choice and partner.
  MavuMovieDetailOptions next;
  next.watchTogether = options.watchTogether;
  next.inviteUserId = options.inviteUserId;
  actions.openTitle = [services, pushing, next](qint64 id) {
    pushing(movieDetailPage(services, id, next));
  };
  *page = new MovieDetailScreen(services, movieId, std::move(actions), std::move(options));
  return *page;
}

// Another user's page; its chat goes through the conversation screen's seam.
// `openSystemNotifications` is the official tile's action, none for the
// page's own.
// Listening along to a friend's music status: the session's player plays it
// and the full player opens over the page.
QCoro::Task<void> listenToStatus(std::weak_ptr<MavuServices> shared, QWidget* page,
                                 MavuActivityStatus status) {
  const std::shared_ptr<MavuServices> services = shared.lock();
  MavuMusicPlayer* player = services ? MavuMusicSession::of(*services).player() : nullptr;
  if (!player) throw MavuApiException(QStringLiteral("Трек сейчас недоступен"));
  auto playing = playMavuMusicStatus(page, *player, std::move(status));
  co_await std::move(playing);
}

// The session's music player as it is now: none before the home made it and
// after sign-out.
MavuMusicPlaybackSource sessionPlayback(const std::shared_ptr<MavuServices>& services) {
  return [shared = std::weak_ptr<MavuServices>(services)]() -> MavuMusicPlayback* {
    const std::shared_ptr<MavuServices> held = shared.lock();
    return held ? MavuMusicSession::of(*held).player() : nullptr;
  };
}

QWidget* friendProfile(const MavuHomePages* pages, const MavuHomeContext& home,
                       std::shared_ptr<MavuServices> services, const QString& userId,
                       std::function<void()> openSystemNotifications = {}) {
  FriendProfileHooks hooks;
  // A critic's review opens the film's title page.
  hooks.movieScreen = [services](qint64 movieId) -> QWidget* {
    return movieDetailPage(services, movieId);
  };
  if (pages->chatScreen) {
    hooks.chatScreen = [pages, home](const MavuChatScreenArgs& args) {
      return pages->chatScreen(home, args);
    };
  }
  hooks.openSystemNotifications = std::move(openSystemNotifications);
  hooks.listen = [shared = std::weak_ptr<MavuServices>(services)](QWidget* page,
                                                                  MavuActivityStatus status) {
    return listenToStatus(shared, page, std::move(status));
  };
  hooks.musicPlayback = sessionPlayback(services);
  auto* state = new FriendProfileState(profileServices(home.services()), userId,
                                       home.notifications().lifecycle());
  return new FriendProfileScreen(state, &home.notifications(), std::move(hooks));
}

// The settings pages push onto the home's page stack; the pages other areas
// provide stay pending until those areas register them.
MavuSettingsNavigationRef settingsNavigation(const MavuHomeContext& home,
                                             std::weak_ptr<MavuServices> shared) {
  MavuPageStack* stack = &home.pages();
  QPointer<MavuPageStack> guard(stack);
  MavuSettingsNavigationRef navigation = stackNavigation(stack);
  MavuServices* services = &home.services();
  navigation->cacheSettingsPage = [services]() -> QWidget* {
    return new MavuCacheSettingsScreen(services->mediaCache());
  };
  navigation->downloadsPage = [services, shared, guard]() -> QWidget* {
    MavuDownloadsHost host;
    QPointer<MavuMusicSession> session(&MavuMusicSession::of(*services));
    host.playMusic = [session](QString id) { return playOfflineTrack(session, std::move(id)); };
    host.openMovie = [shared, guard](qint64 titleId, QString title) {
      return openSavedMovie(shared.lock(), guard, titleId, std::move(title));
    };
    return new MavuDownloadsScreen(services->mediaCache(), std::move(host));
  };
  return navigation;
}

QCoro::Task<std::optional<MavuCallRecord>> readCallRecord(MavuApi* api, QString callId) {
  MavuPeopleOperations operations(*api);
  auto reading = operations.callDetails(std::move(callId));
  co_return co_await std::move(reading);
}

// The video studio's PC host follows the session: it attaches after a restore
// or sign-in and is awaited at sign-out. Its worker keeps the services, so
// the client outlives a render that is still ending.
MavuSessionHooks videoPcHostHooks(const std::shared_ptr<MavuServices>& services) {
  MavuSessionHooks hooks;
  hooks.attach = [weak = std::weak_ptr<MavuServices>(services)](MavuApi& api) {
    MavuVideoPcHost& host = videoPcHost();
    mavuLaunch(&host, host.attach(api, weak.lock()), "PC host attach");
  };
  hooks.detach = [] { return videoPcHost().detach(); };
  return hooks;
}

// The session's offline cache with its downloads through the shared client.
MavuOfflineSaves offlineSaves(MavuServices* services) {
  return {services->api().siteUrl(), [services](QString extension, QString kind, qint64 maxBytes,
                                                QString mediaId, QString url, QString title) {
            return services->mediaCache().download(services->api(), std::move(extension),
                                                   std::move(kind), maxBytes, std::move(mediaId),
                                                   std::move(url), std::move(title));
          }};
}

// What the feed's tiles play and save through: the session's offline cache
// and music player.
MavuPostMedia postMedia(const MavuHomeContext& home) {
  MavuPostMedia media;
  MavuServices* services = &home.services();
  media.offline = [services](const QString& link) {
    return new MavuOfflineSaveState(offlineSaves(services), link);
  };
  media.music = [services] { return MavuMusicSession::of(*services).player(); };
  return media;
}

// Where an opened event leads in this build: the conversation screen for
// chats, the pages the areas registered, the call's activity page, the
// details page with the room's invitation, the post's page.
MavuEventPages eventPages(const MavuHomePages* pages, const MavuHomeContext& home) {
  MavuEventPages table;
  table.inbox = [home] {
    return new MavuNotificationsScreen(home.notifications(), home.services().api().siteName());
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
      // The actor's picture and badges only when he is the one the chat is with.
      if (event.actor && event.actor->id == event.target.targetId) {
        args.peerPicture = event.actor->picture.value_or(QString());
        args.peer = event.actor;
      }
    }
    return pages->chatScreen(home, args);
  };
  table[MavuActivityDestination::conversation] = chat;
  table[MavuActivityDestination::chat] = chat;
  table.checkIncoming = [home](QString callId) {
    return incomingCalls(home).check(std::move(callId));
  };
  table[MavuActivityDestination::profile] = [pages, home](const MavuEventPageArgs& event) {
    if (!pages->friendProfile) return MavuEventRouter::defaultPage(event);
    return pages->friendProfile(home, event.target.targetId);
  };
  table[MavuActivityDestination::requests] = [pages, home](const MavuEventPageArgs& event) {
    if (!pages->friendRequests) return MavuEventRouter::defaultPage(event);
    return pages->friendRequests(home, event.target.targetId);
  };
  // A call's page; its answer runs the incoming-call check of that call.
  table[MavuActivityDestination::call] = [pages, home](const MavuEventPageArgs& event) {
    MavuApi* api = &home.services().api();
    const QString callId = event.target.targetId;
    auto load = [api](QString id) { return readCallRecord(api, std::move(id)); };
    auto answer = [home, callId] { return checkIncomingCall(incomingCalls(home), callId); };
    auto openChat = [pages, home](const MavuActivityPerson& person, const QString& name) {
      if (!pages->chatScreen) return;
      MavuChatScreenArgs args;
      args.title = name;
      args.recipientId = person.id;
      args.peerPicture = person.picture.value_or(QString());
      home.pages().push(pages->chatScreen(home, args));
    };
    auto* state = new MavuCallActivityState(load, callId, answer);
    return new MavuTitledPage(mavuNavigationText(callText(QStringLiteral("Звонок"))),
                              new MavuCallActivityPage(state, openChat));
  };
  // A room invitation's page offers that room's invitation.
  table[MavuActivityDestination::watch] = [home](const MavuEventPageArgs& event) -> QWidget* {
    MavuApi* api = &home.services().api();
    MavuServices* services = &home.services();
    QString roomId = event.target.targetId;
    return new MavuNotificationDetails(event.event, [api, services, roomId](QWidget* context) {
      return MavuRoomInvites::showNext(context, roomInvites(*api), {}, pauseMusic(services),
                                       roomId);
    });
  };
  table[MavuActivityDestination::post] = [home](const MavuEventPageArgs& event) -> QWidget* {
    return new MavuActivityPostScreen(
        std::make_unique<MavuActivityPostState>(postServices(home.services()),
                                                event.target.targetId, event.target.isPhoto),
        event.target.openComments, postMedia(home));
  };
  return table;
}

MavuEventRouter& eventRouter(const MavuHomePages* pages, const MavuHomeContext& home) {
  return MavuEventRouter::of(
      home.pages(), [pages, &home] { return eventPages(pages, home); },
      home.services().api().siteName());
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
  auto* app = new MavuApp(services, videoPcHostHooks(services));
  root->layout()->addWidget(app);
  root->setFocusProxy(app);
  root->setProperty(mavu::engine::kHoldFramesProperty, false);
}

// The session of the video studio's own window: the stored sign-in, then the
// PC host (which keeps the services while a render ends).
QCoro::Task<> videoStudioSession(std::shared_ptr<MavuServices> services,
                                 QPointer<MavuLocalVideoState> state) {
  MavuSessionOperations session(services->api());
  try {
    auto restoring = session.restoreSession();
    co_await std::move(restoring);
  } catch (const std::exception&) {
    // Signed out: the studio works without the PC host.
  }
  if (!state) co_return;
  Q_EMIT state->changed();
  if (!services->api().isAuthenticated()) co_return;
  MavuVideoPcHost& host = videoPcHost();
  auto attaching = host.attach(services->api(), services);
  co_await std::move(attaching);
}

// The video studio's own window (--local-video, --local-video-phone): its own
// services and the local studio over them.
QWidget* videoStudioWindow(bool phoneMode, const MavuStartOptions& options) {
  std::shared_ptr<MavuServices> services =
      options.services ? options.services() : keychainServices();
  auto* window = new QWidget;
  window->setObjectName(QStringLiteral("videoStudioWindow"));
  window->setWindowTitle(QStringLiteral("Видеостудия Mavu"));
  // The window keeps its services; the PC host keeps them past it while it works.
  QObject::connect(window, &QObject::destroyed, [services] {});
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  MavuVideoPcHost& host = videoPcHost();
  auto* state = new MavuLocalVideoState(host, host.linkFor(&services->api(), services), phoneMode,
                                        false, window);
  layout->addWidget(new MavuLocalVideoScreen(state));
  mavuLaunch(window, videoStudioSession(services, QPointer<MavuLocalVideoState>(state)),
             "Video studio session");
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
  if (const MavuStartMode mode = mavuStartMode(arguments); mode != MavuStartMode::socialClient) {
    MavuThemeController::instance().install();
    return videoStudioWindow(mode == MavuStartMode::videoStudioPhone, options);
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
  _overlay = new MavuAssistantOverlay(this, MavuAssistantSurface::instance());
  ChatAttachmentViewerState::removeTemporaryCopies(QDir::tempPath());
  // What this build has of the home's pages; feature areas add theirs here.
  MavuAppState* state = _state;
  _homePages.setTab(5, [state, pages = &_homePages](const MavuHomeContext& home) -> QWidget* {
    // The state outlives the tab: the root replaces the home once signed out.
    auto logout = [state] { mavuLaunch(state, state->logout(), "Sign-out"); };
    auto diagnostics = [state, &home] {
      auto* page = new MavuTitledPage(ApiPanel::kTitle, new ApiPanel(state->services()));
      page->setObjectName(QStringLiteral("diagnosticsPage"));
      home.pages().push(page);
    };
    // What the signed-in user is listening to, under the activity card.
    auto broadcast = [&services = home.services()](QWidget* parent) {
      return makeMavuBroadcastPanel(MavuMusicSession::of(services), parent);
    };
    auto* panel = new ProfilePanel(new ProfilePanelState(profileServices(home.services())), logout,
                                   diagnostics, broadcast);
    // A critic's review opens the film's title page.
    panel->setMovieScreen([services = state->sharedServices()](qint64 movieId) -> QWidget* {
      return movieDetailPage(services, movieId);
    });
    panel->setMusicPlayback(sessionPlayback(state->sharedServices()));
    // "Шаблоны профиля" of the options sheet opens the settings' templates page.
    panel->setTemplatesPage([state, home] {
      const MavuSettingsNavigationRef navigation =
          settingsNavigation(home, state->sharedServices());
      navigation->push(new MavuProfileTemplateSettings(state->sharedServices(), navigation), false);
    });
    // The "Друзья" counter opens the friends tab's page under a bar with the back button.
    panel->setFriendsPage([pages, home] {
      auto* page = new MavuTitledPage(QStringLiteral("Друзья"), pages->makeTab(2, home));
      page->setObjectName(QStringLiteral("profileFriendsPage"));
      home.pages().push(page);
    });
    // "Архив историй" opens the stories' own archive under a bar with the back button.
    panel->setStoryArchivePage([home] {
      auto* page = new MavuTitledPage(
          QString(), new StoryArchiveScreen(std::make_unique<MavuStoryArchiveState>(
                         MavuStoryOperations(home.services().api()))));
      page->setObjectName(QStringLiteral("storyArchivePage"));
      home.pages().push(page);
    });
    return panel;
  });
  MavuHomePages* pages = &_homePages;
  _homePages.setTab(2, [pages](const MavuHomeContext& home) -> QWidget* {
    PeopleScreen::Hooks hooks;
    // Enter on a friend opens his chat through the conversation screen's
    // seam, and nothing while no area registered one.
    hooks.openChat = [pages, home](const MavuFriendRecord& user, const QString& userId) {
      if (!pages->chatScreen) return;
      MavuChatScreenArgs args;
      args.title = user.name();
      args.recipientId = userId;
      args.peerPicture =
          mavuChatListPicture(user.map(), home.services().api().siteUrl().authority());
      args.peer = MavuActivityPerson::from(user.map(), home.services().api().siteName());
      home.pages().push(pages->chatScreen(home, args));
    };
    auto screen = std::make_shared<QPointer<QWidget>>();
    hooks.friendAction = [pages, home, screen](const QString& action, const MavuFriendRecord& user,
                                               const QString& userId) {
      if (action == QLatin1String("profile") && pages->friendProfile) {
        home.pages().push(pages->friendProfile(home, userId));
      } else if (action == QLatin1String("posts") && *screen) {
        mavuOpenProfilePosts(std::make_unique<MavuProfilePostsState>(
                                 MavuPostServices{MavuFeedOperations(home.services().api()),
                                                  mavuSharedTranslation(home.services())},
                                 userId),
                             *screen);
      } else if ((action == QLatin1String("audio") || action == QLatin1String("video")) &&
                 *screen) {
        MavuCallScreenArgs args;
        args.peerName = user.name();
        args.peerUserId = userId;
        args.peer = MavuActivityPerson::from(user.map(), home.services().api().siteName());
        args.video = action == QLatin1String("video");
        mavuLaunch(
            *screen,
            openMavuCallScreen(*screen, mavuCallStates(MavuPeopleOperations(home.services().api())),
                               std::move(args)),
            "Call from friends");
      }
    };
    hooks.openProfile = [pages, home](const QString& userId) {
      if (pages->friendProfile) home.pages().push(pages->friendProfile(home, userId));
    };
    auto* people = new PeopleScreen(MavuPeopleStates(MavuPeopleOperations(home.services().api())),
                                    home.notifications().lifecycle(), std::move(hooks));
    *screen = people;
    return people;
  });
  // A friend-request notice opens that requester's request.
  _homePages.friendRequests = [pages](const MavuHomeContext& home,
                                      const QString& requesterId) -> QWidget* {
    auto* requests = new MavuFriendRequests(
        new MavuFriendRequestsState(MavuPeopleOperations(home.services().api()), requesterId),
        [pages, home](const QString& userId) {
          if (pages->friendProfile) home.pages().push(pages->friendProfile(home, userId));
        });
    auto* page = new MavuTitledPage(QStringLiteral("Заявки в друзья"), requests);
    page->setObjectName(QStringLiteral("friendRequestsPage"));
    return page;
  };
  _homePages.setTab(0, [](const MavuHomeContext& home) -> QWidget* {
    FeedScreen::Hooks hooks = feedStoryHooks(home.services().api());
    hooks.media = postMedia(home);
    return new FeedScreen(std::make_unique<MavuFeedScreenState>(feedPageServices(home.services())),
                          std::move(hooks));
  });
  _homePages.aboutStatistics = [](const MavuHomeContext& home) -> QWidget* {
    return new MavuAiActivityCard(
        std::make_unique<MavuAiActivityCardState>(MavuFeedOperations(home.services().api())));
  };
  _homePages.storyArchive = [](const MavuHomeContext& home) -> QWidget* {
    return new StoryArchiveScreen(
        std::make_unique<MavuStoryArchiveState>(MavuStoryOperations(home.services().api())));
  };
  _homePages.setTab(3, [state](const MavuHomeContext&) -> QWidget* {
    return new MoviesScreen(state->sharedServices(), QString(), MavuCinemaSection::home);
  });
  _homePages.setSection(
      MavuMenuSection::settings, [state](const MavuHomeContext& home, auto) -> QWidget* {
        return new MavuSettingsScreen(state->sharedServices(),
                                      settingsNavigation(home, state->sharedServices()));
      });
  _homePages.setSection(MavuMenuSection::updates, [state](const MavuHomeContext&, auto) {
    return new MavuUpdatesScreen(state->sharedServices());
  });
  _homePages.setSection(
      MavuMenuSection::share, [state](const MavuHomeContext& home, auto) -> QWidget* {
        // The inbox refresh runs only while the application is in the foreground.
        const QPointer<MavuAppLifecycle> lifecycle(home.notifications().lifecycle());
        return new MavuShareScreen(state->sharedServices(), [lifecycle] {
          return !lifecycle || !lifecycle->state() ||
                 *lifecycle->state() == MavuLifecycleState::resumed;
        });
      });
  _homePages.chatStore.readInbox = [state] { return readCachedInbox(chatCache(state)); };
  _homePages.chatStore.saveInbox = [state](QList<MavuChatListRecord> inbox) {
    return saveCachedInbox(chatCache(state), std::move(inbox));
  };
  _homePages.chatStore.clearSnapshot = [state](QString key) {
    return clearCachedRows(chatCache(state), std::move(key));
  };
  _homePages.chatStore.openDrafts = [state] { return openChatDrafts(state); };
  _homePages.chatStore.preview = [](const QString& body, bool voice) {
    const MavuMessengerPlus::Label label = MavuMessengerPlus::preview(body, voice);
    return MavuPreviewLine{label.text, label.icon};
  };
  _homePages.chatScreen = [state, pages = &_homePages](const MavuHomeContext& home,
                                                       const MavuChatScreenArgs& chat) {
    return chatScreen(state, chat, [pages, home](const QString& userId) -> QWidget* {
      return pages->friendProfile ? pages->friendProfile(home, userId) : nullptr;
    });
  };
  _homePages.checkRoomInvites = [](const MavuHomeContext& home) { return checkRoomInvites(home); };
  MavuRoomInvites::filmPage() = [shared = std::weak_ptr<MavuServices>(state->sharedServices())](
                                    const MavuRoomInvite& invite) {
    return filmRoomPage(shared.lock(), invite);
  };
  MavuRoomInvites::trackPage() = [shared = std::weak_ptr<MavuServices>(state->sharedServices())](
                                     const MavuRoomInvite& invite) -> QWidget* {
    const std::shared_ptr<MavuServices> services = shared.lock();
    if (!services || !invite.trackId) return nullptr;
    MavuListeningRoomArgs args;
    args.trackId = *invite.trackId;
    args.title = invite.title;
    args.artist = invite.artist;
    args.cover = invite.poster;
    args.roomId = invite.roomId;
    return new MavuListeningScreen(
        new MavuListeningScreenState(listeningServices(services->api()), std::move(args)));
  };
  _homePages.checkIncoming = [](const MavuHomeContext& home, std::optional<QString> callId) {
    return checkIncomingCall(incomingCalls(home), std::move(callId));
  };
  _homePages.session.createMusicPlayer = [](const MavuHomeContext& home) {
    MavuServices& services = home.services();
    MavuMusicPlayerOptions options;
    // Older library files are read only on the service's own site.
    options.library.productionHost = QUrl(MavuApiOptions::defaultBaseUrl()).host();
    // Tracks kept offline play from their files; the player fills the cache.
    options.mediaCache = &services.mediaCache();
    MavuMusicSession::of(services).create(home.services().api(), std::move(options));
  };
  _homePages.session.disposeMusicPlayer = [state] {
    MavuMusicSession::of(state->services()).dispose();
  };
  // The assistant of each home: made while the home starts, gone before it.
  auto homeAssistant = std::make_shared<QPointer<MavuHomeAssistant>>();
  _homePages.session.initializeAssistant = [state, homeAssistant,
                                            pages = &_homePages](const MavuHomeContext& home) {
    HomeScreen* screen = homeScreenOf(&home.pages());
    MavuHomeAssistant::Setup setup;
    setup.services = &home.services();
    setup.pages = &home.pages();
    setup.selectTab = [home](int tab) { home.selectTab(tab); };
    setup.anchor = &home.pages();
    setup.voice = screen && screen->tour() ? screen->tour()->voice() : nullptr;
    setup.lifecycle = screen ? &screen->lifecycle() : nullptr;
    setup.targets = assistantTargets(state, *pages, home, homeAssistant);
    auto* assistant = new MavuHomeAssistant(std::move(setup), screen);
    *homeAssistant = assistant;
    assistant->initialize();
    // The floating button over pushed pages opens this home's panel and
    // hides while it is open; the header's button shows the assistant too.
    MavuAssistantSurface& surface = MavuAssistantSurface::instance();
    QPointer<MavuHomeAssistant> guard(assistant);
    surface.attach(assistant->assistant(), [guard] {
      if (guard) guard->showPanel();
    });
    connect(assistant, &MavuHomeAssistant::panelChanged, &surface,
            [&surface](bool open) { surface.setPanelOpen(open); });
    if (auto* header =
            screen ? screen->findChild<MavuAssistantButton*>(QStringLiteral("assistantButton"))
                   : nullptr) {
      header->follow(assistant->assistant());
    }
  };
  _homePages.assistantChat = [homeAssistant](const MavuHomeContext& home) {
    return assistantChatPage(home.services(), &home.pages(), *homeAssistant, {}, false);
  };
  _homePages.session.disposeAssistant = [homeAssistant] {
    if (MavuHomeAssistant* assistant = *homeAssistant) {
      MavuAssistantSurface::instance().detach(assistant->assistant());
      assistant->dispose();
      delete assistant;
    }
  };
  // The bell opens the inbox once: a second ring while it is open keeps it.
  _homePages.openInbox = [pages](const MavuHomeContext& home) {
    eventRouter(pages, home).openInbox();
  };
  _homePages.openEvent = [pages](const MavuHomeContext& home, const MavuNotificationEvent& event) {
    eventRouter(pages, home).openEvent(event);
  };
  // The service dialog; its page action opens the service account's profile.
  _homePages.friendProfile = [pages, state](const MavuHomeContext& home, const QString& userId) {
    return friendProfile(pages, home, state->sharedServices(), userId);
  };
  // The service dialog; its page action opens the service account's profile,
  // whose notifications tile leads back to the dialog.
  _homePages.openSystemNotifications = [pages, state](const MavuHomeContext& home) {
    MavuPageStack* stack = &home.pages();
    auto dialog = std::make_shared<QPointer<QWidget>>();
    auto openServicePage = [pages, state, home, stack, dialog] {
      auto back = [stack, dialog] {
        if (*dialog && stack->contains(*dialog)) stack->back();
      };
      stack->push(friendProfile(pages, home, state->sharedServices(), QStringLiteral("2"), back));
    };
    *dialog = new MavuSystemNotificationsScreen(home.notifications(), openServicePage);
    stack->push(*dialog);
  };
  _homePages.setTab(4, [state](const MavuHomeContext& home) -> QWidget* {
    auto* tab = new MavuMusicTab(MavuMusicSession::of(home.services()));
    // The tab's start reloads the catalogue (one reload at a time).
    if (MavuMusicPlayer* player = MavuMusicSession::of(home.services()).player()) {
      mavuLaunch(player, player->refresh(), "Music tab start");
    }
    // "Ещё в музыке": the downloads screen and the Jamendo catalogue.
    MavuSettingsNavigationRef navigation = settingsNavigation(home, state->sharedServices());
    QPointer<MavuPageStack> stack(&home.pages());
    tab->setToolOpener([navigation, stack, home](int tool) {
      MavuMusicPlayer* player = MavuMusicSession::of(home.services()).player();
      if (!stack || (tool != 0 && !player)) return;
      stack->push(tool == 0 ? static_cast<QWidget*>(navigation->downloadsPage())
                            : mavuJamendoCatalogPage(*player));
    });
    return tab;
  });
  // The music tab's bottom bar of five sections in the narrow layout.
  _homePages.musicNavigation = [](const MavuHomeContext&, QWidget* page, bool seatedHero,
                                  std::function<void()> openMenu) -> MavuMusicNavigation {
    QPointer<MavuMusicTab> tab = qobject_cast<MavuMusicTab*>(page);
    if (!tab) return {};
    tab->setSeatedHero(seatedHero);
    return {MavuMusicBottomNavigation::forTab(*tab, std::move(openMenu)), [tab](bool compact) {
              if (tab) tab->setCompactNavigation(compact);
            }};
  };
  // The cinema tab's bar of five sections in the narrow layout.
  _homePages.cinemaNavigation = [](const MavuHomeContext&, QWidget* page,
                                   std::function<void()> mainMenu) -> MavuCinemaNavigation {
    QPointer<MoviesScreen> screen = qobject_cast<MoviesScreen*>(page);
    if (!screen) return {};
    return {MavuCinemaBottomNavigation::forScreen(*screen, std::move(mainMenu)),
            [screen](bool inBar) {
              if (screen) screen->setSectionsInBottomBar(inBar);
            }};
  };
  _homePages.miniPlayer = [](const MavuHomeContext& home) -> QWidget* {
    auto* mini = new MavuMusicMiniPlayer(MavuMusicSession::of(home.services()));
    // A long press leads to the music tab.
    mini->setLongPressAction([home] { home.selectTab(4); });
    return mini;
  };
  for (const MavuMenuSection section : {MavuMenuSection::pages, MavuMenuSection::communities}) {
    _homePages.setSection(section, [state, section](const MavuHomeContext&, auto) {
      return new MavuCatalogScreen(state->sharedServices(),
                                   section == MavuMenuSection::communities);
    });
  }
  _homePages.tour = [](const MavuHomeContext& home, QWidget* tabHost) {
    return mavuMakeHomeTour(home, tabHost);
  };
  _homePages.assistantButton = [homeAssistant](const MavuHomeContext&) -> QWidget* {
    auto* button = new MavuAssistantButton;
    button->setLook(MavuAssistantButtonLook{.showTooltip = true});
    connect(button, &QAbstractButton::clicked, button, [button, homeAssistant] {
      if (MavuHomeAssistant* assistant = *homeAssistant) {
        assistant->showPanel();
        return;
      }
      HomeScreen* up = homeScreenOf(button);
      MavuHomeTour* tour = up ? up->tour() : nullptr;
      if (!tour || !tour->voice()) return;
      QPointer<MavuHomeTour> guard(tour);
      showMavuAssistantPanel(button, *tour->voice(), [guard] {
        if (guard) guard->start();
      });
    });
    return button;
  };
  _homePages.setSection(MavuMenuSection::aiSongs,
                        [](const MavuHomeContext& home, auto) -> QWidget* {
                          MavuMusicPlayer* player = MavuMusicSession::of(home.services()).player();
                          if (!player)
                            return new MavuPendingSection(QStringLiteral("ИИ-музыка"),
                                                          QStringLiteral("auto_awesome"));
                          return mavuEmbeddedMusicStudio(*player);
                        });
  // The video studio of this PC; the service's own studio comes with a later build.
  _homePages.setSection(
      MavuMenuSection::localVideo, [](const MavuHomeContext& home, auto) -> QWidget* {
        MavuVideoPcHost& host = videoPcHost();
        auto* state = new MavuLocalVideoState(host, host.linkFor(&home.services().api()));
        auto* screen = new MavuLocalVideoScreen(state);
        state->setParent(screen);
        return screen;
      });
  _homePages.setSection(MavuMenuSection::petGame, [](const MavuHomeContext&, auto) -> QWidget* {
    return new MavuPetGameScreen;
  });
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
    case Page::signedOut: {
      // The copies chat attachments were opened from are the account's own.
      ChatAttachmentViewerState::removeTemporaryCopies(QDir::tempPath());
      auto* login = new LoginScreen(_state->services(), [this] { _state->signedIn(); });
      if (const auto& notice = _state->signedOutNotice()) login->state().showNotice(*notice);
      next = login;
      break;
    }
    case Page::none:
      break;
  }
  _stack->addWidget(next);
  _stack->setCurrentWidget(next);
  // The floating assistant button follows the signed-in home's pages, above them.
  auto* home = qobject_cast<HomeScreen*>(next);
  MavuAssistantSurface::instance().observer().follow(home ? &home->pages() : nullptr);
  _overlay->raise();
  if (_page) {
    _stack->removeWidget(_page);
    _page->hide();
    _page->deleteLater();
  }
  _page = next;
}
