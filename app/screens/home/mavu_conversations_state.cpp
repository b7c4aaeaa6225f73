/*
 * Loads the conversations and the people, holds what the chat list shows and signals each change.
 * A load sets its running flag before it first suspends, and clears it before it emits its settled
 * signal, so callers can join a running load instead of starting a second one. A conversations
 * result counts only if the generation and the session user are still those it started with.
 * Coroutines that go on to use members after a wait hold a QPointer to the state and check it
 * first, since the object may be gone by then.
 */
#include "screens/home/mavu_conversations_state.h"

#include <vector>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/messenger/mavu_chat_operations.h"

namespace {

// Turns a failure into the load's error text, so callers can await several loads without a try
// block. The MavuApiException handler comes first so that its own message is used.
QCoro::Task<MavuChatLoad> safely(QCoro::Task<QList<MavuChatListRecord>> task) {
  MavuChatLoad load;
  try {
    load.items = co_await std::move(task);
  } catch (const MavuApiException& failure) {
    load.error = failure.message();
  } catch (const std::exception& failure) {
    load.error = QString::fromUtf8(failure.what());
  }
  co_return load;
}

// Waits and forgets any failure (cache and draft clean-up fail silently).
QCoro::Task<void> quietly(QCoro::Task<void> task) {
  try {
    co_await std::move(task);
  } catch (...) {
  }
}

}  // namespace

// Both chat and store are kept as references and must outlive this object.
MavuConversationsState::MavuConversationsState(MavuChatOperations& chat,
                                               const MavuChatStoreSlots& store, Clock clock,
                                               QObject* parent)
    : QObject(parent),
      _chat(chat),
      _store(store),
      _clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })) {}

// The three run side by side. The cached list may arrive before or after the server's;
// restoreDialogs drops it in the latter case.
void MavuConversationsState::start() {
  mavuLaunch(this, reload(), "Chat list load");
  mavuLaunch(this, restoreDialogs(), "Cached chat list");
  mavuLaunch(this, loadDrafts(), "Chat drafts");
}

std::optional<QString> MavuConversationsState::sessionUserId() const {
  return _chat.sessionUserId();
}

QCoro::Task<void> MavuConversationsState::reload(bool background) {
  QPointer<MavuConversationsState> self(this);
  if (!_dialogsRunning) mavuLaunch(this, fetchDialogs(), "Conversations load");
  // A foreground reload always wants the people. In the background they are due when no successful
  // friends load is on record or it is at least 60 seconds old: 59 is too early, 60 is due.
  const bool peopleDue = !background || !_friendsLoadedAt ||
                         _friendsLoadedAt->secsTo(_clock()) >= kPeopleMaxAgeSeconds;
  if (peopleDue && !_peopleRunning) mavuLaunch(this, fetchContacts(), "People load");
  auto dialogs = settledDialogs();
  co_await std::move(dialogs);
  // Only the "contacts" filter shows people, so other filters do not wait for them.
  if (!self || _filter != QLatin1String("contacts") || !_peopleRunning) co_return;
  auto people = mavuSignalOrGone(this, &MavuConversationsState::peopleSettled);
  co_await std::move(people);
}

QCoro::Task<void> MavuConversationsState::settledDialogs() {
  // Checks the flag first, because a load that has already ended will not emit its signal again
  // and the wait would not finish.
  if (!_dialogsRunning) co_return;
  auto settled = mavuSignalOrGone(this, &MavuConversationsState::dialogsSettled);
  co_await std::move(settled);
}

QCoro::Task<MavuChatLoad> MavuConversationsState::loadContacts() {
  QPointer<MavuConversationsState> self(this);
  if (!_peopleRunning) mavuLaunch(this, fetchContacts(), "People load");
  // Asked again because the load just started may already have ended without suspending.
  if (_peopleRunning) {
    auto settled = mavuSignalOrGone(this, &MavuConversationsState::peopleSettled);
    co_await std::move(settled);
  }
  if (!self || !_people) co_return MavuChatLoad{};
  // A copy first: GCC 12 moves out of a member named in co_return.
  MavuChatLoad people = *_people;
  co_return people;
}

QCoro::Task<void> MavuConversationsState::fetchDialogs() {
  QPointer<MavuConversationsState> self(this);
  _dialogsRunning = true;
  // Taken before the request, to tell afterwards whether a deletion or a change of user came in
  // between.
  const int generation = _generation;
  const std::optional<QString> user = sessionUserId();
  auto loading = safely(_chat.chatListConversations());
  MavuChatLoad result = co_await std::move(loading);
  if (!self) co_return;
  _dialogsRunning = false;
  // A list requested before a deletion may still contain the deleted conversation, so it is
  // discarded.
  const bool applied = generation == _generation && user == sessionUserId();
  if (applied) {
    if (!result.error) _serverListLoaded = true;
    MavuChatLoad kept = mavuKeepLast(result, _conversations);
    QList<MavuChatListRecord> shown;
    shown.reserve(kept.items.size());
    for (const MavuChatListRecord& record : kept.items) {
      if (record.dialogId) {
        const auto cleared = _clearedThrough.constFind(*record.dialogId);
        // Hides a conversation until something newer than the deletion exists: cleared through
        // 120, a head of 120 stays hidden and 121 shows again.
        if (cleared != _clearedThrough.constEnd() && *cleared >= record.historyHead) continue;
      }
      shown.append(record);
    }
    kept.items = std::move(shown);
    _conversations = std::move(kept);
    if (_selected && !findDialog(*_selected)) _selected.reset();
  }
  // Emitted even for a discarded result, since the loading flag has changed.
  Q_EMIT changed();
  Q_EMIT dialogsSettled();
  // A slot of the signals above may have destroyed the state, hence the second look at self. Only
  // an applied server list is written to the cache.
  if (self && applied && !result.error)
    mavuLaunch(this, quietly(persistDialogs()), "Chat list cache");
}

QCoro::Task<void> MavuConversationsState::fetchContacts() {
  QPointer<MavuConversationsState> self(this);
  _peopleRunning = true;
  // Both requests go out before either is awaited.
  auto contactsTask = safely(_chat.chatListContacts());
  auto friendsTask = safely(_chat.chatListFriends());
  MavuChatLoad contacts = co_await std::move(contactsTask);
  MavuChatLoad friends = co_await std::move(friendsTask);
  if (!self) co_return;
  _peopleRunning = false;
  // The previous people are kept only when both requests failed; one success replaces them.
  _people = mavuKeepLast(mavuMergePeople(contacts, friends, _chat.siteHost()), _people);
  if (!friends.error) {
    _friendsLoadedAt = _clock();
    _online.clear();
    for (const MavuChatListRecord& record : friends.items)
      _online.insert(record.userId, record.online);
  } else {
    // Makes the people due at the next background reload, and shows nobody online on outdated
    // information.
    _friendsLoadedAt.reset();
    _online.clear();
  }
  Q_EMIT changed();
  Q_EMIT peopleSettled();
}

QCoro::Task<void> MavuConversationsState::persistDialogs() {
  if (!_store.saveInbox) co_return;
  auto saving =
      _store.saveInbox(_conversations ? _conversations->items : QList<MavuChatListRecord>());
  co_await std::move(saving);
}

QCoro::Task<void> MavuConversationsState::restoreDialogs() {
  if (!_store.readInbox) co_return;
  QPointer<MavuConversationsState> self(this);
  const int generation = _generation;
  const std::optional<QString> user = sessionUserId();
  QList<MavuChatListRecord> cached;
  try {
    auto reading = _store.readInbox();
    cached = co_await std::move(reading);
  } catch (...) {
    co_return;
  }
  // The cache must not replace a server list, bring back a conversation deleted meanwhile or show
  // another user's list.
  if (!self || _serverListLoaded || generation != _generation || user != sessionUserId() ||
      cached.isEmpty()) {
    co_return;
  }
  MavuChatLoad restored;
  restored.items = std::move(cached);
  // Keeps the error of a server load that failed before the cache was read, now beside the cached
  // records.
  if (_conversations) restored.error = _conversations->error;
  _conversations = std::move(restored);
  Q_EMIT changed();
}

QCoro::Task<void> MavuConversationsState::loadDrafts() {
  if (!_store.openDrafts) co_return;
  QPointer<MavuConversationsState> self(this);
  MavuChatDraftsLink* drafts = nullptr;
  try {
    auto opening = _store.openDrafts();
    drafts = co_await std::move(opening);
  } catch (...) {
    co_return;
  }
  // The state that would have become the link's parent is gone, so the link is deleted here.
  if (!self) {
    delete drafts;
    co_return;
  }
  if (!drafts) co_return;
  // The list keeps the link it opened.
  if (!drafts->parent()) drafts->setParent(this);
  _drafts = drafts;
  connect(drafts, &MavuChatDraftsLink::revision, this, [this] {
    if (_drafts) Q_EMIT draftsChanged();
  });
  Q_EMIT draftsChanged();
}

QCoro::Task<void> MavuConversationsState::applyDeletion(QString id, qint64 clearedThrough) {
  // Copied before the removal below, because the draft key and the recipient's cache key are built
  // from it.
  const std::optional<MavuChatListRecord> record = findDialog(id);
  // Makes a conversations load or cache read already under way discard its result.
  ++_generation;
  _clearedThrough.insert(id, clearedThrough);
  if (_conversations) {
    _conversations->items.removeIf(
        [&id](const MavuChatListRecord& item) { return item.dialogId == id; });
  }
  _selected.reset();
  // Signalled before the clean-up, so the row disappears without waiting for it.
  Q_EMIT changed();

  // The tasks start as they are created and are awaited one by one at the end. Each is wrapped in
  // quietly, so one failure does not stop the rest.
  std::vector<QCoro::Task<void>> cleanups;
  if (_drafts && record) cleanups.push_back(quietly(_drafts->save(draftKey(*record), {})));
  cleanups.push_back(quietly(persistDialogs()));
  if (_store.clearSnapshot) {
    // For id 42 with recipient 7 the keys are 42, direct-inbox:42, outgoing-text:chat:42 and
    // outgoing-text:peer:7.
    QStringList keys = {id, QStringLiteral("direct-inbox:") + id,
                        QStringLiteral("outgoing-text:chat:") + id};
    if (record && record->recipientId)
      keys << QStringLiteral("outgoing-text:peer:") + *record->recipientId;
    for (const QString& key : keys) cleanups.push_back(quietly(_store.clearSnapshot(key)));
  }
  // Touches only local values, so it needs no check that the state still exists.
  for (QCoro::Task<void>& cleanup : cleanups) co_await std::move(cleanup);
}

void MavuConversationsState::setFilter(const QString& filter) {
  _filter = filter;
  _selected.reset();
  Q_EMIT changed();
}

void MavuConversationsState::selectDialog(const QString& id) {
  if (_selected == id) {
    _selected.reset();
  } else {
    _selected = id;
  }
  Q_EMIT changed();
}

void MavuConversationsState::cancelSelection() {
  if (!_selected) return;
  _selected.reset();
  Q_EMIT changed();
}

// Returns a copy, which stays valid when the list is replaced. A record without a dialog id does
// not match.
std::optional<MavuChatListRecord> MavuConversationsState::findDialog(const QString& id) const {
  if (!_conversations) return std::nullopt;
  for (const MavuChatListRecord& record : _conversations->items) {
    if (record.dialogId == id) return record;
  }
  return std::nullopt;
}

// The recipient identifies the draft when there is one; the dialog id serves only conversations
// without a recipient. With recipient 7 and dialog 42 the key is made from 7 and an empty dialog.
QString MavuConversationsState::draftKey(const MavuChatListRecord& record) const {
  if (!_drafts) return {};
  const QString peer = record.recipientId.value_or(QString());
  const QString dialog =
      peer.isEmpty() && record.isConversation() ? record.dialogId.value_or(QString()) : QString();
  return _drafts->key(sessionUserId().value_or(QString()), peer, dialog);
}

QString MavuConversationsState::draftPreview(const MavuChatListRecord& record) const {
  if (!_drafts) return {};
  // Trimmed, so a draft of blanks alone counts as empty.
  return _drafts->read(draftKey(record)).trimmed();
}
