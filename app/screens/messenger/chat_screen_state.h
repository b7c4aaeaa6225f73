// The state of one open conversation, without a window: opening, the cached
// history shown at once, the 5-second poll and its merge, earlier pages,
// receipts, sticker images, the outgoing text queue with its echoes and
// recovery, drafts and the orderly close. The view reports scrolling,
// visibility, whether it is on top and whether the application is active,
// and scrolls when asked; every change is announced by `changed`.
#pragma once

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "screens/messenger/chat_attachment_rules.h"
#include "screens/messenger/chat_message_rules.h"
#include "screens/messenger/chat_upload.h"
#include "services/messenger/mavu_chat_message_presentation.h"
#include "services/messenger/mavu_chat_receipts.h"
#include "services/messenger/mavu_chat_types.h"
#include "services/messenger/mavu_outgoing_text.h"
#include "services/profile/mavu_activity_status.h"
#include "services/realtime/mavu_chat_direct.h"

class MavuTranslation;
struct MavuMusicPickerEntry;

// The tracks a music attachment is picked from (the music picker's loader).
using ChatMusicTrackLoader = std::function<QCoro::Task<QList<MavuMusicPickerEntry>>()>;
class MavuChatOperations;
class MavuLocalChatCache;
class MavuChatVideoCache;
class MavuChatDrafts;

// Every timer of the conversation in one table; suites scale it down.
struct ChatScreenTimings {
  std::chrono::milliseconds poll{5000};
  std::chrono::milliseconds receiptBatch{220};
  std::chrono::milliseconds draftSave{400};
  std::chrono::milliseconds stickerRetry{30000};
  // How long a close waits for the queue's and the history's writes.
  std::chrono::milliseconds closeWrites{3000};
  // The call lookup's bounds: the own profile, then the conversation list.
  std::chrono::milliseconds profileLimit{8000};
  std::chrono::milliseconds conversationsLimit{12000};
  // After a failed earlier page the list waits this long (doubling per
  // failure, up to 64 times) before it asks again by itself.
  std::chrono::milliseconds earlierRetry{2000};
  // History notices of the direct channel: the first refresh, then at most
  // one per spacing.
  std::chrono::milliseconds directHistoryFirst{180};
  std::chrono::milliseconds directHistorySpacing{2000};
  // The direct inbox is written at most once per spacing, the latest rows
  // always (a flood of texts must not reseal the file for each).
  std::chrono::milliseconds directInboxWrites{250};

  ChatScreenTimings scaled(double factor) const;
};

// Wall time to the microsecond (ids, queue times, echo windows) and a
// monotonic time (retry spacing).
struct ChatScreenClock {
  std::function<qint64()> nowMicros;
  std::function<std::chrono::steady_clock::time_point()> steadyNow;
  static ChatScreenClock system();
};

// The parts other features supply; each is absent (does nothing) by default.
// The pin question a dialog asks before a pin change.
enum class ChatPinQuestion { pin, replace, unpin };

// The chat's automation settings as the settings sheet edits them.
struct ChatAutomation {
  qint64 autoDeleteSeconds = 0;
  bool autoTranscribe = true;
  bool operator==(const ChatAutomation&) const = default;
};

struct ChatAutomationRules {
  // The auto-delete choices in the sheet's order: seconds and label.
  static const QList<std::pair<qint64, QString>>& choices();
};

// The Radavivid+ features the chat menu starts.
enum class MavuChatFeature { group, watch, listen };

// A group chat made from the conversation.
struct ChatGroupCreated {
  QString conversationId;
  QString name;
};

// A transient notice of the conversation; a notice with an action stays
// until dismissed (duration 0).
struct ChatNotice {
  ChatNotice(QString text = {}, int durationMs = 4000, QString action = {})
      : text(std::move(text)), durationMs(durationMs), action(std::move(action)) {}
  QString text;
  int durationMs;
  QString action;
};

struct ChatScreenSeams {
  // The direct peer channel of a one-to-one conversation (conversation id,
  // own id, recipient id, the screen's callbacks); none keeps to the server.
  std::function<std::unique_ptr<MavuChatDirect>(QString, QString, std::optional<QString>,
                                                MavuChatDirectCallbacks)>
      directChannel;
  std::function<void()> offerRoomInvite;
  std::function<bool()> attachmentReady;
  std::function<bool()> recording;
  // The actions dialog of a failed text: "retry", "check", "draft", "dismiss"
  // or none (closed). Arguments: the entry and whether the composer holds text.
  std::function<QCoro::Task<std::optional<QString>>(MavuOutgoingText, bool)> outgoingActions;
  std::function<void(QString)> copyText;
  // The deletion scope dialog: the number of messages and whether "for
  // everyone" is offered; none when cancelled.
  std::function<QCoro::Task<std::optional<MavuMessageDeletionScope>>(int, bool)> deletionScope;
  std::function<QCoro::Task<bool>(ChatPinQuestion)> confirmPin;
  // The forward target picker over the offered conversations; none when dismissed.
  std::function<QCoro::Task<std::optional<MavuChatConversation>>(QList<MavuChatConversation>)>
      forwardTarget;
  std::function<QCoro::Task<std::optional<ChatAutomation>>(ChatAutomation)> automationSheet;
  // The Radavivid+ sheet; none when closed without a choice.
  std::function<QCoro::Task<std::optional<MavuChatFeature>>()> chooseFeature;
  // The features' pages over the conversation, each given the peer user id.
  std::function<void(std::optional<QString>)> openListening;
  std::function<QCoro::Task<std::optional<qint64>>()> pickMovie;
  std::function<void(qint64, std::optional<QString>)> openWatchTogether;
  std::function<QCoro::Task<std::optional<ChatGroupCreated>>(std::optional<QString>)> composeGroup;
  // A new conversation page (title, conversation id).
  std::function<void(QString, QString)> openConversation;
  // The system file picker of a category: the chosen local paths, none
  // chosen as an empty list.
  std::function<QCoro::Task<QStringList>(ChatAttachmentCategory)> pickFiles;
  // The review sheet; none when closed without sending.
  std::function<QCoro::Task<std::optional<ChatAttachmentReview>>(ChatAttachmentCategory,
                                                                 QList<ChatPickedFile>)>
      reviewAttachments;
  // The peer's identity from his profile, given his user id; none when the
  // profile names nobody.
  std::function<QCoro::Task<std::optional<MavuActivityPerson>>(QString)> peerProfile;
  // The call screen for a recipient, awaited until it closes (video flag).
  std::function<QCoro::Task<void>(QString, bool)> openCall;
  // The keyboard settings page as a full page, awaited until it closes.
  std::function<QCoro::Task<void>()> keyboardSettings;
  // Another user's page, given the user id.
  std::function<void(QString)> openProfile;
};

struct ChatScreenContext {
  MavuChatOperations& chat;
  MavuLocalChatCache& cache;
  MavuChatDrafts& drafts;
  ChatScreenClock clock = ChatScreenClock::system();
  ChatScreenTimings timings = {};
  ChatScreenSeams seams = {};
  // Chat videos kept in the offline cache; none plays everything streamed.
  MavuChatVideoCache* videos = nullptr;
  // The client's translation, shared with the feed; none offers no translation.
  std::shared_ptr<MavuTranslation> translation = nullptr;
  ChatMusicTrackLoader musicTracks = {};
};

struct ChatScreenArguments {
  QString title = QStringLiteral("Переписка");
  std::optional<QString> conversationId;
  std::optional<QString> recipientId;
  QString peerPicture;
  // The peer's identity when the caller knows it; else the screen looks it up.
  std::optional<MavuActivityPerson> peer;
};

class ChatScreenState : public QObject {
  Q_OBJECT

 public:
  static constexpr int kKnownIdWindow = 80;
  static constexpr double kFollowDistance = 28;
  static constexpr double kJumpDistance = 240;
  static constexpr double kReadMinHeight = 40;

  ChatScreenState(ChatScreenContext context, ChatScreenArguments arguments,
                  QObject* parent = nullptr);
  ~ChatScreenState() override;

  // Start-up: own id, opening, stickers, the poll timer.
  void start();
  // The orderly close; completes when the queue's and the history's writes
  // have ended, or after the close bound.
  QCoro::Task<void> close();

  // ---- What the view shows ----
  const QList<MavuChatMessage>& messages() const { return _messages; }
  const QList<MavuOutgoingEntry>& outgoing() const { return _outgoing; }
  const QHash<QString, QString>& textEchoes() const { return _textEchoes; }
  bool opening() const { return _opening; }
  bool loading() const { return _loading; }
  bool loadingEarlier() const { return _loadingEarlier; }
  // The list may ask for an earlier page by itself: none runs and no failed
  // one is waiting out its pause. The button asks regardless.
  bool earlierDue() const;
  bool historyLoaded() const { return _historyLoaded; }
  const std::optional<QString>& historyError() const { return _historyError; }
  const std::optional<QString>& olderCursor() const { return _olderCursor; }
  const std::optional<QString>& conversationId() const { return _conversationId; }
  bool conversationPending() const { return _conversationPending; }
  bool conversationIdMissing() const { return _conversationIdMissing; }
  // Shown history, direct rows or queued texts exist (before filter and search).
  bool listsAnything() const {
    return !_messages.isEmpty() || !_outgoing.isEmpty() || !_directInbox.isEmpty();
  }
  const std::optional<QString>& selfId() const { return _selfId; }
  const QSet<QString>& heldIncoming() const { return _heldIncoming; }
  const QSet<QString>& arrivedIds() const { return _arrivedIds; }
  bool showJumpToLatest() const { return _showJumpToLatest; }
  // The pinned message; null when none.
  const MavuChatMessage& pinnedMessage() const { return _pinnedMessage; }
  int pinRevision() const { return _pinRevision; }
  const std::optional<std::optional<MavuActivityStatus>>& peerActivity() const {
    return _peerActivity;
  }
  bool receiptsEnabled() const { return _receiptsEnabled; }
  const MavuChatReceipts& receipts() const { return _receipts; }
  const QHash<QString, QString>& stickerImages() const { return _stickerImages; }
  const QString& composerText() const { return _composer; }
  const std::optional<QString>& replyQuote() const { return _replyQuote; }
  const std::optional<QString>& composerNotice() const { return _composerNotice; }
  bool refreshing() const { return _fetching; }

  // Reading comfort (all chats) and the wallpaper (this chat).
  static constexpr double kTextSizeMin = 14;
  static constexpr double kTextSizeMax = 19;
  static constexpr int kWallpapers = 4;
  double textSize() const { return _textSize; }
  bool compactBubbles() const { return _compactBubbles; }
  int wallpaperIndex() const { return _wallpaperIndex; }
  QString wallpaperKey() const;
  // Automation settings.
  qint64 autoDeleteSeconds() const { return _autoDeleteSeconds; }
  bool autoTranscribe() const { return _autoTranscribe; }
  bool automationBusy() const { return _automationBusy; }
  // Selection and deletion.
  static constexpr int kDeletionChunk = 32;
  bool selecting() const { return _selecting; }
  const QSet<QString>& selectedIds() const { return _selectedIds; }
  bool deleting() const { return _deleting; }
  int deletionDone() const { return _deletionDone; }
  int deletionTotal() const { return _deletionTotal; }
  const QSet<QString>& hiddenIds() const { return _hiddenIds; }
  bool changingPin() const { return _changingPin; }
  const QSet<QString>& reactionsBusy() const { return _reactionsBusy; }
  bool forwarding() const { return _forwarding; }
  bool calling() const { return _calling; }
  const std::optional<QString>& callRecipientId() const { return _callRecipientId; }
  // Filters and search.
  ChatFilter chatFilter() const { return _chatFilter; }
  bool searchOpen() const { return _searchOpen; }
  const QString& searchText() const { return _searchText; }
  // Empty search text and no filter: the held-back rule applies.
  bool viewingTimeline() const;
  // The shown history, direct rows and queued texts after filter, search and
  // hidden ids, oldest first.
  QList<MavuChatMessage> visibleMessages() const;
  bool mine(const MavuShownMessage& message) const { return message.mine(_selfId); }
  const std::optional<ChatNotice>& lastNotice() const { return _lastNotice; }
  const QString& title() const { return _args.title; }
  // The header's name: the peer's, else the conversation's, else the title
  // the screen was opened with.
  QString chatTitle() const;
  const std::optional<MavuActivityPerson>& peer() const { return _peer; }
  // The peer's user id: the one the screen was opened for, else the peer's.
  std::optional<QString> recipientId() const;
  bool loadingIdentity() const { return _loadingIdentity; }
  const std::shared_ptr<MavuTranslation>& translation() const { return _ctx.translation; }
  const ChatMusicTrackLoader& musicTracks() const { return _ctx.musicTracks; }
  MavuChatOperations& chat() const { return _ctx.chat; }
  MavuChatVideoCache* videos() const { return _ctx.videos; }
  const ChatScreenArguments& arguments() const { return _args; }

  // ---- What the view reports ----
  // Distance from the newest end in logical pixels (NaN: unknown).
  void reportScroll(double distance, bool gestureActive = false);
  void setLaidOut(bool laidOut) { _laidOut = laidOut; }
  void setViewingTimeline(bool viewing) { _viewingTimeline = viewing; }
  void setOnTop(bool onTop);
  void setAppActive(bool active);
  void reportBubbleVisibility(qint64 number, double visibleFraction, double visibleHeight,
                              double bubbleHeight);
  // The composer's text changed (typing, a quick reply).
  void setComposerText(const QString& text);
  void setReplyQuote(std::optional<QString> quote) { _replyQuote = std::move(quote); }
  void clearComposerNotice();

  // ---- Actions ----
  void send();
  void sendText(const QString& text, bool clearDraft = false);
  QCoro::Task<void> refresh(bool initial = false);
  QCoro::Task<void> refreshAfterMutation();
  QCoro::Task<void> retryHistory();
  QCoro::Task<bool> loadEarlier(bool showError = true);
  void scrollToBottom(bool followIncoming = false);
  void retryOutgoingText(const QString& id);
  QCoro::Task<void> checkOutgoingText(QString id);
  QCoro::Task<void> showOutgoingActions(QString id);
  // The send slot is free (texts and attachments take turns).
  bool sendSlotFree() const { return !_sendSlotTaken; }
  // Whether the own-id lookup and the queue's restore have finished.
  bool selfResolved() const { return _selfResolved; }
  bool outgoingRestored() const;
  // The stored queue could not be read (a locked keyring, a missing key, a
  // damaged file): it is kept unwritten until a read succeeds.
  bool outgoingUnreadable() const;
  // A write of the direct inbox waits for its turn or runs.
  bool directInboxWritesPending() const { return directWritesRunning(_directWrites); }
  // The direct inbox writes made so far.
  int directInboxWriteCount() const;

  // Reading comfort; a failed write keeps the values and says so.
  void setTextSize(double size);
  void persistComfort();
  void setCompactBubbles(bool compact);
  void setWallpaper(int index);
  QCoro::Task<void> loadChatAutomation();
  QCoro::Task<void> loadChatIdentity();
  QCoro::Task<void> showChatAutomationSettings();
  // Inserts a quick reply into the composer; nothing is sent.
  // The Radavivid+ choice and the page it opens.
  QCoro::Task<void> showMessengerFeatures();
  void insertQuickReply(const QString& phrase);
  void beginReply(const QString& body);

  void beginMessageSelection(std::optional<QString> id = std::nullopt);
  void toggleMessageSelection(const QString& id);
  void exitMessageSelection();
  void selectAllVisibleMessages();
  QCoro::Task<void> deleteSelectedMessages();
  QCoro::Task<void> confirmMessageDeletion(QSet<QString> ids);
  QCoro::Task<void> performMessageDeletion(QString conversationId, QStringList ids,
                                           MavuMessageDeletionScope scope);
  // Runs the action of the last notice ("Повторить").
  void runNoticeAction();

  // The composer's readings: a text can go out (a conversation or a
  // recipient, no recording), and the peer of a personal chat.
  bool canSendText() const;
  // A voice message is starting, recording or finishing.
  bool voiceBusy() const;
  // The in-app keyboard's panel is open; it opens only while the custom
  // keyboard is switched on in the keyboard preferences.
  bool keyboardOpen() const { return _keyboardOpen; }
  void setKeyboardOpen(bool open);
  // The keyboard preferences changed: with the custom keyboard switched off
  // the panel closes.
  void keyboardSettingsChanged();
  // The keyboard settings page (when the conversation has one); the composer
  // takes the focus back when the page closes with the keyboard still on.
  bool offersKeyboardSettings() const { return bool(_ctx.seams.keyboardSettings); }
  QCoro::Task<void> showKeyboardSettings();
  // The service's sticker list, shared by the sticker sheet, the in-app
  // keyboard and the sticker pictures: the running or last request.
  QFuture<QList<MavuChatSticker>> stickersRequest();
  // The next stickersRequest asks the service again (a retry).
  void forgetStickersRequest() { _stickersList.reset(); }

  QCoro::Task<void> changePin(std::optional<MavuChatMessage> message);
  QCoro::Task<void> setReaction(QString id, MavuChatReaction reaction, bool toggle = true);
  QCoro::Task<void> editMessage(QString id, QString text);
  QCoro::Task<void> forwardMessage(QString text);
  QCoro::Task<void> call(bool video);
  QCoro::Task<std::optional<QString>> recipientForCall();
  // The other person's page of a one-to-one chat, found as the call's
  // recipient is; a group or an unknown peer gives the call's notice.
  bool offersPeerProfile() const { return bool(_ctx.seams.openProfile); }
  QCoro::Task<void> openPeerProfile();

  // ---- Attachments ----
  // No upload runs, no file is being picked, the chat is open and no
  // recording is starting, running or finishing.
  bool canAttach() const;
  void setPickingAttachment(bool picking);
  // Checks the limits, stores each file, then posts them as one message of
  // `kind`. Never fails: every failure becomes the composer's notice.
  QCoro::Task<void> uploadFiles(QString kind, QList<ChatPickedFile> files, QString caption = {});
  // Posts through the send slot once the upload is ready; `send` gives what
  // the answer tells. Fails with the send's failure or a refusal.
  QCoro::Task<MavuChatSent> postAttachment(std::shared_ptr<ChatUpload> upload,
                                           std::function<QCoro::Task<MavuChatSent>()> send);
  void cancelUpload();
  // A voice message is starting, recording or finishing: nothing else is
  // attached or typed out meanwhile.
  void setVoiceBusy(bool busy);
  void setComposerNotice(const QString& text);
  // Pick, review and send files of a category.
  QCoro::Task<void> pickAttachment(ChatAttachmentCategory category);
  // Picks a track of the user's library through `pick` and posts it as a
  // music attachment; failures become the composer's notice.
  QCoro::Task<void> pickMusicAttachment(std::function<QCoro::Task<std::optional<QString>>()> pick);
  // Uploads a drawing's PNG as a graffiti attachment.
  QCoro::Task<void> sendGraffiti(QByteArray png);
  bool uploading() const { return _upload != nullptr; }
  // The running upload, for steps that start outside uploadFiles.
  const std::shared_ptr<ChatUpload>& upload() const { return _upload; }
  const std::optional<ChatUploadProgress>& uploadProgress() const { return _uploadProgress; }

  void setChatFilter(ChatFilter filter);
  void toggleChatSearch();
  // Closes the search, clears its text and shows every kind of message.
  void showAllMessages();
  void setSearchText(const QString& text);
  // Back: true when the page may be left; otherwise the refused back's step ran.
  bool handleBack();

  // ---- Pure readings, shared with the benchmarks ----
  QStringList knownMessageIds();
  QString outgoingStorageId() const;
  std::optional<QString> draftKey() const;

 Q_SIGNALS:
  void changed();
  void scrollToNewestRequested(bool animate);
  void snackBar(QString text);
  void focusComposerRequested();
  void fetchEnded();
  void selfResolvedChanged();
  void outgoingRestoredChanged();
  void sendSlotFreed();
  void notice(ChatNotice notice);
  void focusSearchRequested();
  // The composer gives up the focus (the back step that closed the keyboard).
  void composerBlurRequested();
  void uploadProgressChanged();
  // Wakes an attachment waiting for the send slot (slot freed, cancel, close).
  void uploadWake();

 private:
  struct Writes;
  struct DirectInboxWrites;

  bool shown() const { return !_closed; }
  bool canPollChat() const;
  bool followingLatest() const;
  QCoro::Task<void> awaitSelf();
  QCoro::Task<void> awaitFetch();
  void launch(QCoro::Task<void> task, const char* what);

  QCoro::Task<void> loadSelf();
  QCoro::Task<void> openConversation();
  QCoro::Task<void> restoreLocalHistory(QString id);
  void pollTick();
  QCoro::Task<void> runFetch(bool initial);
  QCoro::Task<void> fetchLatest(bool initial);
  void recordRemovedMessages(const QSet<QString>& removed);
  void saveLocalHistory(const QString& id);
  void queueReceivedMessages(const QList<MavuChatMessage>& messages);
  void queueVisibleReads();
  void scheduleReceipts();
  QCoro::Task<void> sendReceipts();
  QCoro::Task<void> loadStickers(bool refresh = false);
  void refreshMissingStickerImages(const QList<MavuChatMessage>& messages);

  void drain();
  QCoro::Task<void> drainTextQueue();
  QCoro::Task<void> afterSend(MavuChatSent sent, bool refreshHistory);
  QCoro::Task<void> publishChatMutation();
  void saveOutgoingText();
  void startOutgoingRestore();
  QCoro::Task<void> readOutgoingText(QString key);
  void reconcileAndApplyEchoes();
  void applyTextEchoes(const QList<QPair<QString, MavuOutgoingEntry>>& echoes);
  MavuOutgoingEntry findOutgoing(const QString& id) const;
  void removeOutgoing(const MavuOutgoingEntry& entry);

  // The direct channel's side of the conversation (chat_screen_direct.cpp).
  void startDirectChat();
  QCoro::Task<void> restoreDirectInbox(QString conversationId);
  // Queues a write of the inbox as it is now; the generation that holds it.
  quint64 saveDirectInbox(const QString& conversationId);
  void flushDirectInbox();
  void trimDirectInbox();
  static bool directWritesRunning(const std::shared_ptr<DirectInboxWrites>& writes);
  QCoro::Task<bool> receiveDirectText(QString conversationId, QString directId, QString text,
                                      QString userId);
  bool reconcileDirectInbox(const QList<MavuChatMessage>& messages, bool cleared);
  QCoro::Task<void> sendPendingDirectText(QString conversationId);
  void acknowledgeDirectText(const QString& conversationId, const QString& directId);
  void retryDirectOutbox();
  void scheduleDirectHistory();
  void flushDirectHistory();

  void queueDraftSave();
  void persistDraft(const QString& text);
  void restoreDraft();
  void resolveAccountName();

  static QString failureMessage(std::exception_ptr failure);
  void showNotice(ChatNotice notice, std::function<void()> action = {});
  void loadComfort();
  bool uploadIsActive(const ChatUpload* upload) const;
  void setUploadProgress(std::optional<ChatUploadProgress> progress);
  void endUpload(const ChatUpload* upload);
  bool attachmentHoldsQueue() const;

  ChatScreenContext _ctx;
  ChatScreenArguments _args;
  bool _closed = false;
  bool _started = false;

  std::optional<QString> _conversationId;
  std::optional<MavuActivityPerson> _peer;
  std::optional<QString> _conversationTitle;
  bool _loadingIdentity = false;
  std::optional<QString> _selfId;
  std::optional<QString> _accountName;
  bool _accountNameResolved = false;
  bool _selfResolved = false;
  bool _opening = true;
  bool _conversationPending = false;
  bool _conversationIdMissing = false;

  QList<MavuChatMessage> _messages;
  bool _loading = true;
  std::optional<QString> _historyError;
  bool _historyLoaded = false;
  bool _fetching = false;
  int _directPollSkips = 0;
  std::optional<QString> _olderCursor;
  bool _olderLoaded = false;
  bool _loadingEarlier = false;
  std::optional<std::chrono::steady_clock::time_point> _earlierRetryAt;
  int _earlierFailures = 0;
  QSet<QString> _removedIds;
  qint64 _clearedThrough = -1;
  qint64 _knownIdsOffset = 0;
  QSet<QString> _heldIncoming;
  QSet<QString> _arrivedIds;
  bool _followScrollQueued = false;
  bool _showJumpToLatest = false;
  std::optional<std::optional<MavuActivityStatus>> _peerActivity;
  QHash<QString, MavuChatMessage> _directInbox;
  std::unique_ptr<MavuChatDirect> _direct;
  std::shared_ptr<DirectInboxWrites> _directWrites;
  std::optional<QFuture<void>> _directInboxRestore;
  QTimer _directHistoryTimer;
  bool _directHistoryPending = false;

  bool _laidOut = false;
  double _distance = 0;
  bool _gesture = false;
  bool _viewingTimeline = true;
  bool _onTop = true;
  bool _appActive = true;

  bool _receiptsEnabled = false;
  bool _sendingReceipts = false;
  QTimer _receiptTimer;
  MavuChatReceipts _receipts;
  QSet<qint64> _visibleIncoming;
  // Every incoming bubble the list reports seen, also while receipts are off:
  // the list reports a bubble only when its visibility changes, so those on
  // show when receipts switch on are read from here.
  QSet<qint64> _seenIncoming;

  std::optional<QFuture<QList<MavuChatSticker>>> _stickersList;
  quint64 _stickerRequest = 0;
  bool _stickersRequested = false;
  bool _loadingStickers = false;
  QHash<QString, QString> _stickerImages;
  std::optional<std::chrono::steady_clock::time_point> _stickerRetryAfter;

  MavuChatMessage _pinnedMessage;
  int _pinRevision = 0;

  QList<MavuOutgoingEntry> _outgoing;
  QHash<QString, QString> _textEchoes;
  bool _sendSlotTaken = false;
  std::shared_ptr<Writes> _writes;

  QString _composer;
  std::optional<QString> _replyQuote;
  std::optional<QString> _composerNotice;
  QTimer _draftTimer;
  bool _draftDirty = false;

  QTimer _pollTimer;

  double _textSize = 15.5;
  bool _compactBubbles = false;
  int _wallpaperIndex = 0;
  qint64 _autoDeleteSeconds = 0;
  bool _autoTranscribe = true;
  bool _automationBusy = false;

  bool _selecting = false;
  QSet<QString> _selectedIds;
  bool _deleting = false;
  int _deletionDone = 0;
  int _deletionTotal = 0;
  QSet<QString> _hiddenIds;
  bool _changingPin = false;
  QSet<QString> _reactionsBusy;
  bool _forwarding = false;
  bool _calling = false;
  bool _findingPeer = false;
  std::optional<QString> _callRecipientId;

  ChatFilter _chatFilter = ChatFilter::all;
  bool _searchOpen = false;
  QString _searchText;

  std::optional<ChatNotice> _lastNotice;
  std::function<void()> _noticeAction;

  std::shared_ptr<ChatUpload> _upload;
  bool _pickingAttachment = false;
  bool _voiceBusy = false;
  bool _keyboardOpen = false;
  std::optional<ChatUploadProgress> _uploadProgress;
};
