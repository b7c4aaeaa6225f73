// The state of a watch or listening room as the party last accepted it. The
// server's map is kept whole, since every later answer is laid over it key by
// key and the call mesh reads its members as sent; what the views show is read
// once, when the state is made.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// A member of the room or a friend invited into it; a name may be empty.
struct MavuWatchMember {
  QString userId;
  QString name;
  QString picture;
  // The member's call media: "none", "audio" or "video"; empty when not given.
  QString media;
  bool operator==(const MavuWatchMember&) const = default;
};

// A track of a listening room, the playing one or a queued one; a text the
// room does not give as text is absent.
struct MavuListeningTrack {
  QString trackId;
  std::optional<QString> title;
  std::optional<QString> artist;
  std::optional<QString> poster;
  bool operator==(const MavuListeningTrack&) const = default;
};

// Identifiers compare by their text form: texts as they are, numbers in
// decimal, booleans as true/false, anything else as the empty text.
QString mavuWatchId(const QJsonValue& value);
// Lenient integers of the room state: numbers truncated, texts parsed, else
// `fallback`.
qint64 mavuWatchInteger(const QJsonValue& value, qint64 fallback);

class MavuWatchRoom {
 public:
  explicit MavuWatchRoom(QJsonObject state);

  // This state with every key of `reply` put in; keys the reply lacks keep
  // their values.
  MavuWatchRoom merged(const QJsonObject& reply) const;
  const QJsonObject& state() const { return _state; }

  // Empty when the state has none.
  const QString& roomId() const { return _roomId; }
  const QString& selfId() const { return _selfId; }
  const QString& hostId() const { return _hostId; }
  // The own member is the host only when the state names one.
  bool selfIsHost() const { return _hasHost && _hostId == _selfId; }
  const QList<MavuWatchMember>& members() const { return _members; }
  // Pending invitations.
  const QList<MavuWatchMember>& invites() const { return _invites; }

  // Listening rooms: revisions (0 when absent), the queue capacity (20 when
  // absent), the room's own track and its queue.
  qint64 trackRevision() const { return _trackRevision; }
  qint64 queueRevision() const { return _queueRevision; }
  qint64 queueLimit() const { return _queueLimit; }
  const MavuListeningTrack& track() const { return _track; }
  const QList<MavuListeningTrack>& queue() const { return _queue; }
  // Whether the state carries a queue at all.
  bool hasQueue() const { return _hasQueue; }
  // The track revision the host's player starts by itself; none when absent
  // or negative.
  const std::optional<qint64>& queueStartRevision() const { return _queueStartRevision; }

  bool operator==(const MavuWatchRoom& other) const { return _state == other._state; }

 private:
  QJsonObject _state;
  QString _roomId;
  QString _selfId;
  QString _hostId;
  bool _hasHost = false;
  QList<MavuWatchMember> _members;
  QList<MavuWatchMember> _invites;
  qint64 _trackRevision = 0;
  qint64 _queueRevision = 0;
  qint64 _queueLimit = 20;
  MavuListeningTrack _track;
  QList<MavuListeningTrack> _queue;
  bool _hasQueue = false;
  std::optional<qint64> _queueStartRevision;
};
