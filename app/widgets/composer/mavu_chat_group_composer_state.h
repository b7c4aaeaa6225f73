// The group chat composer without widgets: the friend list to choose from,
// the name, the search, 2 to 20 chosen friends and the creation with a nonce
// per (name, members), so a retry of the same request is one group on the
// server.
#pragma once

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <optional>

#include "services/messenger/mavu_chat_operations.h"
#include "services/people/mavu_friend_record.h"
#include "services/people/mavu_people_operations.h"

class MavuChatGroupComposerState : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMinMembers = 2;
  static constexpr int kMaxMembers = 20;
  static constexpr int kMaxNameLength = 64;

  // `peerUserId`: the user of the conversation the page was opened from.
  MavuChatGroupComposerState(MavuPeopleOperations people, MavuChatOperations chat,
                             std::optional<QString> peerUserId, QObject* parent = nullptr);

  // The friend list, valid ids only, each once, in the order first met.
  QCoro::Task<void> loadFriends();
  QCoro::Task<void> create();

  void setName(const QString& name);
  void setSearch(const QString& search);
  // Adds or removes a friend; refused while busy, and adding past 20.
  void toggle(qint64 userId);

  bool loading() const { return _loading; }
  bool loadFailed() const { return _loadFailed; }
  const QList<MavuFriendRecord>& friends() const { return _friends; }
  // The friends matching the search, the peer first.
  QList<MavuFriendRecord> visible() const;
  bool isPeer(const MavuFriendRecord& record) const;
  const QList<qint64>& selected() const { return _selected; }
  bool isSelected(qint64 userId) const { return _selected.contains(userId); }
  bool canToggle(qint64 userId) const;
  bool busy() const { return _busy; }
  bool canCreate() const;
  bool canLeave() const { return !_busy; }
  const std::optional<QString>& error() const { return _error; }
  QString buttonLabel() const;
  QString trimmedName() const { return _name.trimmed(); }

  static std::optional<qint64> friendId(const MavuFriendRecord& record);
  // First and last name, else the display name.
  static QString friendName(const MavuFriendRecord& record);

 Q_SIGNALS:
  void changed();
  // The group exists: the page closes with it.
  void created(const QString& conversationId, const QString& name);

 private:
  MavuPeopleOperations _people;
  MavuChatOperations _chat;
  std::optional<QString> _peer;
  QList<MavuFriendRecord> _friends;
  bool _loading = true;
  bool _loadFailed = false;
  QString _name;
  QString _search;
  QList<qint64> _selected;
  bool _busy = false;
  std::optional<QString> _error;
  // (trimmed name, sorted ids joined with ",") → nonce, for the page's life.
  QMap<QPair<QString, QString>, QString> _nonces;
};
