// The chat list's one model: the service tile, failure lines, conversation
// rows, the friends heading and person rows, built from the state by the
// filter, the search text and the service unread count. Derived per-record
// values are kept until the records or drafts change, so a keystroke only
// filters.
#pragma once

#include <QtCore/QAbstractListModel>
#include <QtCore/QDateTime>

#include <optional>

#include "screens/home/mavu_chat_records.h"

class MavuConversationsState;

struct MavuChatListRow {
  enum class Kind { service, failure, conversation, person, heading };
  Kind kind = Kind::conversation;
  MavuChatListRecord record;  // a conversation's or a person's
  QString name;               // a row's name, a line's title, the heading
  QString text;               // a failure line's text
  QString picture;
  QString clock;
  MavuPreviewLine preview;
  bool draft = false;
  int unread = 0;  // also the service tile's count
  bool online = false;
  std::optional<QString> dialogId;
  bool selected = false;
  bool retryPeople = false;  // which load a failure line retries
};

class MavuChatListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { RowRole = Qt::UserRole + 1 };

  explicit MavuChatListModel(MavuConversationsState& state, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  const MavuChatListRow& row(int at) const { return _rows.at(at); }
  const QList<MavuChatListRow>& rows() const { return _rows; }

  void setQuery(const QString& query);
  void setSystemUnread(int count);
  // Re-reads the records (after the state or the drafts changed).
  void refreshEntries();
  // Re-filters the kept entries.
  void rebuildRows();

  // Nothing loaded yet for the current filter.
  bool loading() const { return _loading; }
  bool serviceTileShown() const { return _serviceShown; }
  // The empty state's text when the list has no rows, else empty.
  QString emptyText() const;

 private:
  struct Entry {
    MavuChatListRecord record;
    std::optional<QString> haystack;  // made when first searched
    QString searchPreview;            // the preview before a draft replaces it
    QString draftText;
    QString clock;
    MavuPreviewLine preview;
    bool draft = false;
  };
  Entry makeEntry(const MavuChatListRecord& record, const MavuChatDay& day) const;
  MavuChatListRow rowOf(const Entry& entry, MavuChatListRow::Kind kind) const;
  static const QString& haystackOf(Entry& entry);

  MavuConversationsState& _state;
  QString _query;
  int _systemUnread = 0;
  QList<Entry> _conversations;
  QList<Entry> _people;
  QList<MavuChatListRow> _rows;
  bool _loading = true;
  bool _serviceShown = false;
  bool _failure = false;
};

Q_DECLARE_METATYPE(const MavuChatListRow*)
