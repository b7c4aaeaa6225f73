/*
 * Keeps one friends list up to date by loading it on request and polling it on a timer. refresh()
 * and poll() each take a new number from `_generation` before they wait, and apply their answer
 * only if that number is still the latest, so a newer load or a pause drops an older answer. After
 * each applied change changed() tells listeners to read the state again, and visible() works out
 * the rows from the stored list, its search keys and the query.
 */
#include "screens/people/mavu_friends_directory.h"

#include <QtCore/QPointer>

#include "base/mavu_launch.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/people/mavu_activity_person.h"
#include "services/people/mavu_people_operations.h"

MavuFriendsDirectory::MavuFriendsDirectory(MavuPeopleOperations people, bool onlineOnly,
                                           MavuFriendsTimings timings, QObject* parent)
    : QObject(parent), _people(people), _onlineOnly(onlineOnly), _timings(timings) {
  _timer.setInterval(_timings.poll);
  connect(&_timer, &QTimer::timeout, this, &MavuFriendsDirectory::tick);
}

QString MavuFriendsDirectory::siteName() const { return _people.siteName(); }

void MavuFriendsDirectory::start(bool resumed) {
  _resumed = resumed;
  mavuLaunch(this, refresh(), "Friends load");
  _timer.start();
}

QCoro::Task<void> MavuFriendsDirectory::refresh() {
  // The directory may be deleted while the load waits, so `self` is tested before a member is
  // touched again.
  QPointer<MavuFriendsDirectory> self(this);
  const qint64 generation = ++_generation;
  _error.reset();
  Q_EMIT changed();
  // The copy lives in the coroutine frame, so it does not go away with the directory during the
  // wait.
  MavuPeopleOperations people = _people;
  try {
    auto loading = people.fingerprintedFriends();
    MavuFriendsAnswer answer = co_await std::move(loading);
    if (!self || generation != _generation) co_return;
    _friends = std::move(answer.friends);
    _keys = mavuFriendSearchKeys(_friends, _keys, answer.fingerprints);
    _loaded = true;
    _marksCurrent = true;
  } catch (const std::exception& error) {
    if (!self || generation != _generation) co_return;
    _error = mavuFailureText(error);
    _loaded = false;
    _marksCurrent = false;
  }
  Q_EMIT changed();
}

void MavuFriendsDirectory::setResumed(bool resumed) {
  if (resumed == _resumed) return;
  _resumed = resumed;
  if (resumed) {
    mavuLaunch(this, refresh(), "Friends reload");
    return;
  }
  // Taking a number without starting a load makes whatever is in flight fail its generation test.
  ++_generation;
  if (_marksCurrent) {
    _marksCurrent = false;
    Q_EMIT changed();
  }
}

void MavuFriendsDirectory::setQuery(const QString& query) {
  if (query == _query) return;
  _query = query;
  Q_EMIT changed();
}

void MavuFriendsDirectory::tick() {
  // The timer runs on while paused; its ticks just do nothing. If an answer takes 30 s at the 12 s
  // interval, the ticks at 12 and 24 s are skipped.
  if (!_resumed || _pollInFlight) return;
  mavuLaunch(this, poll(), "Friends poll");
}

QCoro::Task<void> MavuFriendsDirectory::poll() {
  QPointer<MavuFriendsDirectory> self(this);
  _pollInFlight = true;
  const qint64 generation = ++_generation;
  MavuPeopleOperations people = _people;
  try {
    auto loading = people.fingerprintedFriends();
    MavuFriendsAnswer answer = co_await std::move(loading);
    if (!self) co_return;
    if (generation == _generation) {
      _friends = std::move(answer.friends);
      _keys = mavuFriendSearchKeys(_friends, _keys, answer.fingerprints);
      _loaded = true;
      _error.reset();
      _marksCurrent = true;
      Q_EMIT changed();
    }
  } catch (const std::exception&) {
    if (!self) co_return;
    // The list stays; only the marks are no longer known.
    if (generation == _generation) {
      _marksCurrent = false;
      Q_EMIT changed();
    }
  }
  // Reached for dropped and failed answers too, else no later tick could poll.
  _pollInFlight = false;
  Q_EMIT polled();
}

int MavuFriendsDirectory::onlineCount() const {
  int count = 0;
  for (const MavuFriendSearchKey& key : _keys) count += key.online ? 1 : 0;
  return count;
}

QList<MavuFriendRecord> MavuFriendsDirectory::visible() const {
  if (!_marksCurrent && _onlineOnly) return {};
  return visibleMavuFriends(_friends, _keys, _onlineOnly, _query, _marksCurrent);
}
