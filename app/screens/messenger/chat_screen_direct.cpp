// The conversation's side of the direct peer channel: texts received over it
// shown from the direct inbox until the server's copy comes, own texts sent
// over it besides the server, and history notices in place of most polls.
#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtCore/QTimeZone>

#include <QCoro/QCoroFuture>

#include <algorithm>

#include "base/mavu_signal_wait.h"
#include "screens/messenger/chat_screen_state.h"
#include "services/gateway/mavu_answer_readers.h"
#include "services/messenger/mavu_local_chat_cache.h"

using mavu::operations::textForm;

namespace {

// A row whose server copy never comes (refused, deleted for everyone,
// cleared) would stay for good; well past the sender's 12 s re-queue it goes.
constexpr qint64 kInboxKeepMicros = 10LL * 60 * 1000 * 1000;
constexpr qint64 kRetryMicros = 12LL * 1000 * 1000;

QCoro::Task<void> settleRestore(QCoro::Task<void> restoring,
                                std::shared_ptr<QPromise<void>> promise) {
  try {
    co_await std::move(restoring);
  } catch (...) {
  }
  promise->finish();
}

}  // namespace

void ChatScreenState::startDirectChat() {
  if (!_conversationId || !_selfId || _direct || _closed || !_ctx.seams.directChannel) return;
  const QString conversation = *_conversationId;
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  _directInboxRestore = promise->future();
  launch(settleRestore(restoreDirectInbox(conversation), promise), "direct inbox");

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
  if (!_direct) return;
  _directHistoryTimer.setSingleShot(true);
  connect(&_directHistoryTimer, &QTimer::timeout, this, &ChatScreenState::flushDirectHistory,
          Qt::UniqueConnection);
  _direct->start();
}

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

QCoro::Task<void> ChatScreenState::saveDirectInbox(QString conversationId) {
  auto saving = _ctx.cache.saveDirectInbox(conversationId, _directInbox.values());
  co_await std::move(saving);
}

QCoro::Task<bool> ChatScreenState::receiveDirectText(QString conversationId, QString directId,
                                                     QString text, QString userId) {
  QPointer<ChatScreenState> self(this);
  if (_directInboxRestore && !_directInboxRestore->isFinished()) {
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
    if ((*existing)->text != text) co_return false;
  } else {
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
    Q_EMIT changed();
    if (follow) scrollToBottom(true);
  }
  // A failed save is the answer's: no acknowledgement, the server copy follows.
  auto saving = saveDirectInbox(conversationId);
  co_await std::move(saving);
  co_return true;
}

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
  if (removed) {
    auto saving = [](QPointer<ChatScreenState> self, QString id) -> QCoro::Task<void> {
      try {
        if (!self) co_return;
        auto writing = self->saveDirectInbox(id);
        co_await std::move(writing);
      } catch (...) {
      }
    };
    launch(saving(QPointer(this), *_conversationId), "direct inbox");
  }
  return removed;
}

QCoro::Task<void> ChatScreenState::sendPendingDirectText(QString conversationId) {
  QPointer<ChatScreenState> self(this);
  while (self && !outgoingRestored()) {
    auto restoring = mavuSignalOrGone(this, &ChatScreenState::outgoingRestoredChanged);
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
    if (entry->attemptedAt && now - entry->attemptedAt->toMSecsSinceEpoch() * 1000 <= kRetryMicros)
      continue;
    entry->status = MavuOutgoingStatus::queued;
    any = true;
  }
  if (!any) return;
  Q_EMIT changed();
  drain();
}

void ChatScreenState::scheduleDirectHistory() {
  _directHistoryPending = true;
  if (!_directHistoryTimer.isActive() && canPollChat()) {
    _directHistoryTimer.start(_ctx.timings.directHistoryFirst);
  }
}

void ChatScreenState::flushDirectHistory() {
  if (!_directHistoryPending || !canPollChat()) return;
  _directHistoryPending = false;
  launch(refreshAfterMutation(), "direct history");
  _directHistoryTimer.start(_ctx.timings.directHistorySpacing);
}
