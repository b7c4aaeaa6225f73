#include "screens/home/mavu_conversations_state.h"

#include <vector>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/messenger/mavu_chat_operations.h"
#include "services/people/mavu_people_operations.h"
#include "services/session/mavu_session_operations.h"

using mavu::operations::textForm;

namespace {

QCoro::Task<MavuChatLoad> safely(QCoro::Task<QList<QJsonObject>> task) {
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

MavuConversationsState::MavuConversationsState(MavuApi& api, const MavuChatStoreSlots& store,
                                               Clock clock, QObject* parent)
    : QObject(parent),
      _api(api),
      _store(store),
      _clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })) {}

void MavuConversationsState::start() {
  mavuLaunch(this, reload(), "Chat list load");
  mavuLaunch(this, restoreDialogs(), "Cached chat list");
  mavuLaunch(this, loadDrafts(), "Chat drafts");
}

std::optional<QString> MavuConversationsState::sessionUserId() const {
  return MavuSessionOperations(_api).sessionUserId();
}

QCoro::Task<void> MavuConversationsState::reload(bool background) {
  QPointer<MavuConversationsState> self(this);
  if (!_dialogsRunning) mavuLaunch(this, fetchDialogs(), "Conversations load");
  const bool peopleDue = !background || !_friendsLoadedAt ||
                         _friendsLoadedAt->secsTo(_clock()) >= kPeopleMaxAgeSeconds;
  if (peopleDue && !_peopleRunning) mavuLaunch(this, fetchContacts(), "People load");
  auto dialogs = settledDialogs();
  co_await std::move(dialogs);
  if (!self || _filter != QLatin1String("contacts") || !_peopleRunning) co_return;
  auto people = mavuSignalOrGone(this, &MavuConversationsState::peopleSettled);
  co_await std::move(people);
}

QCoro::Task<void> MavuConversationsState::settledDialogs() {
  if (!_dialogsRunning) co_return;
  auto settled = mavuSignalOrGone(this, &MavuConversationsState::dialogsSettled);
  co_await std::move(settled);
}

QCoro::Task<MavuChatLoad> MavuConversationsState::loadContacts() {
  QPointer<MavuConversationsState> self(this);
  if (!_peopleRunning) mavuLaunch(this, fetchContacts(), "People load");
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
  const int generation = _generation;
  const std::optional<QString> user = sessionUserId();
  MavuChatOperations chat(_api);
  auto loading = safely(chat.conversations());
  MavuChatLoad result = co_await std::move(loading);
  if (!self) co_return;
  _dialogsRunning = false;
  const bool applied = generation == _generation && user == sessionUserId();
  if (applied) {
    if (!result.error) _serverListLoaded = true;
    MavuChatLoad kept = mavuKeepLast(result, _conversations);
    QList<QJsonObject> shown;
    shown.reserve(kept.items.size());
    for (const QJsonObject& record : kept.items) {
      const auto id = mavuDialogId(record);
      if (id) {
        const auto cleared = _clearedThrough.constFind(*id);
        if (cleared != _clearedThrough.constEnd() && *cleared >= mavuHistoryHead(record)) continue;
      }
      shown.append(record);
    }
    kept.items = std::move(shown);
    _conversations = std::move(kept);
    if (_selected && !findDialog(*_selected)) _selected.reset();
  }
  Q_EMIT changed();
  Q_EMIT dialogsSettled();
  if (self && applied && !result.error)
    mavuLaunch(this, quietly(persistDialogs()), "Chat list cache");
}

QCoro::Task<void> MavuConversationsState::fetchContacts() {
  QPointer<MavuConversationsState> self(this);
  _peopleRunning = true;
  MavuChatOperations chat(_api);
  MavuPeopleOperations people(_api);
  // Both requests go out before either is awaited.
  auto contactsTask = safely(chat.contacts());
  auto friendsTask = safely(people.friends());
  MavuChatLoad contacts = co_await std::move(contactsTask);
  MavuChatLoad friends = co_await std::move(friendsTask);
  if (!self) co_return;
  _peopleRunning = false;
  _people = mavuKeepLast(mavuMergePeople(contacts, friends), _people);
  if (!friends.error) {
    _friendsLoadedAt = _clock();
    _online.clear();
    for (const QJsonObject& record : friends.items) {
      _online.insert(textForm(record.value(QLatin1String("user_id"))),
                     record.value(QLatin1String("user_is_online")));
    }
  } else {
    _friendsLoadedAt.reset();
    _online.clear();
  }
  Q_EMIT changed();
  Q_EMIT peopleSettled();
}

QCoro::Task<void> MavuConversationsState::persistDialogs() {
  if (!_store.saveInbox) co_return;
  auto saving = _store.saveInbox(_conversations ? _conversations->items : QList<QJsonObject>());
  co_await std::move(saving);
}

QCoro::Task<void> MavuConversationsState::restoreDialogs() {
  if (!_store.readInbox) co_return;
  QPointer<MavuConversationsState> self(this);
  const int generation = _generation;
  const std::optional<QString> user = sessionUserId();
  QList<QJsonObject> cached;
  try {
    auto reading = _store.readInbox();
    cached = co_await std::move(reading);
  } catch (...) {
    co_return;
  }
  if (!self || _serverListLoaded || generation != _generation || user != sessionUserId() ||
      cached.isEmpty()) {
    co_return;
  }
  MavuChatLoad restored;
  restored.items = std::move(cached);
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
  const std::optional<QJsonObject> record = findDialog(id);
  ++_generation;
  _clearedThrough.insert(id, clearedThrough);
  if (_conversations) {
    _conversations->items.removeIf(
        [&id](const QJsonObject& item) { return mavuDialogId(item) == id; });
  }
  _selected.reset();
  Q_EMIT changed();

  std::vector<QCoro::Task<void>> cleanups;
  if (_drafts && record) cleanups.push_back(quietly(_drafts->save(draftKey(*record, true), {})));
  cleanups.push_back(quietly(persistDialogs()));
  if (_store.saveSnapshot) {
    QStringList keys = {id, QStringLiteral("direct-inbox:") + id,
                        QStringLiteral("outgoing-text:chat:") + id};
    if (record) {
      const auto peer = mavuRecipientId(*record, true);
      if (peer) keys << QStringLiteral("outgoing-text:peer:") + *peer;
    }
    for (const QString& key : keys) cleanups.push_back(quietly(_store.saveSnapshot(key, {})));
  }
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

std::optional<QJsonObject> MavuConversationsState::findDialog(const QString& id) const {
  if (!_conversations) return std::nullopt;
  for (const QJsonObject& record : _conversations->items) {
    if (mavuDialogId(record) == id) return record;
  }
  return std::nullopt;
}

QString MavuConversationsState::draftKey(const QJsonObject& record, bool conversation) const {
  if (!_drafts) return {};
  const QString peer = mavuRecipientId(record, conversation).value_or(QString());
  const QString dialog =
      peer.isEmpty() && conversation ? mavuDialogId(record).value_or(QString()) : QString();
  return _drafts->key(sessionUserId().value_or(QString()), peer, dialog);
}

QString MavuConversationsState::draftPreview(const QJsonObject& record, bool conversation) const {
  if (!_drafts) return {};
  return _drafts->read(draftKey(record, conversation)).trimmed();
}
