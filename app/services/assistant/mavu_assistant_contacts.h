// The people a spoken name may mean, for the assistant's contact commands:
// friends and contacts looked up at the same time (a failing lookup counts
// as none), ranked by the command language's name matching and read once
// into records with the shared display-name rule. UI thread.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

class MavuChatOperations;
class MavuPeopleOperations;

struct MavuAssistantContact {
  QString userId;
  // displayName: name, user_fullname, name_list, user_name, user_firstname.
  QString name;
  QString userName;
};

class MavuAssistantContactSearch {
 public:
  // Both must outlive the search's tasks.
  MavuAssistantContactSearch(MavuPeopleOperations& people, MavuChatOperations& chats);

  // Friends, contacts named `spoken` and, for a one-word case form whose stem
  // has at least 3 letters, contacts named by the stem; all start at once.
  QCoro::Task<void> lookUp(QString spoken);
  // Adds every contact (no filter).
  QCoro::Task<void> addEveryone();
  // The best matches of `spoken` among what was found, in order of appearance.
  QList<MavuAssistantContact> matches(const QString& spoken, bool approximate = false) const;

  // The first word with one final "у", "е" or "ю" removed.
  static QString stemOf(const QString& spoken);

 private:
  MavuPeopleOperations& _people;
  MavuChatOperations& _chats;
  QList<QJsonObject> _found;
};
