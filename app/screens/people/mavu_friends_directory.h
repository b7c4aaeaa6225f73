// One friends directory page without widgets: the list, its search, the
// online marks and their poll. The page that shows it tells it when the
// application is resumed; nothing else starts or stops the poll.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

#include "services/people/mavu_activity_person.h"
#include "services/people/mavu_friend_record.h"
#include "services/people/mavu_people_operations.h"

// The directory's timings; suites shorten them.
struct MavuFriendsTimings {
  std::chrono::milliseconds poll{12000};
};

class MavuFriendsDirectory : public QObject {
  Q_OBJECT

 public:
  MavuFriendsDirectory(MavuPeopleOperations people, bool onlineOnly,
                       MavuFriendsTimings timings = {}, QObject* parent = nullptr);

  // The first load and the poll; `resumed` is the application's state now.
  void start(bool resumed);
  // Reloads; the list stays shown until the answer.
  QCoro::Task<void> refresh();
  // The application came back (reload at once) or left the foreground
  // (answers in flight are dropped, the marks go).
  void setResumed(bool resumed);
  void setQuery(const QString& query);

  bool onlineOnly() const { return _onlineOnly; }
  // The site the friends' status covers must come from.
  QString siteName() const;
  QString query() const { return _query; }
  // No answer yet: nothing to show but a spinner.
  bool waiting() const { return !_loaded && !_error; }
  // The failure of the shown load, none while it runs or after a success.
  std::optional<QString> error() const { return _error; }
  bool marksCurrent() const { return _marksCurrent; }
  bool pollInFlight() const { return _pollInFlight; }
  const QList<MavuFriendRecord>& friends() const { return _friends; }
  int onlineCount() const;
  bool searching() const { return !_query.trimmed().isEmpty(); }
  // The rows to show: filtered and sorted; without current marks nobody is
  // online (and on the online page nobody is shown).
  QList<MavuFriendRecord> visible() const;

 Q_SIGNALS:
  void changed();
  // A poll ended (applied or dropped).
  void polled();

 private:
  void tick();
  QCoro::Task<void> poll();

  MavuPeopleOperations _people;
  bool _onlineOnly;
  MavuFriendsTimings _timings;
  QTimer _timer;
  QString _query;
  QList<MavuFriendRecord> _friends;
  // Search keys of `_friends`, remade when a new list came.
  QList<MavuFriendSearchKey> _keys;
  bool _loaded = false;
  std::optional<QString> _error;
  bool _resumed = false;
  bool _pollInFlight = false;
  bool _marksCurrent = true;
  qint64 _generation = 0;
};
