#include "screens/messenger/chat_message_list_model.h"

#include "screens/messenger/chat_texts.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

// The stable id: a confirmed text keeps the local id of its queue entry.
QString stableId(const MavuChatMessage& message, const QHash<QString, QString>& echoes) {
  if (echoes.isEmpty()) return message->id;
  return echoes.value(message->id, message->id);
}

}  // namespace

QString ChatMessageListModel::keyOf(const MavuChatMessage& message,
                                    const QHash<QString, QString>& echoes) {
  return QStringLiteral("message-") + stableId(message, echoes);
}

ChatMessageListModel::Row ChatMessageListModel::makeRow(
    QString stable, const MavuChatMessage& message, const std::optional<QString>& selfId) const {
  Row row;
  row.key = QStringLiteral("message-") + stable;
  row.stable = std::move(stable);
  row.message = message;
  row.text = message->body;
  // In UTC, and local through the zone read once: local time by the C
  // library stats the zone file on every call.
  row.date = message->instant;
  if (row.date) {
    row.seconds = row.date->toSecsSinceEpoch();
    const QDateTime local = row.date->toTimeZone(_zone);
    row.localDay = local.date();
    const QTime clock = local.time();
    row.time = QStringLiteral("%1:%2")
                   .arg(clock.hour(), 2, 10, QLatin1Char('0'))
                   .arg(clock.minute(), 2, 10, QLatin1Char('0'));
  }
  row.mine = message->mine(selfId);
  row.authorId = message->authorId;
  row.valid = MavuChatMessages::validMessageId(message->id);
  row.receipt = message->receipt;
  row.receiptGroup = message->receiptGroup;
  row.outgoing = message->map.value(QLatin1String("outgoing_text")).toString();
  row.directDelivered = message->map.value(QLatin1String("direct_delivered")).toBool();
  row.checking = message->map.value(QLatin1String("checking")).toBool();
  for (const auto& entry : ChatMessageRules::reactionCounts(*message)) {
    if (entry.second > 0) row.reactions.append(entry);
  }
  const auto [text, quote] = MavuChatMessagePresentation::splitReply(row.text);
  row.quote = quote.value_or(QString());
  // A sticker code alone shows its label; a sticker marker its captured text;
  // attachments their labels until the media bubble takes their place.
  if (MavuChatMessagePresentation::stickerId(text)) {
    row.shown = QStringLiteral("Стикер");
    return row;
  }
  static const QRegularExpression marker(QStringLiteral("\\[MAVU:STICKER:(.+?)\\]"));
  QString shown = text;
  const QRegularExpressionMatch found = marker.match(shown);
  QString captured;
  if (found.hasMatch()) {
    captured = found.captured(1);
    shown.remove(found.capturedStart(), found.capturedLength());
  }
  shown = MavuMessengerPlus::textWithoutAttachments(shown);
  QStringList parts;
  // Attachments show as the bubble's media box (a gallery from two on).
  row.media = MavuMessengerPlus::attachments(text);
  if (!captured.isEmpty()) parts.append(captured);
  if (!shown.isEmpty()) parts.append(shown);
  row.shown = parts.join(QLatin1Char('\n'));
  return row;
}

void ChatMessageListModel::decorate(const Decor& decor, bool announce, qsizetype first,
                                    qsizetype last) {
  const QDate today = _today;
  const qsizetype count = qsizetype(_rows.size());
  if (last < 0 || last >= count) last = count - 1;
  first = std::max<qsizetype>(0, first);
  // Row i + 1 is the older neighbour (above), i - 1 the newer (below).
  auto dated = [&](qsizetype i) { return _rows.at(i)->date.has_value(); };
  auto localDay = [&](qsizetype i) { return _rows.at(i)->localDay; };
  for (qsizetype i = first; i <= last; ++i) {
    Row& row = *_rows[std::size_t(i)];
    QString dayLabel;
    bool grouped = false;
    bool joinsNext = false;
    if (dated(i)) {
      const bool olderExists = i + 1 < count;
      const bool newDay = !olderExists || !dated(i + 1) || localDay(i + 1) != localDay(i);
      if (newDay) dayLabel = chatText(ChatMessageRules::dayLabel(*row.date, today));
      if (!newDay) {
        const Row& older = *_rows.at(i + 1);
        grouped =
            ChatMessageRules::sameSender(older.authorId, older.mine, row.authorId, row.mine) &&
            ChatMessageRules::closeInTime(older.seconds, row.seconds);
      }
      if (i > 0 && dated(i - 1) && localDay(i - 1) == localDay(i)) {
        const Row& newer = *_rows.at(i - 1);
        joinsNext =
            ChatMessageRules::sameSender(row.authorId, row.mine, newer.authorId, newer.mine) &&
            ChatMessageRules::closeInTime(row.seconds, newer.seconds);
      }
    }
    const bool selected =
        !decor.selectedIds.isEmpty() && decor.selectedIds.contains(row.message->id);
    QList<ChatHighlight> highlights;
    if (!decor.query.isEmpty()) highlights = ChatMessageRules::highlights(row.shown, decor.query);
    if (row.decorated && row.dayLabel == dayLabel && row.grouped == grouped &&
        row.joinsNext == joinsNext && row.selected == selected && row.highlights == highlights) {
      continue;
    }
    const bool fresh = !row.decorated;
    row.decorated = true;
    row.dayLabel = std::move(dayLabel);
    row.grouped = grouped;
    row.joinsNext = joinsNext;
    row.selected = selected;
    row.highlights = std::move(highlights);
    // A new or rebuilt row was announced by its insert or its own change.
    if (announce && !fresh) Q_EMIT dataChanged(index(int(i)), index(int(i)));
  }
}

void ChatMessageListModel::refreshRow(int i, const MavuChatMessage& message,
                                      const std::optional<QString>& selfId) {
  Row& row = *_rows[std::size_t(i)];
  // The same map under the same own id reads the same.
  if (row.message == message && selfId == _selfId) return;
  const bool mine = message->mine(selfId);
  if (row.message == message && row.mine == mine) return;
  if (row.message && row.message->map == message->map && row.mine == mine) {
    row.message = message;
    return;
  }
  // The rebuilt row keeps what its neighbours gave it until the decoration
  // pass: views measure it now, and a row measured without its day pill
  // would draw past its own height.
  Row rebuilt = makeRow(row.stable, message, selfId);
  rebuilt.dayLabel = std::move(row.dayLabel);
  rebuilt.grouped = row.grouped;
  rebuilt.joinsNext = row.joinsNext;
  rebuilt.selected = row.selected;
  rebuilt.decorated = row.decorated;
  if (rebuilt.decorated && !_query.isEmpty()) {
    rebuilt.highlights = ChatMessageRules::highlights(rebuilt.shown, _query);
  }
  row = std::move(rebuilt);
  Q_EMIT dataChanged(index(i), index(i));
}

void ChatMessageListModel::update(const QList<MavuChatMessage>& messages,
                                  const QHash<QString, QString>& echoes,
                                  const std::optional<QString>& selfId, const Decor& decor) {
  // The target order, newest first, by stable id. It is read in place: only
  // the part that differs from the rows is copied out.
  using Entry = QPair<QString, MavuChatMessage>;
  const int newCount = int(messages.size());
  const auto messageAt = [&messages, newCount](int i) -> const MavuChatMessage& {
    return messages.at(newCount - 1 - i);
  };
  const auto keyAt = [&](int i) { return stableId(messageAt(i), echoes); };
  const QDate today = decor.today.isValid() ? decor.today : QDate::currentDate();
  const bool sameDecor =
      _filled && today == _today && decor.query == _query && decor.selectedIds == _selectedIds;
  _today = today;
  _query = decor.query;
  _selectedIds = decor.selectedIds;

  // A key seen twice keeps its newest row.
  const auto deduplicated = [&](int from, int to, QSet<QString>& keys) {
    QList<Entry> out;
    out.reserve(to - from);
    keys.reserve(to - from);
    for (int i = from; i < to; ++i) {
      const qsizetype before = keys.size();
      QString key = keyAt(i);
      keys.insert(key);
      if (keys.size() != before) out.append({std::move(key), messageAt(i)});
    }
    return out;
  };

  if (!_filled) {
    beginResetModel();
    _rows.clear();
    _keys.clear();
    const QList<Entry> unique = deduplicated(0, newCount, _keys);
    _rows.reserve(std::size_t(unique.size()));
    for (const auto& [key, message] : unique)
      _rows.push_back(std::make_unique<Row>(makeRow(key, message, selfId)));
    _filled = true;
    _selfId = selfId;
    decorate(decor, false);
    endResetModel();
    return;
  }

  // The rows that stay in place at both ends (most updates: a page above,
  // new rows below, an echo) are compared in order, without any lookup; the
  // keyed diff runs over what lies between. Those rows' keys are unique, so
  // the ends hold no duplicate among themselves.
  const int oldCount = int(_rows.size());
  // Without echoes a row's key is its message's id, so the same shared
  // message has the same key: no text is read for the rows that stay.
  const bool plainKeys = echoes.isEmpty();
  const auto sameKey = [&](int row, int i) {
    const Row& held = *_rows.at(row);
    return (plainKeys && held.message == messageAt(i)) || held.stable == keyAt(i);
  };
  int head = 0;
  while (head < oldCount && head < newCount && sameKey(head, head)) ++head;
  int tail = 0;
  while (tail < oldCount - head && tail < newCount - head &&
         sameKey(oldCount - 1 - tail, newCount - 1 - tail))
    ++tail;
  QSet<QString> middleRowKeys;
  for (int i = head; i < oldCount - tail; ++i) middleRowKeys.insert(_rows.at(i)->stable);
  QSet<QString> middleKeys;
  QList<Entry> middle = deduplicated(head, newCount - tail, middleKeys);
  // A key of the middle that a row at either end holds is a duplicate across
  // the ends: rare, so the whole list goes through the keyed diff then.
  const bool acrossEnds = std::any_of(middle.cbegin(), middle.cend(), [&](const Entry& entry) {
    return !middleRowKeys.contains(entry.first) && _keys.contains(entry.first);
  });
  if (acrossEnds) {
    head = 0;
    tail = 0;
    middleRowKeys = _keys;
    middleKeys.clear();
    middle = deduplicated(0, newCount, middleKeys);
  }

  qsizetype dirtyFirst = qsizetype(_rows.size()) + middle.size();
  qsizetype dirtyLast = -1;
  const auto touched = [&](qsizetype from, qsizetype to) {
    dirtyFirst = std::min(dirtyFirst, from);
    dirtyLast = std::max(dirtyLast, to);
  };
  // Rows [from, to) against the target entries `shift` further on.
  const bool sameSelf = selfId == _selfId;
  const auto refreshRange = [&](int from, int to, int shift) {
    for (int i = from; i < to; ++i) {
      const MavuChatMessage& message = messageAt(i + shift);
      const Row& row = *_rows.at(i);
      if (sameSelf && row.message == message) continue;
      refreshRow(i, message, selfId);
      touched(i, i);
    }
  };
  refreshRange(0, head, 0);

  // The middle: rows [head, oldCount - tail) become `middle`.
  const int middleEnd = head + int(middle.size());
  if (head < oldCount - tail || !middle.isEmpty()) {
    touched(head, std::max(head, middleEnd - 1));
    // Removes, in runs from the end so the indices ahead stay valid.
    for (int i = oldCount - tail - 1; i >= head;) {
      if (middleKeys.contains(_rows.at(i)->stable)) {
        --i;
        continue;
      }
      int first = i;
      while (first > head && !middleKeys.contains(_rows.at(first - 1)->stable)) --first;
      beginRemoveRows({}, first, i);
      for (int k = first; k <= i; ++k) _keys.remove(_rows.at(k)->stable);
      _rows.erase(_rows.begin() + first, _rows.begin() + i + 1);
      endRemoveRows();
      i = first - 1;
    }
    QSet<QString> present;
    const int rowsEnd = int(_rows.size()) - tail;
    for (int i = head; i < rowsEnd; ++i) present.insert(_rows.at(i)->stable);
    for (int i = head; i < middleEnd; ++i) {
      const auto& [key, message] = middle.at(i - head);
      if (i < int(_rows.size()) - tail && _rows.at(i)->stable == key) {
        refreshRow(i, message, selfId);
        continue;
      }
      if (present.contains(key)) {
        // A row that changed place: move it here, then compare it on the next pass.
        int from = i + 1;
        while (_rows.at(from)->stable != key) ++from;
        beginMoveRows({}, from, from, {}, i);
        std::rotate(_rows.begin() + i, _rows.begin() + from, _rows.begin() + from + 1);
        endMoveRows();
        --i;
        continue;
      }
      // A run of new rows goes in at once.
      int last = i;
      while (last + 1 < middleEnd && !present.contains(middle.at(last + 1 - head).first)) ++last;
      beginInsertRows({}, i, last);
      std::vector<std::unique_ptr<Row>> run;
      run.reserve(std::size_t(last - i + 1));
      for (int k = i; k <= last; ++k) {
        const Entry& entry = middle.at(k - head);
        auto row = std::make_unique<Row>(makeRow(entry.first, entry.second, selfId));
        row->entering = decor.arrived.contains(row->message->id);
        run.push_back(std::move(row));
        present.insert(entry.first);
        _keys.insert(entry.first);
      }
      _rows.insert(_rows.begin() + i, std::make_move_iterator(run.begin()),
                   std::make_move_iterator(run.end()));
      // Decorated before views measure them; the pass at the end announces
      // whatever later inserts and removals change.
      decorate(decor, false, i, last);
      endInsertRows();
      i = last;
    }
  }
  refreshRange(middleEnd, int(_rows.size()), newCount - int(_rows.size()));
  _selfId = selfId;
  if (sameDecor) {
    // Only the changed rows and their neighbours can read differently.
    if (dirtyLast >= 0) decorate(decor, true, dirtyFirst - 1, dirtyLast + 1);
  } else {
    decorate(decor, true);
  }
}

void ChatMessageListModel::remeasure(int i) {
  if (i < 0 || i >= rowCount()) return;
  Q_EMIT dataChanged(index(i), index(i));
}

int ChatMessageListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(_rows.size());
}

QVariant ChatMessageListModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
    return {};
  const Row& row = *_rows.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return row.text;
    case KeyRole:
      return row.key;
    case MineRole:
      return row.mine;
    case TimeRole:
      return row.time;
    case IdRole:
      return row.message->id;
    case NumberRole:
      return row.message->numberOrZero();
    case DayLabelRole:
      return row.dayLabel;
    case GroupedRole:
      return row.grouped;
    case JoinsNextRole:
      return row.joinsNext;
    case QuoteRole:
      return row.quote;
    case SelectedRole:
      return row.selected;
    default:
      return {};
  }
}

QHash<int, QByteArray> ChatMessageListModel::roleNames() const {
  return {{Qt::DisplayRole, "text"},  {KeyRole, "key"},          {MineRole, "mine"},
          {TimeRole, "time"},         {IdRole, "messageId"},     {NumberRole, "number"},
          {DayLabelRole, "dayLabel"}, {GroupedRole, "grouped"},  {JoinsNextRole, "joinsNext"},
          {QuoteRole, "quote"},       {SelectedRole, "selected"}};
}
