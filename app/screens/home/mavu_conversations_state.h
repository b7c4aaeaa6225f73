// The chat list's state: the conversations and people loads with their
// generation and session-user guards, the cached list shown until the first
// server list, the drafts, the filter and the selection, and what a deletion
// for oneself changes. Holds no widgets; the panel shows it.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "screens/home/mavu_chat_records.h"
#include "screens/home/mavu_home_pages.h"

class MavuChatOperations;

class MavuConversationsState : public QObject {
  Q_OBJECT

 public:
  using Clock = std::function<QDateTime()>;
  // People are loaded again in the background once this old.
  static constexpr qint64 kPeopleMaxAgeSeconds = 60;

  // `chat` is the client's chat operations, which the state keeps using;
  // `store` is the registered chat store (slots may be empty); `clock` gives
  // now (the local clock when empty).
  MavuConversationsState(MavuChatOperations& chat, const MavuChatStoreSlots& store,
                         Clock clock = {}, QObject* parent = nullptr);

  // The start: reload (foreground), restore the cached list, open the drafts.
  void start();

  // Conversations, and the people when due; completes when the conversations
  // (and, in the filter "contacts", the people) are there.
  QCoro::Task<void> reload(bool background = false);
  // Joins the running people load or starts one.
  QCoro::Task<MavuChatLoad> loadContacts();
  // Shows the cached list while no server list has arrived.
  QCoro::Task<void> restoreDialogs();
  QCoro::Task<void> loadDrafts();
  // After the server cleared `id` through `clearedThrough`: drops it from the
  // list, discards running loads, clears its draft and cache keys.
  QCoro::Task<void> applyDeletion(QString id, qint64 clearedThrough);
  // Completes once no conversations load runs.
  QCoro::Task<void> settledDialogs();

  const std::optional<MavuChatLoad>& conversations() const { return _conversations; }
  const std::optional<MavuChatLoad>& people() const { return _people; }
  bool serverListLoaded() const { return _serverListLoaded; }
  bool dialogsLoading() const { return _dialogsRunning; }
  bool peopleLoading() const { return _peopleRunning; }
  int generation() const { return _generation; }
  const QHash<QString, qint64>& clearedThrough() const { return _clearedThrough; }

  const QString& filter() const { return _filter; }
  // "all", "unread" or "contacts"; clears the selection.
  void setFilter(const QString& filter);
  const std::optional<QString>& selected() const { return _selected; }
  // Selects `id`, or clears the selection when it is the selected one.
  void selectDialog(const QString& id);
  void cancelSelection();
  std::optional<MavuChatListRecord> findDialog(const QString& id) const;

  // The last successful friends load marked the user online.
  bool isOnline(const QString& userId) const { return _online.value(userId, false); }
  QString draftKey(const MavuChatListRecord& record) const;
  QString draftPreview(const MavuChatListRecord& record) const;
  bool draftsOpen() const { return _drafts != nullptr; }
  QDateTime now() const { return _clock(); }
  MavuChatOperations& chat() const { return _chat; }
  const MavuChatStoreSlots& store() const { return _store; }

  // The flags that keep a second dialog or picker from opening.
  bool deleteDialogOpen = false;
  bool pickerOpen = false;

 Q_SIGNALS:
  // Anything shown changed.
  void changed();
  // The drafts changed (rows re-read their draft lines).
  void draftsChanged();
  void dialogsSettled();
  void peopleSettled();

 private:
  QCoro::Task<void> fetchDialogs();
  QCoro::Task<void> fetchContacts();
  QCoro::Task<void> persistDialogs();
  std::optional<QString> sessionUserId() const;

  MavuChatOperations& _chat;
  const MavuChatStoreSlots& _store;
  Clock _clock;
  QString _filter = QStringLiteral("all");
  std::optional<QString> _selected;
  int _generation = 0;
  QHash<QString, qint64> _clearedThrough;
  std::optional<MavuChatLoad> _conversations;
  bool _serverListLoaded = false;
  QPointer<MavuChatDraftsLink> _drafts;
  std::optional<MavuChatLoad> _people;
  bool _dialogsRunning = false;
  bool _peopleRunning = false;
  std::optional<QDateTime> _friendsLoadedAt;
  QHash<QString, bool> _online;
};
