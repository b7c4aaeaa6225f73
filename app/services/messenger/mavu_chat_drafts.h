// Unsent composer texts per chat in the preferences store, with a revision
// the chat list follows.
//
// Key: "mavu_chat_draft_v112_" + account storage name + "_" + own user id +
// "_" + target, where the target is the peer's user id, or "c" + the
// conversation id for a chat opened without a peer (so a person's draft and
// a conversation's draft never share a key). The account name keeps drafts
// of one account across its sign-ins and apart from other accounts.
#pragma once

#include <QObject>
#include <QString>

#include <optional>

class MavuChatDrafts : public QObject {
  Q_OBJECT

 public:
  static const QString kKeyPrefix;

  using QObject::QObject;

  // The draft key; none when any part is missing or empty.
  static std::optional<QString> key(const std::optional<QString>& accountName,
                                    const std::optional<QString>& selfId,
                                    const std::optional<QString>& peerUserId,
                                    const std::optional<QString>& conversationId);

  // The stored text exactly; "" when none is stored or there is no key.
  QString read(const std::optional<QString>& key) const;
  // Stores the text (an empty one removes the draft) and writes it to the
  // file now. True when the store holds it on disk; the revision rises only
  // then, and only when the stored text changed.
  bool save(const std::optional<QString>& key, const QString& text);

  int revision() const { return _revision; }

 Q_SIGNALS:
  void revisionChanged(int revision);

 private:
  int _revision = 0;
};
