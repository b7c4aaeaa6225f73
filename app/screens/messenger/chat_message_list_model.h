// The conversation's rows for a list view: the state's visible messages,
// newest at row 0. Each update is a keyed diff (removes, moves, inserts,
// dataChanged), so a view keeps its place and a row's identity survives an
// echo; only the first fill resets.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

#include "services/messenger/mavu_chat_message_presentation.h"

class ChatMessageListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    KeyRole = Qt::UserRole + 1,
    MineRole,
    TimeRole,
    IdRole,
  };

  // What a bubble shows, read once per key until its map changes.
  struct Row {
    QString key;
    MavuChatMessage message;
    QString text;
    QString time;
    bool mine = false;
  };

  using QAbstractListModel::QAbstractListModel;

  // "message-" + the row's stable id: a confirmed text keeps its local id.
  static QString keyOf(const MavuChatMessage& message, const QHash<QString, QString>& echoes);

  // `messages` oldest first, as the state gives them.
  void update(const QList<MavuChatMessage>& messages, const QHash<QString, QString>& echoes,
              const std::optional<QString>& selfId);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;
  const Row& row(int index) const { return _rows.at(index); }

 private:
  Row makeRow(QString key, const MavuChatMessage& message,
              const std::optional<QString>& selfId) const;

  QList<Row> _rows;
  bool _filled = false;
};
