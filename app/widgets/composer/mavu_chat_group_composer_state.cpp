/*
 * Holds the choices behind a new group chat and sends the request. loadFriends() fills the list
 * that visible() filters, toggle() and setName() collect the members and the name, and create()
 * sends them once canCreate() allows it. Setters and both coroutines announce their changes
 * through changed(), and created() follows a success. Both coroutines check after each wait that
 * the object still exists.
 */
#include "widgets/composer/mavu_chat_group_composer_state.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <algorithm>
#include <stdexcept>

#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_secure_random.h"
#include "widgets/composer/mavu_composer_texts.h"

using mavu::operations::parseInteger;

MavuChatGroupComposerState::MavuChatGroupComposerState(MavuPeopleOperations people,
                                                       MavuChatOperations chat,
                                                       std::optional<QString> peerUserId,
                                                       QObject* parent)
    : QObject(parent), _people(people), _chat(std::move(chat)), _peer(std::move(peerUserId)) {}

std::optional<qint64> MavuChatGroupComposerState::friendId(const MavuFriendRecord& record) {
  // Text that is no number and ids of zero or below are both refused.
  const std::optional<qint64> id = parseInteger(record.idText());
  if (!id || *id <= 0) return std::nullopt;
  return id;
}

QString MavuChatGroupComposerState::friendName(const MavuFriendRecord& record) {
  const QString name = record.firstAndLastName();
  return name.isEmpty() ? record.name() : name;
}

QCoro::Task<void> MavuChatGroupComposerState::loadFriends() {
  // The object may be destroyed while the request runs; no member may be touched after a wait
  // until this pointer is checked.
  QPointer<MavuChatGroupComposerState> self(this);
  _loading = true;
  _loadFailed = false;
  Q_EMIT changed();
  try {
    auto loading = _people.friends();
    const QList<MavuFriendRecord> records = mavuFriendRecords(co_await std::move(loading));
    if (!self) co_return;
    QList<MavuFriendRecord> kept;
    QSet<qint64> seen;
    for (const MavuFriendRecord& record : records) {
      const std::optional<qint64> id = friendId(record);
      if (!id || seen.contains(*id)) continue;
      seen.insert(*id);
      kept.append(record);
    }
    // Replaced only on success, so a failed reload keeps the earlier friends.
    _friends = kept;
  } catch (const std::exception&) {
    if (!self) co_return;
    _loadFailed = true;
  }
  _loading = false;
  Q_EMIT changed();
}

bool MavuChatGroupComposerState::isPeer(const MavuFriendRecord& record) const {
  return _peer && record.idText() == *_peer;
}

QList<MavuFriendRecord> MavuChatGroupComposerState::visible() const {
  QList<MavuFriendRecord> out;
  for (const MavuFriendRecord& record : _friends) {
    const QString haystack = (friendName(record) + QLatin1Char(' ') + record.handle()).toLower();
    // setSearch() has already trimmed and lowered the search text, so only the haystack is lowered
    // here.
    if (!haystack.contains(_search)) continue;
    if (isPeer(record)) {
      out.prepend(record);
    } else {
      out.append(record);
    }
  }
  return out;
}

void MavuChatGroupComposerState::setName(const QString& name) {
  // The cut comes before any trimming, so leading spaces count towards the limit.
  _name = name.left(kMaxNameLength);
  _error.reset();
  Q_EMIT changed();
}

void MavuChatGroupComposerState::setSearch(const QString& search) {
  _search = search.trimmed().toLower();
  Q_EMIT changed();
}

bool MavuChatGroupComposerState::canToggle(qint64 userId) const {
  // With 20 chosen a selected friend can still be removed, but no other added.
  return !_busy && (isSelected(userId) || _selected.size() < kMaxMembers);
}

void MavuChatGroupComposerState::toggle(qint64 userId) {
  if (!canToggle(userId)) return;
  if (!_selected.removeOne(userId)) _selected.append(userId);
  _error.reset();
  Q_EMIT changed();
}

bool MavuChatGroupComposerState::canCreate() const {
  return !_busy && !trimmedName().isEmpty() && _selected.size() >= kMinMembers;
}

QString MavuChatGroupComposerState::buttonLabel() const {
  return _busy ? composerText(QStringLiteral("Создаём чат…"))
               : composerText(QStringLiteral("Создать чат · ")) + QString::number(_selected.size());
}

QCoro::Task<void> MavuChatGroupComposerState::create() {
  if (!canCreate()) co_return;
  QPointer<MavuChatGroupComposerState> self(this);
  const QString name = trimmedName();
  QList<qint64> members = _selected;
  // Sorting makes the key independent of the order of choice: picking 42 then 7 gives "7,42", just
  // as 7 then 42 does.
  std::sort(members.begin(), members.end());
  QStringList joined;
  for (qint64 id : members) joined.append(QString::number(id));
  const QPair<QString, QString> key(name, joined.join(QLatin1Char(',')));
  _busy = true;
  _error.reset();
  Q_EMIT changed();
  try {
    // Stored before sending, so a retry after a failure finds the same nonce; another name or
    // member set gets its own.
    if (!_nonces.contains(key)) _nonces.insert(key, secureRandomHexId());
    auto creating = _chat.createChatGroup(name, members, _nonces.value(key));
    const QString id = co_await std::move(creating);
    if (!self) co_return;
    _busy = false;
    Q_EMIT changed();
    Q_EMIT created(id, name);
    // Leaves before the shared failure ending, so nothing touches the object after created(),
    // whose receivers may close the page.
    co_return;
  } catch (const MavuApiException& error) {
    if (!self) co_return;
    _error = error.message();
  } catch (const std::exception&) {
    if (!self) co_return;
    _error = QStringLiteral("Не удалось создать группу. Попробуйте ещё раз.");
  }
  _busy = false;
  Q_EMIT changed();
}
