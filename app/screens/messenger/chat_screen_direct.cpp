// The conversation's side of the direct peer channel: texts received over it
// shown from the direct inbox until the server's copy comes, own texts sent
// over it besides the server, and history notices in place of most polls.
#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtCore/QTimeZone>
#include <QtCore/QTimer>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "screens/messenger/chat_screen_state.h"
#include "services/gateway/mavu_answer_readers.h"
#include "services/messenger/mavu_local_chat_cache.h"

using mavu::operations::textForm;

namespace {

// A row whose server copy never comes (refused, deleted for everyone,
// cleared) would stay for good; well past the sender's 12 s re-queue it goes.
constexpr qint64 kInboxKeepMicros = 10LL * 60 * 1000 * 1000;
// Age in microseconds an unconfirmed attempt must exceed before retryDirectOutbox queues it again.
constexpr qint64 kRetryMicros = 12LL * 1000 * 1000;

// Finishes the promise even when the restore throws. receiveDirectText waits on its future, so an
// unreadable inbox must not leave incoming texts waiting for good.
QCoro::Task<void> settleRestore(QCoro::Task<void> restoring,
                                std::shared_ptr<QPromise<void>> promise) {
  try {
    co_await std::move(restoring);
  } catch (...) {
  }
  promise->finish();
}

}  // namespace

// The direct inbox's writes: at most one per spacing, the latest rows always
// written, a pending one at once on a flush. Each receiver learns how the
// write that took its row ended. It outlives the conversation, so neither a
// close nor a flood loses the last state.
class ChatDirectInboxWrites : public QObject {
  Q_OBJECT
 public:
  // A plain pointer, to be used only after checking that cacheLife has not expired, since this
  // object can outlive the store.
  MavuLocalChatCache* cache = nullptr;
  std::weak_ptr<const void> cacheLife;
  QString conversationId;
  std::chrono::milliseconds spacing{0};
  // A snapshot replaced as a whole on each request, so one write covers all the requests made
  // before it.
  QList<MavuChatMessage> rows;
  // Generations: each change asks for one; a write ends the newest it took.
  quint64 requested = 0;
  // A request is done once this reaches its number. It advances after a failed write too, with the
  // error left in failure.
  quint64 written = 0;
  std::exception_ptr failure;
  int made = 0;
  bool running = false;
  // Never reset: after a flush this writer ignores the spacing for the rest of its life.
  bool flushing = false;
  // Empty until the first write, which therefore starts without a delay.
  std::optional<std::chrono::steady_clock::time_point> lastStart;
  QTimer spacingTimer;
 Q_SIGNALS:
  // Ends the pause between writes, sent by the spacing timer or by a flush.
  void woken();
  void writeEnded();
};

// Gives the file-level QObject the nested name under which ChatScreenState holds it.
struct ChatScreenState::DirectInboxWrites : ChatDirectInboxWrites {};

namespace {

// Runs until no request is left, with at most one save in progress. The coroutine owns a share of
// the writer, so the pending rows survive ChatScreenState letting go of it.
QCoro::Task<void> writeDirectInboxLoop(std::shared_ptr<ChatDirectInboxWrites> writes) {
  writes->running = true;
  while (writes->written < writes->requested) {
    const auto now = std::chrono::steady_clock::now();
    if (!writes->flushing && writes->lastStart && now - *writes->lastStart < writes->spacing) {
      // The cast cuts off fractions, so one millisecond is added to avoid waking early: 40.6 ms
      // left becomes 40, then 41.
      writes->spacingTimer.start(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     writes->spacing - (now - *writes->lastStart)) +
                                 std::chrono::milliseconds(1));
      auto waking = mavuSignalOrGone(writes.get(), &ChatDirectInboxWrites::woken);
      co_await std::move(waking);
      // Goes back to the conditions instead of writing directly, so the time and the flush flag
      // are judged afresh after the wake-up.
      continue;
    }
    // Noted before the save suspends. If generation 3 is being saved while requests 4 and 5
    // arrive, written becomes 3, and one further pass saves the newest rows for both.
    const quint64 generation = writes->requested;
    writes->lastStart = now;
    ++writes->made;
    std::exception_ptr failure;
    if (writes->cacheLife.expired()) {
      failure = std::make_exception_ptr(std::runtime_error("the chat store is gone"));
    } else {
      try {
        auto saving = writes->cache->saveDirectInbox(writes->conversationId, writes->rows);
        co_await std::move(saving);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    // Both fields are set before the signal, so a waiter that wakes sees the finished generation
    // together with its outcome.
    writes->written = generation;
    writes->failure = failure;
    Q_EMIT writes->writeEnded();
  }
  // Nothing suspends between the loop's last test and this line, so a request cannot slip in
  // unseen: it is either picked up by the loop or finds running false and starts a new one.
  writes->running = false;
  Q_EMIT writes->writeEnded();
}

}  // namespace

bool ChatScreenState::directWritesRunning(const std::shared_ptr<DirectInboxWrites>& writes) {
  return writes && writes->running;
}

// Counts the writes started by the current writer, failed ones included, and starts over when
// another conversation gets a new writer.
int ChatScreenState::directInboxWriteCount() const {
  return _directWrites ? _directWrites->made : 0;
}

// Does nothing without a conversation, own id or channel seam, after closing, or when a channel
// already exists. The stored rows begin loading before the channel starts, so the first incoming
// text finds a restore to wait for.
void ChatScreenState::startDirectChat() {
  if (!_conversationId || !_selfId || _direct || _closed || !_ctx.seams.directChannel) return;
  const QString conversation = *_conversationId;
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  _directInboxRestore = promise->future();
  launch(settleRestore(restoreDirectInbox(conversation), promise), "direct inbox");

  // The conversation id is captured by value, so the handlers can recognise a callback that
  // belongs to a conversation no longer shown.
  MavuChatDirectCallbacks callbacks;
  callbacks.onText = [this, conversation](QString directId, QString text, QString userId) {
    return receiveDirectText(conversation, std::move(directId), std::move(text), std::move(userId));
  };
  callbacks.onAck = [this, conversation](QString directId) {
    acknowledgeDirectText(conversation, directId);
  };
  callbacks.onOpen = [this, conversation] {
    launch(sendPendingDirectText(conversation), "pending direct texts");
  };
  callbacks.onHistoryChanged = [this] { scheduleDirectHistory(); };
  callbacks.canPoll = [this] { return shown() && _appActive; };
  _direct =
      _ctx.seams.directChannel(conversation, *_selfId, _args.recipientId, std::move(callbacks));
  // The seam may give no channel. The restored rows are still shown then.
  if (!_direct) return;
  _directHistoryTimer.setSingleShot(true);
  // The timer belongs to this object and the function can run again for it; a unique connection
  // keeps one timeout from flushing twice.
  connect(&_directHistoryTimer, &QTimer::timeout, this, &ChatScreenState::flushDirectHistory,
          Qt::UniqueConnection);
  _direct->start();
}

// Merges stored rows into the inbox, leaving out those whose direct id is already among the loaded
// messages, since they would show twice. State is checked again after the read because the
// conversation may have changed meanwhile.
QCoro::Task<void> ChatScreenState::restoreDirectInbox(QString conversationId) {
  QPointer<ChatScreenState> self(this);
  auto reading = _ctx.cache.readDirectInbox(conversationId);
  const QList<MavuChatMessage> rows = co_await std::move(reading);
  if (!self || !shown() || _conversationId != conversationId || rows.isEmpty()) co_return;
  QSet<QString> known;
  for (const MavuChatMessage& message : std::as_const(_messages)) {
    const QString directId = message->directId;
    if (!directId.isEmpty()) known.insert(directId);
  }
  bool added = false;
  for (const MavuChatMessage& row : rows) {
    if (known.contains(row->directId)) continue;
    _directInbox.insert(row->directId, row);
    added = true;
  }
  if (added) Q_EMIT changed();
}

// Asks for a write of the current rows and returns its generation, which the caller can wait for.
// When the conversation changes, the old writer is flushed and replaced; its running loop keeps it
// alive until its rows are stored.
quint64 ChatScreenState::saveDirectInbox(const QString& conversationId) {
  if (!_directWrites || _directWrites->conversationId != conversationId) {
    flushDirectInbox();
    _directWrites = std::make_shared<DirectInboxWrites>();
    _directWrites->cache = &_ctx.cache;
    _directWrites->cacheLife = _ctx.cache.lifetime();
    _directWrites->conversationId = conversationId;
    _directWrites->spacing = _ctx.timings.directInboxWrites;
    _directWrites->spacingTimer.setSingleShot(true);
    QObject::connect(&_directWrites->spacingTimer, &QTimer::timeout, _directWrites.get(),
                     &ChatDirectInboxWrites::woken);
  }
  DirectInboxWrites& writes = *_directWrites;
  writes.rows = _directInbox.values();
  ++writes.requested;
  // A running loop notices the higher generation itself, and a second one would let two saves
  // overlap.
  if (!writes.running) {
    mavuLaunch(nullptr, writeDirectInboxLoop(_directWrites), "direct inbox writes");
  }
  return writes.requested;
}

// If the writer is pausing, the signal ends the pause at once. If it is in the middle of a save,
// the flag is found on its next pass.
void ChatScreenState::flushDirectInbox() {
  if (!_directWrites || _directWrites->flushing) return;
  _directWrites->flushing = true;
  _directWrites->spacingTimer.stop();
  Q_EMIT _directWrites->woken();
}

void ChatScreenState::trimDirectInbox() {
  // Under a flood the newest rows stay, as many as the stored file keeps; an
  // older row's server copy still comes by poll.
  const qsizetype excess = _directInbox.size() - MavuLocalChatCache::kMaxRows;
  if (excess <= 0) return;
  QList<MavuChatMessage> rows = _directInbox.values();
  const auto arrival = [](const MavuChatMessage& row) {
    return row->map.value(QLatin1String("created_at")).toString();
  };
  // Orders by arrival, then by direct id, so rows with equal times still have a fixed order and
  // the choice of what to drop does not depend on hash order.
  std::sort(rows.begin(), rows.end(), [&](const MavuChatMessage& a, const MavuChatMessage& b) {
    const QString first = arrival(a);
    const QString second = arrival(b);
    return first != second ? first < second : a->directId < b->directId;
  });
  for (qsizetype i = 0; i < excess; ++i) {
    const MavuChatMessage& row = rows.at(i);
    // The row's id leaves the helper sets too, so no held or arrived mark stays behind for a row
    // that is gone.
    _directInbox.remove(row->directId);
    _heldIncoming.remove(row->id);
    _arrivedIds.remove(row->id);
  }
}

// Answers true once the text is stored or the server's copy is already loaded, and false when the
// conversation has changed or the id is taken by another text. A failed write comes out as an
// exception. The answer waits for the disk, so a text is not reported as received before it would
// survive a restart.
QCoro::Task<bool> ChatScreenState::receiveDirectText(QString conversationId, QString directId,
                                                     QString text, QString userId) {
  QPointer<ChatScreenState> self(this);
  if (_directInboxRestore && !_directInboxRestore->isFinished()) {
    // Copied because the member can be replaced by a new restore while this waits.
    const QFuture<void> restoring = *_directInboxRestore;
    auto waiting = qCoro(restoring).waitForFinished();
    co_await std::move(waiting);
  }
  if (!self || !shown() || _conversationId != conversationId) co_return false;
  for (const MavuChatMessage& message : std::as_const(_messages)) {
    if (!mine(*message) && message->directId == directId) co_return true;
  }
  const auto existing = _directInbox.constFind(directId);
  if (existing != _directInbox.cend()) {
    // The same id with the same text is a repeat: no second row is added, but the rows are saved
    // again, so the answer still rests on a finished write.
    if ((*existing)->text != text) co_return false;
  } else {
    // Decided before the row goes in, since the row itself changes the timeline. A reader at the
    // end is scrolled along; otherwise the row is held as incoming and the position is left alone.
    const bool follow = followingLatest() && _viewingTimeline;
    const QDateTime now =
        QDateTime::fromMSecsSinceEpoch(_ctx.clock.nowMicros() / 1000, QTimeZone::utc());
    const MavuChatMessage row = MavuLocalChatCache::directInboxRow(directId, text, userId, now);
    const QString rowId = row->id;
    _directInbox.insert(directId, row);
    if (follow) {
      _arrivedIds.insert(rowId);
    } else {
      _heldIncoming.insert(rowId);
    }
    trimDirectInbox();
    Q_EMIT changed();
    if (follow) scrollToBottom(true);
  }
  // A failed save is the answer's: no acknowledgement, the server copy follows.
  const quint64 generation = saveDirectInbox(conversationId);
  // Keeps the writer alive through the wait. From here on only locals are used, so the
  // conversation may be closed meanwhile.
  const std::shared_ptr<DirectInboxWrites> writes = _directWrites;
  while (writes->written < generation) {
    auto ending = mavuSignalOrGone(writes.get(), &ChatDirectInboxWrites::writeEnded);
    co_await std::move(ending);
  }
  if (writes->failure) std::rethrow_exception(writes->failure);
  co_return true;
}

// Replaces inbox rows by their server copies and drops rows that are cleared, overdue or without
// an arrival time. Returns whether anything went, and asks for a write only then.
bool ChatScreenState::reconcileDirectInbox(const QList<MavuChatMessage>& messages, bool cleared) {
  if (_directInbox.isEmpty() || !_conversationId) return false;
  bool removed = false;
  for (const MavuChatMessage& message : messages) {
    if (message->directId.isEmpty() || mine(*message)) continue;
    const MavuChatMessage row = _directInbox.take(message->directId);
    if (!row) continue;
    removed = true;
    const QString serverId = message->id;
    const QString rowId = row->id;
    // Links the server's id to the id the row was shown under. A held mark moves to the new id as
    // well, so the message keeps its held state.
    _textEchoes.insert(serverId, rowId);
    if (_heldIncoming.remove(rowId)) _heldIncoming.insert(serverId);
  }
  // The rows the history cleared now, and those whose copy is long overdue;
  // a late copy still comes by poll.
  const qint64 now = _ctx.clock.nowMicros();
  const qsizetype before = _directInbox.size();
  _directInbox.removeIf([&](const QHash<QString, MavuChatMessage>::iterator& it) {
    const std::optional<QDateTime>& arrived = it.value()->instant;
    const bool gone =
        cleared || !arrived || now - arrived->toMSecsSinceEpoch() * 1000 > kInboxKeepMicros;
    if (gone) _heldIncoming.remove(it.value()->id);
    return gone;
  });
  removed = removed || _directInbox.size() != before;
  if (removed) saveDirectInbox(*_conversationId);
  return removed;
}

// Offers open texts again when the channel opens. Repeats do no harm on the receiving side, where
// receiveDirectText recognises the direct id.
QCoro::Task<void> ChatScreenState::sendPendingDirectText(QString conversationId) {
  QPointer<ChatScreenState> self(this);
  while (self && !outgoingRestored()) {
    auto restoring = mavuSignalOrGone(this, &ChatScreenState::outgoingRestoredChanged);
    // An empty result means this object was destroyed, so the coroutine leaves without touching a
    // member.
    if (!co_await std::move(restoring)) co_return;
  }
  if (!self || !shown() || _conversationId != conversationId || !_direct || !_direct->connected())
    co_return;
  for (const MavuOutgoingEntry& entry : std::as_const(_outgoing)) {
    const std::optional<QString> directId = entry->directId();
    if (!directId || entry->directDelivered || entry->status == MavuOutgoingStatus::confirmed ||
        entry->status == MavuOutgoingStatus::rejected)
      continue;
    _direct->send(*directId, entry->text);
  }
}

// Marks direct delivery and leaves the status alone, so the server's confirmation remains a
// separate matter. The mark is saved and keeps sendPendingDirectText from sending the text again.
void ChatScreenState::acknowledgeDirectText(const QString& conversationId,
                                            const QString& directId) {
  if (!shown() || _conversationId != conversationId) return;
  const auto found =
      std::find_if(_outgoing.begin(), _outgoing.end(),
                   [&](const MavuOutgoingEntry& e) { return e->directId() == directId; });
  if (found == _outgoing.end()) return;
  (*found)->directDelivered = true;
  Q_EMIT changed();
  saveOutgoingText();
}

void ChatScreenState::retryDirectOutbox() {
  if (_sendSlotTaken || !_conversationId) return;
  const qint64 now = _ctx.clock.nowMicros();
  bool any = false;
  for (const MavuOutgoingEntry& entry : std::as_const(_outgoing)) {
    if (!entry->directId() || entry->status != MavuOutgoingStatus::unconfirmed) continue;
    // An entry without an attempt time is queued at once. At exactly 12 s it still waits, and at
    // 12.001 s it is queued.
    if (entry->attemptedAt && now - entry->attemptedAt->toMSecsSinceEpoch() * 1000 <= kRetryMicros)
      continue;
    entry->status = MavuOutgoingStatus::queued;
    any = true;
  }
  if (!any) return;
  Q_EMIT changed();
  drain();
}

// Notices during a running timer only set the flag, so a burst leads to one refresh. The flag also
// stays set while polling is not allowed.
void ChatScreenState::scheduleDirectHistory() {
  _directHistoryPending = true;
  if (!_directHistoryTimer.isActive() && canPollChat()) {
    _directHistoryTimer.start(_ctx.timings.directHistoryFirst);
  }
}

void ChatScreenState::flushDirectHistory() {
  if (!_directHistoryPending || !canPollChat()) return;
  // Cleared before the refresh starts, so a notice arriving during it counts as new. The timer
  // then runs for the spacing, and if no notice came by its end, the next flush returns without
  // restarting it.
  _directHistoryPending = false;
  launch(refreshAfterMutation(), "direct history");
  _directHistoryTimer.start(_ctx.timings.directHistorySpacing);
}

#include "chat_screen_direct.moc"
