// The friend requests page without widgets: all pending requests, paged by
// the server's cursor, or the one request of a requester a notice named.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <optional>

#include "services/people/mavu_friend_request.h"
#include "services/people/mavu_people_operations.h"

class MavuFriendRequestsState : public QObject {
  Q_OBJECT

 public:
  enum class Answer { none, accepted, declined };
  using Request = MavuFriendRequest;

  // With a requester id the page holds only that user's request.
  MavuFriendRequestsState(MavuPeopleOperations people, std::optional<QString> requesterId,
                          QObject* parent = nullptr);

  // The first page (`more` false) or the next one by the cursor.
  QCoro::Task<void> load(bool more = false);
  QCoro::Task<void> answer(QString requestId, bool accept);

  const std::optional<QString>& requesterId() const { return _requesterId; }
  const QList<Request>& requests() const { return _requests; }
  bool answering(const QString& requestId) const { return _answering.contains(requestId); }
  const std::optional<QString>& cursor() const { return _cursor; }
  Answer lastAnswer() const { return _lastAnswer; }
  bool loading() const { return _loading; }
  bool loadError() const { return _loadError; }

 Q_SIGNALS:
  void changed();
  // A short message for a snack bar, shown for `milliseconds` (0: standard).
  void notice(const QString& text, int milliseconds);

 private:
  MavuPeopleOperations _people;
  std::optional<QString> _requesterId;
  QList<Request> _requests;  // in the server's order, ids unique
  QSet<QString> _answering;
  QSet<QString> _answered;  // hidden for the life of the page
  std::optional<QString> _cursor;
  Answer _lastAnswer = Answer::none;
  bool _loading = false;
  bool _loadError = false;
};
