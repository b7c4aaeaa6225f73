/*
 * Runs one conversation from opening to close: its history, receipts, sticker images, outgoing
 * texts and draft. start() launches the opening, which settles the conversation id and then starts
 * the first fetch, the cached history and the stored queue; a timer polls from there on. Fetched
 * pages are merged into _messages, and a queued text leaves _outgoing once its copy is found among
 * them. Work is done in coroutines that may wake after the state has gone, so after a wait they
 * check a QPointer, and often _closed and the conversation id, before touching members. Queue
 * writes live in a shared object that can outlast the state.
 */
#include "screens/messenger/chat_screen_state.h"

#include <QDateTime>
#include <QPointer>
#include <QPromise>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>

#include <cmath>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "screens/messenger/chat_texts.h"
#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_patterns.h"
#include "services/gateway/mavu_secure_random.h"
#include "services/messenger/mavu_chat_drafts.h"
#include "services/messenger/mavu_chat_operations.h"
#include "services/messenger/mavu_history_merge.h"
#include "services/messenger/mavu_local_chat_cache.h"

using mavu::operations::parseInteger;

namespace {

// Dividing by 1000 drops the part below a millisecond, which QDateTime cannot hold: 1500999
// microseconds become 1500 ms.
QDateTime utcFromMicros(qint64 micros) {
  return QDateTime::fromMSecsSinceEpoch(micros / 1000, QTimeZone::utc());
}

// Server ids are compared as text, so the form is strict: "12" passes, while an empty text, "0"
// and "-3" do not.
bool positiveInteger(const QString& text) {
  static const QRegularExpression pattern = mavuWholePattern(QStringLiteral("[1-9][0-9]*"));
  return mavuMatchesWhole(pattern, text);
}

}  // namespace

// The queue's write loop: it waits for the restore, then writes the latest
// queue until nothing changed meanwhile. It outlives the conversation, so a
// close never loses the last change. A stored queue that could not be read
// is never written over: the loop ends unwritten and the next change reads
// again.
class ChatOutgoingWrites : public QObject {
  Q_OBJECT
 public:
  // A copy of _outgoing as of the last saveOutgoingText(). The entries are shared pointers, so a
  // status changed later shows here as well.
  QList<MavuOutgoingEntry> queue;
  // Set when the queue changes and cleared just before a write begins, so a change made during the
  // write asks for another one.
  bool dirty = false;
  // True while a write loop exists; saveOutgoingText() starts a new one only when it is false, so
  // two loops never write the same key at once.
  bool running = false;
  // Lets the stored queue be read once. A failed read lowers it again so that a later change can
  // start another attempt.
  bool restoreStarted = false;
  // The stored rows, if there were any, have been merged in. Nothing is written before this, or
  // those rows would be lost.
  bool restored = false;
  bool unreadable = false;
 Q_SIGNALS:
  // Also sent after a failed read, since the waiting loop has to wake for either result.
  void restoredChanged();
  void loopEnded();
};

// Qt's moc does not handle nested classes with Q_OBJECT, so the signals sit in the class above and
// the nested type just inherits them.
struct ChatScreenState::Writes : ChatOutgoingWrites {};

namespace {

// The shared pointer in the parameters keeps the queue alive for as long as the loop runs. The key
// is a copy made at launch, independent of the state it came from.
QCoro::Task<void> writeOutgoingLoop(std::shared_ptr<ChatOutgoingWrites> writes,
                                    MavuLocalChatCache* cache, QString key) {
  // The cache is a plain pointer, so its lifetime token is tested before each save; once the cache
  // is gone the loop ends instead of calling into it.
  const std::weak_ptr<const void> cacheLife = cache->lifetime();
  writes->running = true;
  while (!writes->restored && !writes->unreadable) {
    auto restoring = mavuSignalOrGone(writes.get(), &ChatOutgoingWrites::restoredChanged);
    co_await std::move(restoring);
  }
  while (writes->restored && writes->dirty && !cacheLife.expired()) {
    // Lowered before the save, not after it. If two changes arrive while one save is running, the
    // flag is up again and a single further pass writes the newest queue.
    writes->dirty = false;
    try {
      auto saving = cache->saveOutgoing(key, writes->queue);
      co_await std::move(saving);
    } catch (...) {
      // The queue in memory stays authoritative; the next change writes again.
    }
  }
  // Lowered before the signal, because close() tests it as soon as the signal wakes it.
  writes->running = false;
  Q_EMIT writes->loopEnded();
}

}  // namespace

QString ChatScreenState::failureMessage(std::exception_ptr failure) {
  return mavuFailureText(failure, QStringLiteral("Ошибка"));
}

ChatScreenTimings ChatScreenTimings::scaled(double factor) const {
  const auto scale = [factor](std::chrono::milliseconds value) {
    // Truncates, with a floor of 1 ms: 250 ms times 0.001 gives 0 and becomes 1, so no interval
    // turns into zero.
    return std::chrono::milliseconds(qMax<qint64>(1, qint64(double(value.count()) * factor)));
  };
  // The values are given by position and must follow the order of the struct's members.
  // closeWrites is passed through unscaled.
  return {scale(poll),
          scale(receiptBatch),
          scale(draftSave),
          scale(stickerRetry),
          closeWrites,
          scale(profileLimit),
          scale(conversationsLimit),
          scale(earlierRetry),
          scale(directHistoryFirst),
          scale(directHistorySpacing),
          scale(directInboxWrites)};
}

// Two clocks for two uses: wall time in microseconds stamps messages, while the steady clock
// measures retry delays and does not jump when the system time is changed.
ChatScreenClock ChatScreenClock::system() {
  return {[] {
            return std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
          },
          [] { return std::chrono::steady_clock::now(); }};
}

ChatScreenState::ChatScreenState(ChatScreenContext context, ChatScreenArguments arguments,
                                 QObject* parent)
    : QObject(parent),
      _ctx(std::move(context)),
      _args(std::move(arguments)),
      _writes(std::make_shared<Writes>()) {
  // Receipts and drafts fire once per start of their timer, while the poll timer repeats. Nothing
  // runs until start(); the constructor just connects.
  _receiptTimer.setSingleShot(true);
  _draftTimer.setSingleShot(true);
  connect(&_receiptTimer, &QTimer::timeout, this, [this] { launch(sendReceipts(), "receipts"); });
  connect(&_draftTimer, &QTimer::timeout, this, [this] { persistDraft(_composer); });
  connect(&_pollTimer, &QTimer::timeout, this, &ChatScreenState::pollTick);
  connect(this, &ChatScreenState::sendSlotFreed, this, &ChatScreenState::uploadWake);
}

ChatScreenState::~ChatScreenState() {
  if (!_closed) {
    // Without a close: store a dirty draft; the write loop finishes on its own.
    _closed = true;
    _draftTimer.stop();
    if (_draftDirty) persistDraft(_composer);
  }
  // close() makes these two calls as well, so both have to stand being called a second time.
  if (_direct) _direct->dispose();
  flushDirectInbox();
}

// Ties a task to this state. Work that must outlast it, such as the queue's write loop, goes to
// mavuLaunch() with no owner instead.
void ChatScreenState::launch(QCoro::Task<void> task, const char* what) {
  mavuLaunch(this, std::move(task), what);
}

bool ChatScreenState::outgoingRestored() const { return _writes->restored; }

bool ChatScreenState::outgoingUnreadable() const { return _writes->unreadable; }

void ChatScreenState::start() {
  if (_started) return;
  _started = true;
  _conversationId = _args.conversationId;
  _peer = _args.peer;
  // Read before loadSelf() is launched. When the session already names the user, loadSelf() asks
  // nobody and, as QCoro tasks start at once, has marked the id resolved before the opening
  // begins.
  _selfId = _ctx.chat.sessionUserId();
  resolveAccountName();
  launch(loadSelf(), "own id");
  launch(openConversation(), "opening");
  launch(loadStickers(), "stickers");
  loadComfort();
  _pollTimer.start(_ctx.timings.poll);
}

void ChatScreenState::resolveAccountName() {
  // The lambda captures nothing and gets what it needs as parameters: those are copied into the
  // coroutine's frame, while captures would die with the lambda object when this method returns.
  auto run = [](QPointer<ChatScreenState> self, MavuChatOperations* chat) -> QCoro::Task<void> {
    auto naming = chat->accountName();
    const std::optional<QString> name = co_await std::move(naming);
    if (!self) co_return;
    self->_accountName = name;
    // Resolved means the question has been answered, even if the answer was no name.
    self->_accountNameResolved = true;
    // Both parts of the draft key may now be known.
    if (self->_selfResolved) {
      // This method and loadSelf() share the draft step, and whichever finishes second does it.
      // Text typed meanwhile is saved over the stored draft; otherwise the stored draft is read.
      if (self->_draftDirty) {
        self->_draftTimer.stop();
        self->persistDraft(self->_composer);
      } else {
        self->restoreDraft();
      }
    }
  };
  launch(run(QPointer(this), &_ctx.chat), "account name");
}

// Waits until the question of the own id is settled, which does not mean an id is known. It also
// returns when the state has gone, so callers have to check their own pointer afterwards.
QCoro::Task<void> ChatScreenState::awaitSelf() {
  QPointer<ChatScreenState> self(this);
  while (self && !self->_selfResolved) {
    auto resolving = mavuSignalOrGone(this, &ChatScreenState::selfResolvedChanged);
    co_await std::move(resolving);
  }
}

// Returns at once when no fetch is running. The loop tests the flag again after waking, because
// another fetch may have started in between.
QCoro::Task<void> ChatScreenState::awaitFetch() {
  QPointer<ChatScreenState> self(this);
  while (self && self->_fetching) {
    auto ending = mavuSignalOrGone(this, &ChatScreenState::fetchEnded);
    co_await std::move(ending);
  }
}

QCoro::Task<void> ChatScreenState::loadSelf() {
  QPointer<ChatScreenState> self(this);
  if (!_selfId) {
    try {
      // The own summary names the user when the token does not.
      auto asking = _ctx.chat.ownUserId();
      const std::optional<QString> id = co_await std::move(asking);
      if (!self || _closed) co_return;
      if (id) _selfId = id;
    } catch (...) {
    }
    if (!self) co_return;
  }
  _selfResolved = true;
  Q_EMIT selfResolvedChanged();
  if (_closed || !_selfId) co_return;
  Q_EMIT changed();
  // Without the account name the draft key is incomplete; resolveAccountName() then does the draft
  // step.
  if (!_accountNameResolved) co_return;
  if (_draftDirty) {
    _draftTimer.stop();
    persistDraft(_composer);
  } else {
    restoreDraft();
  }
}

// Finds the conversation id in order of cost: the one already known, the one remembered on this
// device, then the server. Having none is not an error for a chat with no messages yet. Once it is
// settled, the history, the stored queue and the direct channel are started.
QCoro::Task<void> ChatScreenState::openConversation() {
  QPointer<ChatScreenState> self(this);
  if (!_opening) {
    _opening = true;
    Q_EMIT changed();
  }
  try {
    if (!_conversationId && _args.recipientId) {
      // A retry of a pending opening skips the remembered id and goes straight to the server.
      if (!_conversationPending) {
        auto remembering = _ctx.cache.rememberedConversation(*_args.recipientId);
        const std::optional<QString> remembered = co_await std::move(remembering);
        if (!self || _closed) co_return;
        if (remembered) _conversationId = remembered;
      }
      if (!_conversationId) {
        auto asking = _ctx.chat.conversationForUser(*_args.recipientId);
        const std::optional<MavuChatConversation> found = co_await std::move(asking);
        if (!self || _closed) co_return;
        if (found && !found->id.isEmpty()) _conversationId = found->id;
        // The answer may name the person without having a conversation id, so the peer is taken
        // separately.
        if (found && !_peer) _peer = found->person;
      }
    }
    if (!_conversationId) {
      const bool unconfirmed = std::any_of(_outgoing.begin(), _outgoing.end(), [](const auto& e) {
        return e->status == MavuOutgoingStatus::unconfirmed;
      });
      // Here a missing id is a failure: a text was sent without an id coming back, or may have
      // been delivered without an answer. Throwing leads to the handler, which keeps the
      // conversation pending so that the poll asks again.
      if (_conversationIdMissing || (_conversationPending && unconfirmed)) {
        throw MavuApiException(QStringLiteral("Сервер ещё не вернул ID переписки"));
      }
    }
    // Must be lowered before refresh() and drain() below, since both return without doing anything
    // while it is set.
    _opening = false;
    _composerNotice.reset();
    _conversationPending = false;
    _conversationIdMissing = false;
    Q_EMIT changed();
    // Started this late because the storage key may be built from the conversation id found above.
    startOutgoingRestore();
    const QString id = _conversationId.value_or(QString());
    // The first fetch starts before the restore looks at it.
    auto first = refresh(true);
    launch(std::move(first), "first fetch");
    launch(restoreLocalHistory(id), "cached history");
    launch(loadChatAutomation(), "automation");
    launch(loadChatIdentity(), "identity");
    startDirectChat();
    drain();
  } catch (...) {
    if (!self || _closed) co_return;
    _opening = false;
    _loading = false;
    // With no id the opening counts as unfinished and pollTick() repeats it. If an id is there,
    // polling goes on with ordinary fetches.
    _conversationPending = !_conversationId.has_value();
    _historyError = failureMessage(std::current_exception());
    Q_EMIT changed();
  }
}

// An empty name falls through to the next source, so the title from the arguments shows until
// something better is known.
QString ChatScreenState::chatTitle() const {
  if (_peer && !_peer->name.isEmpty()) return _peer->name;
  if (_conversationTitle && !_conversationTitle->isEmpty()) return *_conversationTitle;
  return _args.title;
}

std::optional<QString> ChatScreenState::recipientId() const {
  if (_args.recipientId) return _args.recipientId;
  if (_peer) return _peer->id;
  return std::nullopt;
}

// Who the conversation is with: a chat opened from a notification or a link
// knows only an id, and takes its name and badges from here. Failures leave
// what the screen has.
QCoro::Task<void> ChatScreenState::loadChatIdentity() {
  QPointer<ChatScreenState> self(this);
  // A known peer needs no lookup, and the flag keeps two lookups from overlapping. It is lowered
  // after a failure too, so a later call can try again.
  if (_peer || _loadingIdentity) co_return;
  _loadingIdentity = true;
  try {
    if (_conversationId) {
      const QString conversation = *_conversationId;
      auto asking = _ctx.chat.conversationInfo(conversation);
      const std::optional<MavuChatConversation> info = co_await std::move(asking);
      if (!self) co_return;
      // A group opened with its own name keeps it.
      if (!_closed && _conversationId == conversation && info &&
          (info->person || _args.title == QStringLiteral("Переписка"))) {
        _peer = info->person;
        _conversationTitle = info->name;
        Q_EMIT changed();
      }
    } else if (const std::optional<QString> recipient = _args.recipientId;
               recipient && _ctx.seams.peerProfile) {
      auto reading = _ctx.seams.peerProfile(*recipient);
      const std::optional<MavuActivityPerson> person = co_await std::move(reading);
      if (!self) co_return;
      // The answer is used only if it is about the recipient asked for and the screen is still
      // shown.
      if (shown() && person && person->id == *recipient) {
        _peer = person;
        Q_EMIT changed();
      }
    }
  } catch (...) {
    if (!self) co_return;
  }
  _loadingIdentity = false;
}

QCoro::Task<void> ChatScreenState::restoreLocalHistory(QString id) {
  QPointer<ChatScreenState> self(this);
  if (id.isEmpty()) co_return;
  auto reading = _ctx.cache.readShownHistory(id);
  MavuStoredHistory cached = co_await std::move(reading);
  if (!self || cached.messages.isEmpty()) co_return;
  // Rows without a cursor entry yield to the network page when it comes.
  if (!cached.hasPagination) {
    auto fetching = awaitFetch();
    co_await std::move(fetching);
    if (!self) co_return;
  }
  // Some rows cannot be told apart as own or foreign without the own id, so these wait for it.
  if (MavuChatMessages::needsSelfId(cached.messages, _selfId)) {
    auto waiting = awaitSelf();
    co_await std::move(waiting);
    if (!self) co_return;
  }
  // Checked after the waits, as a network page may have arrived meanwhile. Any loaded history
  // beats the cached one, which is then dropped whole.
  if (_closed || _conversationId != id || _historyLoaded || !_messages.isEmpty()) co_return;
  _messages = std::move(cached.messages);
  _olderCursor = cached.olderCursor;
  // The cached rows end the loading state, but _historyLoaded stays false, so the next page is
  // still merged as the first of the visit.
  _loading = false;
  reconcileAndApplyEchoes();
  Q_EMIT changed();
}

// A missing id does not stop polling when the opening is pending, because the poll is what retries
// it.
bool ChatScreenState::canPollChat() const {
  return shown() && (_conversationId || _conversationPending) && !_opening && !_deleting &&
         _appActive && _onTop;
}

// One tick does one thing: retry a pending opening, continue a scheduled direct history fetch, or
// fetch the latest page.
void ChatScreenState::pollTick() {
  if (!canPollChat()) return;
  if (_ctx.seams.offerRoomInvite) _ctx.seams.offerRoomInvite();
  if (_conversationPending) {
    launch(openConversation(), "opening");
    return;
  }
  retryDirectOutbox();
  if (_directHistoryPending) {
    scheduleDirectHistory();
    return;
  }
  if (_direct && _direct->canDeferHistory()) {
    // While the direct channel lets history wait, four ticks are skipped and the fifth fetches:
    // the counter reaches 5, the test fails, and refresh() sets it back to 0.
    ++_directPollSkips;
    if (_directPollSkips < 5) return;
  }
  launch(refresh(), "poll");
}

// Joins callers onto one fetch. If one is running, a second caller simply waits for it, and its
// own `initial` has no effect.
QCoro::Task<void> ChatScreenState::refresh(bool initial) {
  if (_opening) co_return;
  _directPollSkips = 0;
  if (!_fetching) {
    _fetching = true;
    launch(runFetch(initial), "fetch");
  }
  auto waiting = awaitFetch();
  co_await std::move(waiting);
}

QCoro::Task<void> ChatScreenState::runFetch(bool initial) {
  QPointer<ChatScreenState> self(this);
  try {
    auto fetching = fetchLatest(initial);
    co_await std::move(fetching);
  } catch (...) {
  }
  if (!self) co_return;
  // Reached after success and failure alike. The flag falls before the signal because awaitFetch()
  // tests it again on waking.
  _fetching = false;
  Q_EMIT fetchEnded();
}

// A fetch already under way may have asked the server before the change was made, so it is waited
// out and a new one follows.
QCoro::Task<void> ChatScreenState::refreshAfterMutation() {
  QPointer<ChatScreenState> self(this);
  auto running = awaitFetch();
  co_await std::move(running);
  if (!self || _closed) co_return;
  auto again = refresh();
  co_await std::move(again);
}

QCoro::Task<void> ChatScreenState::retryHistory() {
  if (_conversationPending) {
    auto opening = openConversation();
    co_await std::move(opening);
  } else {
    auto fetching = refresh(true);
    co_await std::move(fetching);
  }
}

// Gives the page request a bounded set of ids and moves on through the list from call to call.
// With a window of 100 and 250 ids, the calls start at 0, 100 and 200; the third wraps round to 0
// to 49, and the fourth starts at 300 % 250 = 50.
QStringList ChatScreenState::knownMessageIds() {
  QStringList ids;
  ids.reserve(_messages.size());
  for (const MavuChatMessage& message : std::as_const(_messages)) {
    // Rows without a positive server number are left out.
    if (message->number && *message->number > 0) ids.append(message->id);
  }
  if (ids.size() <= kKnownIdWindow) return ids;
  const qint64 start = _knownIdsOffset % ids.size();
  _knownIdsOffset = start + kKnownIdWindow;
  QStringList window;
  window.reserve(kKnownIdWindow);
  for (int i = 0; i < kKnownIdWindow; ++i) window.append(ids.at((start + i) % ids.size()));
  return window;
}

QCoro::Task<void> ChatScreenState::fetchLatest(bool initial) {
  QPointer<ChatScreenState> self(this);
  const std::optional<QString> id = _conversationId;
  // Remembered before the request. If the pin changes while the page is on its way, the page's
  // view of it is older and gets ignored.
  const int pinRevision = _pinRevision;
  // No id means a chat that has not begun: it shows as loaded and empty, not as an error.
  if (!id || id->isEmpty()) {
    if (shown()) {
      _loading = false;
      _historyError.reset();
      _messages.clear();
      Q_EMIT changed();
    }
    co_return;
  }
  try {
    auto asking = _ctx.chat.chatMessagePage(*id, std::nullopt, knownMessageIds());
    const MavuChatMessagePage page = co_await std::move(asking);
    if (!self) co_return;
    const bool pinNeedsSelf =
        page.pinnedMessage && MavuChatMessages::needsSelfId({page.pinnedMessage}, _selfId);
    if (MavuChatMessages::needsSelfId(page.messages, _selfId) || pinNeedsSelf) {
      auto waiting = awaitSelf();
      co_await std::move(waiting);
      if (!self) co_return;
    }
    if (_closed || _conversationId != id) co_return;

    // From here to the end of the merge there is no further wait, so the state compared here is
    // the state that gets replaced. A co_await added below would let other coroutines change
    // _messages in between.
    const MavuHistoryMerge merge = MavuHistoryMerge::of(
        {_messages, _historyLoaded, _olderLoaded, _olderCursor, _removedIds, _clearedThrough},
        page);
    // Only a clearing seen happen: the first page of a visit brings an old one.
    const bool clearedAdvanced = _historyLoaded && merge.clearedThrough > _clearedThrough;
    _clearedThrough = merge.clearedThrough;

    bool pinChanged = false;
    if (page.pinnedKnown && _pinRevision == pinRevision) {
      if (!page.pinnedMessage) {
        pinChanged = _pinnedMessage != nullptr;
      } else {
        const QString& pinId = page.pinnedMessage->id;
        // A pin that was removed or lies at or below the cleared number is not taken over; the
        // present one stays.
        if (!_removedIds.contains(pinId) && !merge.removed.contains(pinId) &&
            page.pinnedMessage->numberOrZero() > _clearedThrough) {
          pinChanged = !MavuChatMessages::sameMessage(page.pinnedMessage, _pinnedMessage);
        }
      }
    }
    const bool activityChanged =
        page.peerActivityKnown && (!_peerActivity || *_peerActivity != page.peerActivity);
    const bool receiptSwitch = page.receiptAck != _receiptsEnabled;
    // Read before the new rows are applied, because their layout changes the distance to the
    // bottom.
    const bool follow = followingLatest() && _viewingTimeline;
    const auto echoes = MavuTextEchoes::reconcile(merge.merged, _outgoing, _textEchoes, _selfId);
    const std::optional<QString> sending =
        MavuTextEchoes::sendingEcho(merge.merged, _outgoing, _textEchoes, _selfId);

    QSet<QString> newIncoming;
    // Picks out what really is news. With 120 as the last old number, fresh rows 119, 121 and 122
    // yield the last two. Rows already shown through the direct inbox and echoes of own texts are
    // left out, and the first page of a visit counts as no news at all.
    if (_historyLoaded && merge.lastOld) {
      QSet<QString> echoIds;
      for (const auto& echo : echoes) echoIds.insert(echo.first);
      for (const MavuChatMessage& message : merge.fresh) {
        if (!message->number || *message->number <= *merge.lastOld) continue;
        const QString directId = message->directId;
        if (!directId.isEmpty() && _directInbox.contains(directId)) continue;
        if (echoIds.contains(message->id) || message->id == sending) continue;
        newIncoming.insert(message->id);
      }
    }
    const bool directReconciled = reconcileDirectInbox(merge.fresh, clearedAdvanced);

    // A poll that brought nothing different skips this block and sends no change signal, so the
    // view is not rebuilt for nothing.
    const bool apply = merge.historyChanged || merge.cursorChanged || _loading ||
                       _historyError.has_value() || pinChanged || activityChanged ||
                       receiptSwitch || !merge.removed.isEmpty() || !echoes.isEmpty() ||
                       directReconciled;
    if (apply) {
      // Has to run before _messages is replaced: it looks up the direct ids of the removed rows in
      // the old list.
      recordRemovedMessages(merge.removed);
      if (pinChanged) _pinnedMessage = page.pinnedMessage;
      if (activityChanged) _peerActivity = page.peerActivity;
      const bool receiptsSwitchedOn = page.receiptAck && !_receiptsEnabled;
      _receiptsEnabled = page.receiptAck;
      // A stored history shows before the first page: its bubbles were seen
      // while receipts were still off.
      if (receiptsSwitchedOn && _viewingTimeline) _visibleIncoming.unite(_seenIncoming);
      applyTextEchoes(echoes);
      // A reader at the bottom sees the new rows arrive. For one who has scrolled away they are
      // held until reportScroll() or scrollToBottom() releases them.
      if (follow) {
        _arrivedIds.unite(newIncoming);
        _heldIncoming.clear();
      } else {
        _heldIncoming.unite(newIncoming);
      }
      if (merge.historyChanged) {
        // Drops ids that no longer belong to a shown row, so these sets do not grow over a long
        // visit. Direct inbox rows count as shown though they are not in the merged list. The
        // numeric sets are compared through the number's decimal text, which is the form of the
        // id.
        QSet<QString> shownIds;
        shownIds.reserve(merge.merged.size() + _directInbox.size());
        for (const MavuChatMessage& message : merge.merged) shownIds.insert(message->id);
        for (const MavuChatMessage& message : std::as_const(_directInbox)) {
          shownIds.insert(message->id);
        }
        const auto keepShown = [&](QSet<QString>& set) {
          set.removeIf([&](const QString& value) { return !shownIds.contains(value); });
        };
        keepShown(_arrivedIds);
        keepShown(_heldIncoming);
        const auto dropHidden = [&](qint64 number) {
          return !shownIds.contains(QString::number(number));
        };
        _visibleIncoming.removeIf(dropHidden);
        _seenIncoming.removeIf(dropHidden);
        _textEchoes.removeIf([&](const QHash<QString, QString>::iterator& it) {
          return !shownIds.contains(it.key());
        });
        _messages = merge.merged;
      }
      _loading = false;
      _historyError.reset();
      _olderCursor = merge.olderCursor;
      Q_EMIT changed();
      if (!newIncoming.isEmpty() && follow && _laidOut) scrollToBottom(true);
    }
    // Outside the block above: receipts are queued even when the page changed nothing visible.
    queueReceivedMessages(merge.fresh);
    queueVisibleReads();
    refreshMissingStickerImages(merge.merged);
    // Taken before _historyLoaded is raised at the end, so the recipient's conversation id is
    // stored once per visit.
    const bool firstMerge = !_historyLoaded;
    if (firstMerge || merge.historyChanged || merge.cursorChanged) saveLocalHistory(*id);
    if (firstMerge && _args.recipientId) {
      auto remember = [](MavuLocalChatCache* cache, QString peer,
                         QString conversation) -> QCoro::Task<void> {
        try {
          auto storing = cache->rememberConversation(peer, conversation);
          co_await std::move(storing);
        } catch (...) {
        }
      };
      launch(remember(&_ctx.cache, *_args.recipientId, *id), "remember conversation");
    }
    // The new page did not join up with the rows held, so older pages loaded before no longer
    // count.
    if (!merge.contiguous) _olderLoaded = false;
    _historyLoaded = true;
  } catch (...) {
    if (!self || _closed) co_return;
    // With rows on screen and an error already shown, a further failed poll stays silent. An
    // initial load, a first failure or an empty list reports it.
    if (initial || !_historyError || _messages.isEmpty()) {
      _loading = false;
      _historyError = failureMessage(std::current_exception());
      Q_EMIT changed();
    }
  }
}

void ChatScreenState::recordRemovedMessages(const QSet<QString>& removed) {
  if (removed.isEmpty()) return;
  // Kept for the rest of the visit, so a later page or an older one cannot bring these rows back.
  _removedIds.unite(removed);
  const qsizetype before = _outgoing.size();
  _outgoing.removeIf([&](const MavuOutgoingEntry& entry) {
    return entry->serverId && removed.contains(*entry->serverId);
  });
  if (_outgoing.size() != before) saveOutgoingText();
  for (const MavuChatMessage& message : std::as_const(_messages)) {
    if (!removed.contains(message->id)) continue;
    _directInbox.remove(message->directId);
  }
  _heldIncoming.subtract(removed);
  _arrivedIds.subtract(removed);
  if (_pinnedMessage && removed.contains(_pinnedMessage->id)) {
    // Makes a fetch that started earlier ignore its pin, which could be the one removed here.
    ++_pinRevision;
    _pinnedMessage.reset();
  }
}

void ChatScreenState::saveLocalHistory(const QString& id) {
  // Only the rows a file keeps are handed over; the rest is the cache's work.
  const qsizetype from = qMax<qsizetype>(0, _messages.size() - MavuLocalChatCache::kMaxRows - 1);
  QList<MavuChatMessage> kept = _messages.mid(from);
  auto write = [](MavuLocalChatCache* cache, QString id, QList<MavuChatMessage> kept,
                  std::optional<QString> cursor) -> QCoro::Task<void> {
    try {
      auto saving = cache->saveShownHistory(id, std::move(kept), cursor);
      co_await std::move(saving);
    } catch (...) {
    }
  };
  launch(write(&_ctx.cache, id, std::move(kept), _olderCursor), "history save");
}

// Before the first layout there is no distance, and the view counts as being at the bottom. Later
// an unknown distance (NaN) or a finger or wheel still moving the list counts as not following.
bool ChatScreenState::followingLatest() const {
  if (!_laidOut) return true;
  return !std::isnan(_distance) && _distance < kFollowDistance && !_gesture;
}

void ChatScreenState::reportScroll(double distance, bool gestureActive) {
  _gesture = gestureActive;
  // NaN is passed on by hand: qMax(0.0, NaN) would give 0, which reads as standing exactly at the
  // bottom. Overscroll below zero is cut to 0.
  _distance = std::isnan(distance) ? distance : qMax(0.0, distance);
  if (!_laidOut || !shown()) return;
  const bool far = !std::isnan(_distance) && _distance > kJumpDistance;
  const bool release = _viewingTimeline && !std::isnan(_distance) && _distance < kFollowDistance &&
                       !_heldIncoming.isEmpty();
  // Signals only when the jump button flips or held rows are released, not for each scroll
  // position.
  if (far != _showJumpToLatest || release) {
    _showJumpToLatest = far;
    if (release) _heldIncoming.clear();
    Q_EMIT changed();
  }
}

// With `followIncoming` the scroll is automatic and can still be called off; without it somebody
// asked for the bottom, which also releases the held rows.
void ChatScreenState::scrollToBottom(bool followIncoming) {
  if (!shown()) return;
  if (!followIncoming && !_heldIncoming.isEmpty()) {
    _heldIncoming.clear();
    Q_EMIT changed();
  }
  if (followIncoming) {
    if (_followScrollQueued) return;
    _followScrollQueued = true;
  }
  // Put off to the next turn of the event loop so that the change just signalled can be handled
  // first. Several automatic requests within one turn share a single scroll.
  QTimer::singleShot(0, this, [this, followIncoming] {
    if (followIncoming) _followScrollQueued = false;
    if (!shown() || !_laidOut) return;
    // Checked again because the reader may have scrolled away since the request.
    if (followIncoming && !(_viewingTimeline && followingLatest())) return;
    if (_distance == 0) return;
    Q_EMIT scrollToNewestRequested(true);
  });
}

void ChatScreenState::setOnTop(bool onTop) {
  _onTop = onTop;
  // Messages visible while another page lay on top were not marked as read; they are queued now.
  // setAppActive() does the same for the program coming to the front.
  if (onTop) queueVisibleReads();
}

void ChatScreenState::setAppActive(bool active) {
  _appActive = active;
  if (active) queueVisibleReads();
}

void ChatScreenState::reportBubbleVisibility(qint64 number, double visibleFraction,
                                             double visibleHeight, double bubbleHeight) {
  if (!shown() || number <= 0) return;
  // Half of the bubble must show, or kReadMinHeight if that is less. A bubble 60 high needs at
  // most 30, while a very tall one need not show half of itself.
  const bool seen = visibleFraction > 0 && visibleHeight >= qMin(bubbleHeight / 2, kReadMinHeight);
  if (seen) {
    // Recorded even while receipts are off; fetchLatest() turns these into visible messages when
    // the server switches receipts on.
    _seenIncoming.insert(number);
  } else {
    _seenIncoming.remove(number);
  }
  if (!_receiptsEnabled || !_viewingTimeline) {
    _visibleIncoming.remove(number);
    return;
  }
  if (seen) {
    _visibleIncoming.insert(number);
    queueVisibleReads();
  } else {
    _visibleIncoming.remove(number);
  }
}

void ChatScreenState::queueReceivedMessages(const QList<MavuChatMessage>& messages) {
  if (!_receiptsEnabled) return;
  for (const MavuChatMessage& message : messages) {
    // Rows without a server number cannot be acknowledged, and own messages need no receipt.
    if (!message->number || *message->number <= 0) continue;
    if (message->mine(_selfId)) continue;
    _receipts.queueDelivered(*message->number);
  }
  scheduleReceipts();
}

void ChatScreenState::queueVisibleReads() {
  // A read needs all four: receipts on, the timeline in view, the page on top and the program
  // active. The visible set is kept meanwhile, so nothing is lost by returning here.
  if (!_receiptsEnabled || !_viewingTimeline || !_onTop || !_appActive) return;
  for (qint64 number : std::as_const(_visibleIncoming)) {
    if (_receipts.confirmed(number).value_or(false)) continue;
    if (_removedIds.contains(QString::number(number))) continue;
    _receipts.queueRead(number);
  }
  scheduleReceipts();
}

void ChatScreenState::scheduleReceipts() {
  // A running timer is not restarted, so a steady stream of messages cannot push the batch back
  // for ever. While a batch is being sent, sendReceipts() calls this again at its end.
  if (_receiptsEnabled && _receipts.hasPending() && !_sendingReceipts &&
      !_receiptTimer.isActive()) {
    _receiptTimer.start(_ctx.timings.receiptBatch);
  }
}

QCoro::Task<void> ChatScreenState::sendReceipts() {
  QPointer<ChatScreenState> self(this);
  const std::optional<QString> id = _conversationId;
  if (!shown() || !_receiptsEnabled || !id || !_receipts.hasPending() || _sendingReceipts) {
    co_return;
  }
  // The batch is fixed here and confirmed as such, so receipts queued while it is on its way are
  // left for the next one.
  const MavuChatReceipts::Batch batch = _receipts.nextBatch();
  _sendingReceipts = true;
  try {
    auto posting = _ctx.chat._sendChatReceipts(id, batch);
    co_await std::move(posting);
  } catch (...) {
    // Without confirm() the batch is not counted as delivered, and no retry is scheduled here; the
    // next event that schedules receipts does that.
    if (self) _sendingReceipts = false;
    co_return;
  }
  if (!self) co_return;
  if (_closed || _conversationId != id) {
    _sendingReceipts = false;
    co_return;
  }
  _receipts.confirm(batch);
  if (_direct) _direct->notifyHistoryChanged();
  _sendingReceipts = false;
  scheduleReceipts();
}

namespace {

// Turns a task, which can be awaited once, into a future that several callers can share. finish()
// must be reached after a failure too, or they would wait for ever.
QCoro::Task<void> settleStickers(std::shared_ptr<QPromise<QList<MavuChatSticker>>> promise,
                                 QCoro::Task<QList<MavuChatSticker>> asking) {
  try {
    const QList<MavuChatSticker> list = co_await std::move(asking);
    promise->addResult(list);
  } catch (...) {
    promise->setException(std::current_exception());
  }
  promise->finish();
}

}  // namespace

// Callers share one request and its result. The stored future keeps a failure as well, so asking
// again needs forgetStickersRequest() first.
QFuture<QList<MavuChatSticker>> ChatScreenState::stickersRequest() {
  if (!_stickersList) {
    auto promise = std::make_shared<QPromise<QList<MavuChatSticker>>>();
    promise->start();
    _stickersList = promise->future();
    mavuLaunch(this, settleStickers(promise, _ctx.chat.stickers()), "sticker list");
  }
  return *_stickersList;
}

QCoro::Task<void> ChatScreenState::loadStickers(bool refresh) {
  QPointer<ChatScreenState> self(this);
  // A plain call loads once per visit. A refresh is allowed later, unless a load is still running.
  if (_stickersRequested && (!refresh || _loadingStickers)) co_return;
  _stickersRequested = true;
  _loadingStickers = true;
  // Numbers the requests so that just the newest may set the images or lower the loading flag.
  const quint64 request = ++_stickerRequest;
  if (refresh) forgetStickersRequest();
  try {
    const QFuture<QList<MavuChatSticker>> asking = stickersRequest();
    const QList<MavuChatSticker> list = co_await asking;
    if (!self) co_return;
    if (!_closed && request == _stickerRequest) {
      QHash<QString, QString> images;
      for (const MavuChatSticker& entry : list) {
        const QString& stickerId = entry.id;
        const QUrl url(entry.url, QUrl::StrictMode);
        // Entries are skipped one by one, not the whole list: an id that is not a positive number,
        // or an address that is not https with a host, never reaches the image table.
        if (!positiveInteger(stickerId) || !url.isValid() ||
            url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
          continue;
        }
        images.insert(stickerId, url.toString());
      }
      if (images != _stickerImages) {
        _stickerImages = images;
        Q_EMIT changed();
      }
    }
  } catch (...) {
    if (!self) co_return;
  }
  if (request == _stickerRequest) _loadingStickers = false;
}

void ChatScreenState::refreshMissingStickerImages(const QList<MavuChatMessage>& messages) {
  if (_loadingStickers) return;
  const auto now = _ctx.clock.steadyNow();
  if (_stickerRetryAfter && *_stickerRetryAfter > now) return;
  for (const MavuChatMessage& message : messages) {
    const QString text = MavuChatMessagePresentation::splitReply(message->body).first;
    // A quick text search first, so ordinary messages are not parsed for a sticker.
    if (!text.contains(QLatin1String(":STK-"))) continue;
    const std::optional<QString> sticker = MavuChatMessagePresentation::stickerId(text);
    if (sticker && !_stickerImages.contains(*sticker)) {
      // Set before the load starts. A sticker the server's list lacks would otherwise cause a new
      // request with every page.
      _stickerRetryAfter = now + _ctx.timings.stickerRetry;
      launch(loadStickers(true), "stickers");
      return;
    }
  }
}

bool ChatScreenState::earlierDue() const {
  return !_loadingEarlier && (!_earlierRetryAt || _ctx.clock.steadyNow() >= *_earlierRetryAt);
}

QCoro::Task<bool> ChatScreenState::loadEarlier(bool showError) {
  QPointer<ChatScreenState> self(this);
  const std::optional<QString> id = _conversationId;
  const std::optional<QString> cursor = _olderCursor;
  // One older page at a time, and none without a cursor, which means the start of the history is
  // reached.
  if (!id || !cursor || _loadingEarlier) co_return false;
  _loadingEarlier = true;
  Q_EMIT changed();
  bool prepended = false;
  try {
    auto asking = _ctx.chat.chatMessagePage(*id, cursor);
    const MavuChatMessagePage page = co_await std::move(asking);
    if (!self) co_return false;
    if (MavuChatMessages::needsSelfId(page.messages, _selfId)) {
      auto waiting = awaitSelf();
      co_await std::move(waiting);
      if (!self) co_return false;
    }
    // If a fetch moved the cursor meanwhile, this page no longer fits in front of the rows and is
    // dropped.
    if (!_closed && _olderCursor == cursor) {
      QSet<QString> seen;
      seen.reserve(_messages.size());
      for (const MavuChatMessage& message : std::as_const(_messages)) seen.insert(message->id);
      QList<MavuChatMessage> older;
      for (const MavuChatMessage& message : MavuChatMessages::chronological(page.messages)) {
        if (message->numberOrZero() <= _clearedThrough || _removedIds.contains(message->id)) {
          continue;
        }
        // Rows with an empty id cannot be compared and are not treated as duplicates.
        if (!message->id.isEmpty()) {
          if (seen.contains(message->id)) continue;
          seen.insert(message->id);
        }
        older.append(message);
      }
      QList<MavuChatMessage> merged = older + _messages;
      // Sorts only when the two parts overlap, say an older page ending at 50 in front of rows
      // starting at 48. The stable sort keeps rows with equal numbers in their order.
      if (!older.isEmpty() && !_messages.isEmpty() &&
          _messages.first()->numberOrZero() < older.last()->numberOrZero()) {
        std::stable_sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) {
          return a->numberOrZero() < b->numberOrZero();
        });
      }
      _messages = merged;
      // A server that returns the same cursor again would be asked for the same page without end,
      // so that counts as the start of the history.
      _olderCursor = page.nextCursor == cursor ? std::nullopt : page.nextCursor;
      _olderLoaded = true;
      Q_EMIT changed();
      if (page.receiptAck) queueReceivedMessages(older);
      refreshMissingStickerImages(older);
      saveLocalHistory(*id);
      prepended = true;
    }
    _earlierFailures = 0;
    _earlierRetryAt.reset();
  } catch (...) {
    if (!self) co_return false;
    // A failing server is not asked again on every layout near the top.
    _earlierRetryAt = _ctx.clock.steadyNow() + _ctx.timings.earlierRetry * (1 << _earlierFailures);
    _earlierFailures = qMin(_earlierFailures + 1, 6);
    if (!_closed && showError) {
      Q_EMIT snackBar(QStringLiteral("Не удалось загрузить старые сообщения. Попробуйте ещё раз."));
    }
  }
  if (!_closed) {
    _loadingEarlier = false;
    Q_EMIT changed();
  }
  co_return prepended;
}

// ---- Outgoing texts ----

QString ChatScreenState::outgoingStorageId() const {
  // The recipient comes first because it is known before and after the conversation gets its id,
  // so the key does not change halfway. An empty result means the queue is kept in memory only.
  if (_args.recipientId && !_args.recipientId->isEmpty()) {
    return QStringLiteral("outgoing-text:peer:") + *_args.recipientId;
  }
  if (_conversationId && !_conversationId->isEmpty()) {
    return QStringLiteral("outgoing-text:chat:") + *_conversationId;
  }
  return {};
}

bool ChatScreenState::canSendText() const {
  // A recipient alone is enough: the first text to them creates the conversation.
  return (_conversationId || _args.recipientId) && !voiceBusy();
}

void ChatScreenState::send() {
  QString text = _composer.trimmed();
  if (text.isEmpty()) return;
  // The quote becomes the first line of the text itself: quoting "Hi" and answering "Yes" gives "↪
  // Hi", a line break, "Yes". splitReply() takes it apart again when the text goes back into the
  // composer.
  if (_replyQuote) text = QStringLiteral("↪ ") + *_replyQuote + QLatin1Char('\n') + text;
  sendText(text, true);
}

void ChatScreenState::sendText(const QString& text, bool clearDraft) {
  if (text.isEmpty() || !canSendText()) return;
  const qint64 now = _ctx.clock.nowMicros();
  auto entry = std::make_shared<MavuOutgoingText>();
  MavuChatDirect* direct = _direct.get();
  // The kind of id picked here decides the path for good: drainTextQueue() asks the entry for its
  // direct id, even after a restart.
  if (direct && direct->available() && MavuChatDirect::acceptsText(text)) {
    entry->id = QStringLiteral("direct-") + secureRandomHexId();
  } else {
    entry->id = MavuOutgoingTexts::nextLocalId(now);
  }
  entry->text = text;
  entry->time = MavuOutgoingTexts::timeText(now);
  if (clearDraft) _replyQuote.reset();
  _composerNotice.reset();
  _outgoing.append(entry);
  _arrivedIds.insert(entry->id);
  Q_EMIT changed();
  if (clearDraft) {
    _draftTimer.stop();
    // Stays dirty although the field is empty, so a late restoreDraft() cannot bring the sent text
    // back. The empty text is saved over the stored draft.
    _draftDirty = true;
    _composer.clear();
    persistDraft(QString());
  }
  saveOutgoingText();
  // Delivers over the direct channel now; the server still gets its copy from the drain below.
  if (const auto directId = entry->directId(); directId && direct) direct->send(*directId, text);
  if (_viewingTimeline) scrollToBottom();
  drain();
}

void ChatScreenState::drain() { launch(drainTextQueue(), "drain"); }

// Sends the queued texts one after another in list order. The send slot keeps a second drain out,
// and an attachment holding the queue stops the loop between two texts. Texts added meanwhile are
// picked up by the same loop.
QCoro::Task<void> ChatScreenState::drainTextQueue() {
  QPointer<ChatScreenState> self(this);
  const auto attachmentReady = [this] { return attachmentHoldsQueue(); };
  const auto anyQueued = [this] {
    return std::any_of(_outgoing.begin(), _outgoing.end(), [](const MavuOutgoingEntry& e) {
      return e->status == MavuOutgoingStatus::queued;
    });
  };
  if (!shown() || _sendSlotTaken || attachmentReady() || _opening || _conversationPending ||
      !anyQueued()) {
    co_return;
  }
  _sendSlotTaken = true;
  bool sent = false;
  std::exception_ptr unexpected;
  try {
    while (shown() && !_conversationPending && !attachmentReady()) {
      const auto next = std::find_if(_outgoing.begin(), _outgoing.end(), [](const auto& e) {
        return e->status == MavuOutgoingStatus::queued;
      });
      if (next == _outgoing.end()) break;
      // A copy of the shared pointer, because the list may change during the waits below and the
      // iterator would no longer be valid.
      const MavuOutgoingEntry entry = *next;
      // The newest number known before sending. It separates this text from an older message with
      // the same words. With no conversation yet, 0 is a true baseline, as nothing came before.
      entry->afterId = _messages.isEmpty() ? 0 : _messages.last()->number.value_or(0);
      entry->hasHistoryBaseline = _historyLoaded || !_conversationId;
      entry->attemptedAt = utcFromMicros(_ctx.clock.nowMicros());
      entry->status = MavuOutgoingStatus::sending;
      Q_EMIT changed();
      saveOutgoingText();

      MavuChatSent answer;
      std::exception_ptr failure;
      try {
        const std::optional<QString> directId = entry->directId();
        // Without a conversation id even a direct text goes the ordinary way, addressed to the
        // recipient.
        if (!directId || !_conversationId) {
          auto sending = _ctx.chat.sendMessage(_conversationId, entry->text,
                                               _conversationId ? std::nullopt : _args.recipientId);
          answer = co_await std::move(sending);
        } else {
          // The server's copy of a direct text names only its message.
          auto syncing = _ctx.chat.syncDirectText(*_conversationId, *directId, entry->text);
          answer.lastMessageId = co_await std::move(syncing);
        }
      } catch (...) {
        failure = std::current_exception();
      }
      if (!self) co_return;
      if (failure) {
        entry->status = MavuOutgoingTexts::failureStatus(failure, entry->directId().has_value());
        if (!shown()) break;
        // The server may have created the conversation without the answer arriving. Pending ends
        // this loop, so no further text is sent before the opening has found the id.
        if (entry->status == MavuOutgoingStatus::unconfirmed && !_conversationId) {
          _conversationPending = true;
        }
        reconcileAndApplyEchoes();
        Q_EMIT changed();
        saveOutgoingText();
        continue;
      }
      if (!shown()) break;
      const QString& lastMessageId = answer.lastMessageId;
      entry->status = MavuOutgoingStatus::confirmed;
      if (answer.lastMessage) {
        // The last message may be somebody else's, written at the same moment, so its id is taken
        // only if the text matches.
        if (MavuTextEchoes::matchesText(*answer.lastMessage, *entry, _selfId)) {
          entry->serverId = answer.lastMessage->id;
        }
      } else if (const auto number = parseInteger(lastMessageId);
                 number && *number > 0 && entry->afterId < *number) {
        entry->serverId = lastMessageId;
      }
      reconcileAndApplyEchoes();
      Q_EMIT changed();
      saveOutgoingText();
      if (!_conversationId) {
        // The first text of a new chat: its conversation id must be adopted before the loop goes
        // on, so that the next text is sent to the same conversation.
        auto after = afterSend(answer, false);
        co_await std::move(after);
        if (!self) co_return;
      }
      sent = true;
    }
  } catch (...) {
    unexpected = std::current_exception();
  }
  if (!self) co_return;
  // Released before a kept exception is thrown on, or no text could be sent again.
  _sendSlotTaken = false;
  Q_EMIT sendSlotFreed();
  // One refresh for the whole run instead of one per text.
  if (shown() && sent && _conversationId) launch(publishChatMutation(), "publish");
  if (unexpected) std::rethrow_exception(unexpected);
}

QCoro::Task<void> ChatScreenState::afterSend(MavuChatSent sent, bool refreshHistory) {
  QPointer<ChatScreenState> self(this);
  if (!shown()) co_return;
  if (!_conversationId) {
    const QString id = sent.conversationId;
    // The text was accepted but no usable id came back, so the id is looked up by opening again.
    // If that fails too, the notice says the text was sent and the poll keeps trying.
    if (!positiveInteger(id)) {
      _conversationPending = true;
      _conversationIdMissing = true;
      auto opening = openConversation();
      co_await std::move(opening);
      if (!self) co_return;
      if (shown() && !_conversationId) {
        _composerNotice =
            QStringLiteral("Отправлено. Обновите переписку, чтобы увидеть сообщение.");
        Q_EMIT changed();
      }
      co_return;
    }
    _conversationId = id;
    _conversationPending = false;
    _conversationIdMissing = false;
    launch(loadChatAutomation(), "automation");
    startDirectChat();
  }
  if (refreshHistory) {
    auto publishing = publishChatMutation();
    co_await std::move(publishing);
  }
}

QCoro::Task<void> ChatScreenState::publishChatMutation() {
  if (_direct) _direct->notifyHistoryChanged();
  // When the direct channel lets history wait, the fetch is scheduled instead of run now.
  if (_direct && _direct->canDeferHistory()) {
    scheduleDirectHistory();
    co_return;
  }
  auto refreshing = refreshAfterMutation();
  co_await std::move(refreshing);
}

void ChatScreenState::saveOutgoingText() {
  const QString key = outgoingStorageId();
  if (key.isEmpty()) return;
  // Replaces the whole snapshot. A running loop notices the flag after its current save, so no
  // second one is started.
  _writes->queue = _outgoing;
  _writes->dirty = true;
  if (!_writes->running) {
    // Goes before the loop, because it clears a former read failure; otherwise the loop would see
    // that and end without writing.
    startOutgoingRestore();
    mavuLaunch(nullptr, writeOutgoingLoop(_writes, &_ctx.cache, key), "outgoing writes");
  }
}

void ChatScreenState::startOutgoingRestore() {
  if (_writes->restoreStarted) return;
  _writes->restoreStarted = true;
  _writes->unreadable = false;
  launch(readOutgoingText(outgoingStorageId()), "outgoing restore");
}

QCoro::Task<void> ChatScreenState::readOutgoingText(QString key) {
  QPointer<ChatScreenState> self(this);
  // Keeps the shared part alive, so the read can finish and release the write loop even if the
  // state is destroyed meanwhile.
  std::shared_ptr<Writes> writes = _writes;
  MavuStoredOutgoing read;
  // With no key there is nothing to read, and the empty result counts as a successful restore.
  if (!key.isEmpty()) {
    auto reading = _ctx.cache.readOutgoing(key);
    read = co_await std::move(reading);
  }
  if (read.unreadable()) {
    // Texts of an earlier run may be in the file: it stays as it is until a
    // read succeeds (the next change or the notice's action tries again).
    writes->unreadable = true;
    writes->restoreStarted = false;
    Q_EMIT writes->restoredChanged();
    if (self && !self->_closed) {
      Q_EMIT self->changed();
      self->showNotice({chatText(QStringLiteral("Не удалось прочитать сохранённые неотправленные "
                                                "сообщения")),
                        0, chatText(QStringLiteral("Повторить"))},
                       [self] {
                         if (self) self->saveOutgoingText();
                       });
    }
    co_return;
  }
  const QList<MavuOutgoingEntry>& stored = read.entries;
  if (!stored.isEmpty()) {
    QSet<QString> known;
    // Merges into the living queue, or into the snapshot if the conversation has closed. An entry
    // present in both keeps its version in memory, which is the newer one.
    const QList<MavuOutgoingEntry>& queue =
        self && !self->_closed ? self->_outgoing : writes->queue;
    for (const MavuOutgoingEntry& entry : queue) known.insert(entry->id);
    QList<MavuOutgoingEntry> restored;
    for (const MavuOutgoingEntry& entry : std::as_const(stored)) {
      if (!known.contains(entry->id)) restored.append(entry);
    }
    if (self && !self->_closed) {
      self->_outgoing.append(restored);
      MavuOutgoingTexts::sortByTime(self->_outgoing);
      // A stored text may have reached the server in an earlier run; if its row is in the history,
      // it leaves the queue here.
      self->reconcileAndApplyEchoes();
      writes->queue = self->_outgoing;
      Q_EMIT self->changed();
    } else {
      // Gone before the rows arrived: the loop must not write them away.
      writes->queue.append(restored);
      MavuOutgoingTexts::sortByTime(writes->queue);
    }
  }
  writes->restored = true;
  Q_EMIT writes->restoredChanged();
  if (self) Q_EMIT self->outgoingRestoredChanged();
}

void ChatScreenState::reconcileAndApplyEchoes() {
  applyTextEchoes(MavuTextEchoes::reconcile(_messages, _outgoing, _textEchoes, _selfId));
}

void ChatScreenState::applyTextEchoes(const QList<QPair<QString, MavuOutgoingEntry>>& echoes) {
  if (echoes.isEmpty()) return;
  for (const auto& [serverId, entry] : echoes) {
    // Remembers which local entry a server row replaced. The entry then leaves the queue, and the
    // row no longer counts as a held new message.
    _textEchoes.insert(serverId, entry->id);
    _heldIncoming.remove(serverId);
    _arrivedIds.remove(entry->id);
    removeOutgoing(entry);
  }
  saveOutgoingText();
}

MavuOutgoingEntry ChatScreenState::findOutgoing(const QString& id) const {
  for (const MavuOutgoingEntry& entry : _outgoing) {
    if (entry->id == id) return entry;
  }
  return nullptr;
}

void ChatScreenState::removeOutgoing(const MavuOutgoingEntry& entry) {
  const qsizetype at = _outgoing.indexOf(entry);
  if (at >= 0) _outgoing.removeAt(at);
}

void ChatScreenState::retryOutgoingText(const QString& id) {
  const MavuOutgoingEntry entry = findOutgoing(id);
  // Only a rejected text may be sent again. An unconfirmed one may have arrived, and repeating it
  // could show it twice.
  if (!entry || entry->status != MavuOutgoingStatus::rejected) return;
  entry->status = MavuOutgoingStatus::queued;
  Q_EMIT changed();
  saveOutgoingText();
  drain();
}

// Settles whether an unconfirmed text arrived: it reloads the history, whose merge removes the
// entry if its row is found. If the entry is still queued afterwards, the user is asked what to
// do.
QCoro::Task<void> ChatScreenState::checkOutgoingText(QString id) {
  QPointer<ChatScreenState> self(this);
  const MavuOutgoingEntry entry = findOutgoing(id);
  // The flag also keeps a second check of the same entry from starting.
  if (!entry || entry->status != MavuOutgoingStatus::unconfirmed || entry->checking) co_return;
  entry->checking = true;
  Q_EMIT changed();
  auto running = awaitFetch();
  co_await std::move(running);
  if (!self) co_return;
  if (shown() && _outgoing.contains(entry)) {
    auto retrying = retryHistory();
    co_await std::move(retrying);
    if (!self) co_return;
    auto again = awaitFetch();
    co_await std::move(again);
    if (!self) co_return;
  }
  if (shown() && _outgoing.contains(entry)) {
    entry->checking = false;
    Q_EMIT changed();
    if (_onTop) {
      auto asking = showOutgoingActions(id);
      co_await std::move(asking);
    }
  }
}

QCoro::Task<void> ChatScreenState::showOutgoingActions(QString id) {
  QPointer<ChatScreenState> self(this);
  const MavuOutgoingEntry entry = findOutgoing(id);
  if (!entry || !_ctx.seams.outgoingActions) co_return;
  const bool composerHoldsText = !_composer.isEmpty();
  auto asking = _ctx.seams.outgoingActions(*entry, composerHoldsText);
  const std::optional<QString> result = co_await std::move(asking);
  // The entry may have been matched and removed while the question was open; then the answer no
  // longer applies.
  if (!self || !shown() || !result || !_outgoing.contains(entry)) co_return;
  if (*result == QLatin1String("retry")) {
    retryOutgoingText(id);
  } else if (*result == QLatin1String("check")) {
    auto retrying = retryHistory();
    co_await std::move(retrying);
  } else if (*result == QLatin1String("dismiss")) {
    removeOutgoing(entry);
    Q_EMIT changed();
    saveOutgoingText();
  } else if (*result == QLatin1String("draft")) {
    // Text in the composer is not overwritten: the entry's text is copied instead, and the entry
    // stays in the queue.
    if (!_composer.isEmpty()) {
      if (_ctx.seams.copyText) _ctx.seams.copyText(entry->text);
      _composerNotice = QStringLiteral("Текст скопирован");
      Q_EMIT changed();
      co_return;
    }
    const auto [body, quote] = MavuChatMessagePresentation::splitReply(entry->text);
    // The draft is on disk before the entry leaves the stored queue, so a
    // kill in between keeps the text in one of them.
    _composer = body;
    _replyQuote = quote;
    _draftDirty = true;
    _draftTimer.stop();
    persistDraft(_composer);
    removeOutgoing(entry);
    Q_EMIT changed();
    saveOutgoingText();
    Q_EMIT focusComposerRequested();
  }
}

// ---- Drafts ----

std::optional<QString> ChatScreenState::draftKey() const {
  // The conversation id is used only when there is no recipient, so the key stays the same when a
  // new chat gets its id.
  return MavuChatDrafts::key(_accountName, _selfId, _args.recipientId,
                             _args.recipientId ? std::nullopt : _conversationId);
}

void ChatScreenState::setComposerText(const QString& text) {
  // Setting the same text again must not mark the draft dirty, or a restored draft would be
  // written back for nothing.
  if (text == _composer) return;
  _composer = text;
  queueDraftSave();
}

void ChatScreenState::queueDraftSave() {
  _draftDirty = true;
  // Restarts with each edit, so the draft is saved after a pause in typing.
  _draftTimer.start(_ctx.timings.draftSave);
}

void ChatScreenState::persistDraft(const QString& text) {
  const std::optional<QString> key = draftKey();
  // Before the account name and own id are in, there may be no key. The dirty flag stays up, and
  // the draft is saved when the second of them arrives.
  if (!key) return;
  _ctx.drafts.save(key, text);
}

void ChatScreenState::restoreDraft() {
  const std::optional<QString> key = draftKey();
  // A stored draft never replaces what the user has typed, nor a field cleared by sending.
  if (!key || _draftDirty || !_composer.isEmpty()) return;
  const QString draft = _ctx.drafts.read(key);
  if (draft.isEmpty() || _closed) return;
  _composer = draft;
  Q_EMIT changed();
}

// ---- Close ----

QCoro::Task<void> ChatScreenState::close() {
  if (_closed) co_return;
  // Raised first, so coroutines still waiting stop at their next check. A second close returns at
  // once.
  _closed = true;
  if (_direct) _direct->dispose();
  flushDirectInbox();
  _directHistoryTimer.stop();
  // An upload that has not committed ends here; its later steps see it inactive.
  if (_upload && !_upload->committed) {
    // A local owner, so the upload stays alive while endUpload() takes it out of the state.
    const std::shared_ptr<ChatUpload> upload = _upload;
    upload->cancel();
    endUpload(upload.get());
  }
  Q_EMIT uploadWake();
  _draftTimer.stop();
  if (_draftDirty) persistDraft(_composer);
  _pollTimer.stop();
  _receiptTimer.stop();
  std::shared_ptr<Writes> writes = _writes;
  MavuLocalChatCache* cache = &_ctx.cache;
  // The store may go with the services while this waits.
  const std::weak_ptr<const void> cacheLife = cache->lifetime();
  const auto bound = _ctx.timings.closeWrites;
  // Bounded: a stuck keyring or disk must not hold the close for ever.
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.start(bound);
  // One deadline covers both waits below. The timer lives in this coroutine's frame, so the
  // connection ends with it and the captured flag stays valid.
  bool expired = false;
  QObject::connect(&deadline, &QTimer::timeout, [&expired] { expired = true; });
  // Waits for a running loop, and for changes still held back by the restore. After a failed read
  // there is nothing to wait for, since the loop ends without writing.
  while (!expired &&
         (writes->running || (writes->dirty && !writes->restored && !writes->unreadable))) {
    auto waiting = mavuSignalWithin(writes.get(), &ChatOutgoingWrites::loopEnded, bound);
    co_await std::move(waiting);
  }
  const std::shared_ptr<DirectInboxWrites> direct = _directWrites;
  // The cache's and the direct inbox's writes are looked at every 20 ms. Waiting on the deadline's
  // own signal lets its expiry end the pause early.
  while (!expired && !cacheLife.expired() &&
         (cache->pendingWrites() > 0 || directWritesRunning(direct))) {
    auto waiting = mavuSignalWithin(&deadline, &QTimer::timeout, std::chrono::milliseconds(20));
    co_await std::move(waiting);
  }
}

#include "chat_screen_state.moc"
