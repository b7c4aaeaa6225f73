// The conversation's rows for a list view: the state's visible messages,
// newest at row 0. Each update is a keyed diff (removes, moves, inserts,
// dataChanged), so a view keeps its place and a row's identity survives an
// echo; only the first fill resets. A row's own values are read once per key
// until its map changes; the values that depend on its neighbours (day
// separator, grouping) and on the screen (search highlight, selection) are
// compared on every update and announce only what changed.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <vector>

#include "screens/messenger/chat_message_rules.h"
#include "services/messenger/mavu_chat_message_presentation.h"

class ChatMessageListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    KeyRole = Qt::UserRole + 1,
    MineRole,
    TimeRole,
    IdRole,
    NumberRole,
    DayLabelRole,
    GroupedRole,
    JoinsNextRole,
    QuoteRole,
    SelectedRole,
  };

  // What a bubble shows, read once per key until its map changes.
  struct Row {
    QString key;
    QString stable;  // the key without its prefix
    MavuChatMessage message;
    QString text;   // the whole body, quote line included
    QString shown;  // the text under the quote, markers left out
    QString quote;
    // The attachments the media box shows, in order.
    QList<MavuMessengerPlus::Attachment> media;
    QString time;
    std::optional<QDateTime> date;
    std::optional<qint64> seconds;  // the same, since the epoch
    QDate localDay;
    QString authorId;
    bool mine = false;
    bool valid = false;  // a server id: actions, selection and reactions apply
    int receipt = 0;
    bool receiptGroup = false;
    // An own text still in the outgoing queue: its status name ("queued",
    // "sending", "unconfirmed", "rejected", "confirmed"); empty otherwise.
    QString outgoing;
    bool directDelivered = false;  // the peer acknowledged it over the direct channel
    bool checking = false;         // a check of the history runs for it
    QList<QPair<MavuChatReaction, int>> reactions;  // the non-zero ones
    // From the neighbours and the screen:
    QString dayLabel;  // empty: no separator above
    bool grouped = false;
    bool joinsNext = false;
    bool selected = false;
    QList<ChatHighlight> highlights;
    bool decorated = false;  // announced changes start after the first
    // Arrived while the list followed the newest end: enters once.
    bool entering = false;
  };

  // What the rows read from the screen rather than from their maps.
  struct Decor {
    QString query;  // trimmed; empty while the search is closed
    QSet<QString> selectedIds;
    QDate today;  // invalid: the local date now
    // Ids whose rows, when they first come in, play the entrance.
    QSet<QString> arrived;
  };

  using QAbstractListModel::QAbstractListModel;

  // "message-" + the row's stable id: a confirmed text keeps its local id.
  static QString keyOf(const MavuChatMessage& message, const QHash<QString, QString>& echoes);

  // `messages` oldest first, as the state gives them.
  void update(const QList<MavuChatMessage>& messages, const QHash<QString, QString>& echoes,
              const std::optional<QString>& selfId, const Decor& decor = {});

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;
  const Row& row(int index) const { return *_rows.at(std::size_t(index)); }
  // The row's media changed its height: views measure it again.
  void remeasure(int i);

 private:
  Row makeRow(QString stable, const MavuChatMessage& message,
              const std::optional<QString>& selfId) const;
  // Neighbour and screen values of rows first..last; the rows whose values
  // changed are announced.
  void decorate(const Decor& decor, bool announce, qsizetype first = 0, qsizetype last = -1);
  // Compares and rebuilds the row at `i` for `message` under the same key.
  void refreshRow(int i, const MavuChatMessage& message, const std::optional<QString>& selfId);

  // Rows by pointer: a page inserted above moves pointers, not rows.
  std::vector<std::unique_ptr<Row>> _rows;
  QSet<QString> _keys;  // the rows' stable ids
  QTimeZone _zone = QTimeZone::systemTimeZone();
  bool _filled = false;
  std::optional<QString> _selfId;
  // The screen's values of the last update, with the date they were read on.
  QString _query;
  QSet<QString> _selectedIds;
  QDate _today;
};
