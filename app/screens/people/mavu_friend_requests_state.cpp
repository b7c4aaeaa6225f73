/*
 * Keeps the pending requests and changes them through two coroutines, load() and answer(). Each
 * one returns early if it has nothing to do, marks itself busy, emits changed, awaits the server,
 * then updates the data and emits changed again. They can overlap: ids in _answered are filtered
 * from pages that arrive later, so an answered request does not return.
 */
#include "screens/people/mavu_friend_requests_state.h"

#include <QtCore/QPointer>

#include "screens/people/mavu_people_texts.h"
#include "services/people/mavu_people_operations.h"

MavuFriendRequestsState::MavuFriendRequestsState(MavuPeopleOperations people,
                                                 std::optional<QString> requesterId,
                                                 QObject* parent)
    : QObject(parent), _people(people), _requesterId(std::move(requesterId)) {}

QCoro::Task<void> MavuFriendRequestsState::load(bool more) {
  // A call during a running load is dropped, not queued.
  if (_loading || (more && !_cursor)) co_return;
  // The object can be destroyed during the await; the pointer then turns null and no member may be
  // touched.
  QPointer<MavuFriendRequestsState> self(this);
  _loading = true;
  _loadError = false;
  Q_EMIT changed();
  MavuPeopleOperations people = _people;
  try {
    auto fetching = people.friendRequests(more ? _cursor : std::nullopt, _requesterId);
    MavuFriendRequestsPage page = co_await std::move(fetching);
    if (!self) co_return;
    QList<Request> fresh;
    for (Request& request : page.items) {
      if (_answered.contains(request.id) || (_requesterId && request.person.id != *_requesterId))
        continue;
      fresh.append(std::move(request));
    }
    // Cleared only once the new page is here, so a failed reload leaves the old list in place.
    if (!more) _requests.clear();
    for (Request& request : fresh) {
      // Pages may overlap. With a, b held and b, c arriving, b keeps its place with fresh person
      // data and c is appended.
      const auto held = std::find_if(_requests.begin(), _requests.end(),
                                     [&](const Request& r) { return r.id == request.id; });
      if (held != _requests.end()) {
        held->person = std::move(request.person);
      } else {
        _requests.append(std::move(request));
      }
    }
    _cursor = _requesterId ? std::nullopt : page.cursor;
  } catch (const std::exception&) {
    if (!self) co_return;
    _loadError = true;
  }
  _loading = false;
  Q_EMIT changed();
}

// Both arguments are taken by value, so they live in the coroutine frame across the await. The
// requester's id is copied for the same reason: a load may change the list and invalidate `held`.
QCoro::Task<void> MavuFriendRequestsState::answer(QString requestId, bool accept) {
  // The guard is per request, so different requests can be answered at the same time.
  if (_answering.contains(requestId)) co_return;
  const auto held = std::find_if(_requests.cbegin(), _requests.cend(),
                                 [&](const Request& r) { return r.id == requestId; });
  if (held == _requests.cend()) co_return;
  QPointer<MavuFriendRequestsState> self(this);
  // The server answers by the requester, not by the request.
  const QString requester = held->person.id;
  _answering.insert(requestId);
  Q_EMIT changed();
  MavuPeopleOperations people = _people;
  try {
    auto answering = people.answerFriendRequest(requester, accept);
    co_await std::move(answering);
    if (!self) co_return;
    _answered.insert(requestId);
    _requests.removeIf([&](const Request& r) { return r.id == requestId; });
    // One requester's page reports the result in its empty block; the full list needs a notice.
    if (_requesterId) {
      _lastAnswer = accept ? Answer::accepted : Answer::declined;
    } else {
      Q_EMIT notice(accept ? mavuPeopleText(QStringLiteral("Заявка принята"))
                           : mavuPeopleText(QStringLiteral("Заявка отклонена")),
                    0);
    }
  } catch (const std::exception&) {
    if (!self) co_return;
    // The request is still in the list, so the user can try again.
    Q_EMIT notice(mavuPeopleText(QStringLiteral("Не удалось обработать заявку. Попробуйте снова.")),
                  4000);
  }
  _answering.remove(requestId);
  Q_EMIT changed();
}
