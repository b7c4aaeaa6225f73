// The seams of the home shell. The home links no feature area: whoever builds
// the program (the root, later each feature) registers what exists here, and
// every slot left empty is absent or a MavuPendingSection.
//
// Registration, for the feature areas:
//
//   MavuHomePages pages;
//   // a home tab (0 feed, 1 chats, 2 friends, 3 cinema, 4 music, 5 profile);
//   // the chats tab is the home's own ConversationsPanel unless registered
//   pages.setTab(3, [](const MavuHomeContext& home) { return new MoviesScreen(...); });
//   // a menu section; `switchSection` replaces it in the same page
//   pages.setSection(MavuMenuSection::settings,
//                    [](const MavuHomeContext& home, auto switchSection) {
//                      return new MavuSettingsScreen(home.services());
//                    });
//   pages.setSection(MavuMenuSection::updates, ...);   // MavuUpdatesScreen
//   // the conversation screen the chat list pushes
//   pages.chatScreen = [](const MavuHomeContext& home, const MavuChatScreenArgs& chat) {...};
//   // the messenger's local store: cache, drafts and previews
//   pages.chatStore.readInbox = ...;  // MavuLocalChatCache::readInbox
//
// Everything is read when the home builds a page, so a registration made
// before the home is shown takes effect at once.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "screens/home/mavu_menu_section.h"
#include "services/messenger/mavu_chat_list_record.h"
#include "services/notifications/mavu_notification_event.h"
#include "services/people/mavu_activity_person.h"

class MavuNotifications;
class MavuPageStack;
class MavuServices;
class QWidget;

// What every factory and hook is given: the session's services, the home's
// page stack, its tab switch and its notification centre.
class MavuHomeContext {
 public:
  MavuHomeContext(MavuServices& services, MavuPageStack& pages, std::function<void(int)> selectTab,
                  MavuNotifications& notifications);

  MavuServices& services() const { return _services; }
  MavuPageStack& pages() const { return _pages; }
  void selectTab(int index) const { _selectTab(index); }
  MavuNotifications& notifications() const { return _notifications; }

 private:
  MavuServices& _services;
  MavuPageStack& _pages;
  std::function<void(int)> _selectTab;
  MavuNotifications& _notifications;
};

// What the chat list hands to the conversation screen.
struct MavuChatScreenArgs {
  QString title;
  std::optional<QString> conversationId;  // none for a person without a chat
  std::optional<QString> recipientId;
  QString peerPicture;  // an https link or empty
  // The peer's identity when the opener knows it; the screen looks it up
  // otherwise.
  std::optional<MavuActivityPerson> peer;
};

// A preview line of a last message.
struct MavuPreviewLine {
  QString text;
  QString icon;  // Material icon name; empty for none
};

// The drafts store of the messenger as the chat list reads it. `revision`
// notifies on every change.
class MavuChatDraftsLink : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  // The conversation screen's key of the same chat: by the peer's user id,
  // else by the conversation id; "" when there is none.
  virtual QString key(const QString& sessionUserId, const QString& peerUserId,
                      const QString& conversationId) const = 0;
  virtual QString read(const QString& key) const = 0;
  virtual QCoro::Task<void> save(QString key, QString text) = 0;

 Q_SIGNALS:
  void revision();
};

// The messenger's local store; each slot is absent until registered: without
// them there is no cache and no drafts, and previews show the body's first
// line.
struct MavuChatStoreSlots {
  std::function<QCoro::Task<QList<MavuChatListRecord>>()> readInbox;
  std::function<QCoro::Task<void>(QList<MavuChatListRecord>)> saveInbox;
  // Leaves an empty row list under a cache key (history, inbox and queue keys).
  std::function<QCoro::Task<void>(QString)> clearSnapshot;
  // Opens the drafts store (the messenger's MavuChatDrafts); may throw. A
  // link without a parent belongs to the chat list that opened it.
  std::function<QCoro::Task<MavuChatDraftsLink*>()> openDrafts;
  // MavuMessengerPlus.preview of a body and the voice flag.
  std::function<MavuPreviewLine(const QString&, bool)> preview;
};

// The session's long-lived services the home starts and ends, in the orders
// it keeps; each is a no-op until registered.
struct MavuHomeSessionSlots {
  std::function<void(const MavuHomeContext&)> startHeartbeat;
  std::function<void()> stopHeartbeat;
  std::function<void(const MavuHomeContext&)> createMusicPlayer;
  std::function<void()> disposeMusicPlayer;
  std::function<void(const MavuHomeContext&)> initializeAssistant;
  std::function<void()> disposeAssistant;
  std::function<void()> disposeTourVoice;
  // The notification centre's own start after the first frame (the inbox
  // read runs whether or not this is given).
  std::function<void(const MavuHomeContext&)> startNotifications;
  std::function<void()> disposeNotifications;
};

// The guided tour as the home drives it. The home makes it once, with the
// widget that holds the current tab (the tour puts its highlight marker
// there), places its card above the tab, offers it at start, reports every
// tab selection and disposes of it second in its end order.
class MavuTourVoice;

class MavuHomeTour : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  // The card; it hides itself while no step is shown.
  virtual QWidget* panel() = 0;
  virtual void offer() = 0;
  // The assistant's `tour` action: the welcome step.
  virtual void start() = 0;
  virtual void tabSelected(int index) = 0;
  virtual void dispose() = 0;
  // The home's one tour voice, which the assistant shares; none without speech.
  virtual MavuTourVoice* voice() { return nullptr; }
  // The tab of the step on show; none while no step is shown.
  virtual std::optional<int> shownTab() const { return std::nullopt; }

 Q_SIGNALS:
  // The step on show changed, or went.
  void stepChanged();
};

// The music tab's own bottom bar: the home shows `bar` in place of its bar of
// five while the music tab is current in the narrow layout, and tells the
// tab through `compact` whether it stands (the tab then keeps fewer chips).
struct MavuMusicNavigation {
  QWidget* bar = nullptr;
  std::function<void(bool compact)> compact;
};

// The cinema tab's bar has the same shape: `compact` tells the catalogue
// whether the bar lists its sections in place of its chips.
using MavuCinemaNavigation = MavuMusicNavigation;

class MavuHomePages {
 public:
  using PageFactory = std::function<QWidget*(const MavuHomeContext&)>;
  using SectionFactory =
      std::function<QWidget*(const MavuHomeContext&, std::function<void(MavuMenuSection)>)>;

  void setTab(int index, PageFactory factory) { _tabs.insert(index, std::move(factory)); }
  void setSection(MavuMenuSection section, SectionFactory factory) {
    _sections.insert(static_cast<int>(section), std::move(factory));
  }
  bool hasTab(int index) const { return _tabs.contains(index); }
  bool hasSection(MavuMenuSection section) const {
    return _sections.contains(static_cast<int>(section));
  }
  // The registered page, else a MavuPendingSection of the tab or section.
  QWidget* makeTab(int index, const MavuHomeContext& home) const;
  QWidget* makeSection(MavuMenuSection section, const MavuHomeContext& home,
                       std::function<void(MavuMenuSection)> switchSection) const;

  // The conversation screen; without it a chat opens a pending page.
  std::function<QWidget*(const MavuHomeContext&, const MavuChatScreenArgs&)> chatScreen;
  // Another user's page by user id; without it a person's page is pending.
  std::function<QWidget*(const MavuHomeContext&, const QString&)> friendProfile;
  // The friend requests of one requester (by user id), for a friend-request
  // notice; absent until registered.
  std::function<QWidget*(const MavuHomeContext&, const QString&)> friendRequests;
  // The AI assistant chat the chat list's tile opens.
  PageFactory assistantChat;
  MavuChatStoreSlots chatStore;
  MavuHomeSessionSlots session;

  // Controls of the header, the body and the About screen; absent until given.
  PageFactory assistantButton;
  PageFactory miniPlayer;
  // Made with every build of the music tab (given the tab, whether its hero
  // is seated, and the drawer's opener for a long press); absent: the bar of
  // five stays.
  std::function<MavuMusicNavigation(const MavuHomeContext&, QWidget* tab, bool seatedHero,
                                    std::function<void()> openMenu)>
      musicNavigation;
  // Made with every build of the cinema tab (given the tab and the action
  // that gives the bottom back to the bar of five); absent: that bar stays.
  std::function<MavuCinemaNavigation(const MavuHomeContext&, QWidget* tab,
                                     std::function<void()> mainMenu)>
      cinemaNavigation;
  // The guided tour, given the widget that holds the current tab.
  std::function<MavuHomeTour*(const MavuHomeContext&, QWidget*)> tour;
  PageFactory aboutStatistics;
  // The own story archive, a page the own profile pushes on the home's
  // stack; absent until registered.
  PageFactory storyArchive;

  // The bell's and the service tile's targets; without them they open a
  // pending page.
  std::function<void(const MavuHomeContext&)> openInbox;
  std::function<void(const MavuHomeContext&)> openSystemNotifications;
  // The page of an opened event (a list tile or a toast); without it the inbox.
  std::function<void(const MavuHomeContext&, const MavuNotificationEvent&)> openEvent;

  // The incoming-call check (with a call id when a notice announced one) and
  // the room-invite check of the 5 s timer, the first frame and the resume.
  std::function<QCoro::Task<void>(const MavuHomeContext&, std::optional<QString>)> checkIncoming;
  std::function<QCoro::Task<void>(const MavuHomeContext&)> checkRoomInvites;

 private:
  QHash<int, PageFactory> _tabs;
  QHash<int, SectionFactory> _sections;
};
