/*
 * Turns the conversations state into the flat rows of the chat list in two stages. The first reads
 * records and drafts into entries with their previews and clocks worked out; the second filters
 * those entries into rows. A new search text or service count runs only the second stage, while
 * changed records or drafts need both. The second stage also sets the loading and failure flags on
 * which the empty text depends.
 */
#include "screens/home/mavu_chat_list_model.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QTimeZone>

#include "l10n/mavu_text.h"
#include "screens/home/mavu_conversations_state.h"

namespace {

// Kept in lower case because the lowered query is looked up here as a plain substring: typing
// "Маву" becomes "маву" and finds the tile.
const QString kServiceWords = QStringLiteral("уведомления mavu mavuff маву служебные сообщения");

}  // namespace

MavuChatListModel::MavuChatListModel(MavuConversationsState& state, QObject* parent)
    : QAbstractListModel(parent), _state(state) {}

int MavuChatListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant MavuChatListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= _rows.size()) return {};
  const MavuChatListRow& row = _rows.at(index.row());
  // The pointer leads into the model's own row list, so it holds only until the next rebuild and
  // must not be kept.
  if (role == RowRole) return QVariant::fromValue(&row);
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
    // Joins the parts into one readable line: the name "Аня", the preview "Привет" and 2 unread
    // give "Аня, Привет, 2".
    QString text = row.name;
    if (row.kind == MavuChatListRow::Kind::failure) text += QStringLiteral(": ") + row.text;
    if (!row.preview.text.isEmpty()) text += QStringLiteral(", ") + row.preview.text;
    if (row.unread > 0) text += QStringLiteral(", ") + QString::number(row.unread);
    return text;
  }
  return {};
}

void MavuChatListModel::setQuery(const QString& query) {
  if (query == _query) return;
  _query = query;
  rebuildRows();
}

void MavuChatListModel::setSystemUnread(int count) {
  if (count == _systemUnread) return;
  _systemUnread = count;
  rebuildRows();
}

MavuChatListModel::Entry MavuChatListModel::makeEntry(const MavuChatListRecord& record,
                                                      const MavuChatDay& day) const {
  Entry entry;
  entry.record = record;
  const QString draft = _state.draftPreview(record);
  if (record.isConversation()) {
    entry.preview = mavuChatPreview(record, _state.store());
    entry.clock = mavuChatClock(record, day);
  } else {
    entry.preview = {mavuInboxText(QStringLiteral("Написать сообщение")),
                     QStringLiteral("chat_bubble_outline")};
  }
  // The search text is made on the first search after a refresh.
  entry.searchPreview = entry.preview.text;
  entry.draftText = draft;
  // A draft replaces the visible line only after the original preview has been put aside, so the
  // search text is still made from both.
  if (!draft.isEmpty()) {
    entry.draft = true;
    entry.preview = {
        mavuInboxText(QStringLiteral("Черновик")) + QStringLiteral(" · ") + mavuChatOneLine(draft),
        QStringLiteral("edit")};
  }
  return entry;
}

void MavuChatListModel::refreshEntries() {
  // One reading of the clock and one zone for the whole list: each local-time
  // conversion asks the C library for the zone again.
  const MavuChatDay day(_state.now().toTimeZone(QTimeZone::systemTimeZone()));
  // Entries are replaced whole, which also drops their cached search texts. A load that is absent
  // leaves its list empty.
  _conversations.clear();
  _people.clear();
  if (const auto& load = _state.conversations()) {
    _conversations.reserve(load->items.size());
    for (const MavuChatListRecord& record : load->items)
      _conversations.append(makeEntry(record, day));
  }
  if (const auto& load = _state.people()) {
    _people.reserve(load->items.size());
    for (const MavuChatListRecord& record : load->items) _people.append(makeEntry(record, day));
  }
  rebuildRows();
}

MavuChatListRow MavuChatListModel::rowOf(const Entry& entry, MavuChatListRow::Kind kind) const {
  MavuChatListRow row;
  row.kind = kind;
  const MavuChatListRecord& record = entry.record;
  row.record = record;
  row.name = record.name;
  row.picture = record.picture;
  row.clock = entry.clock;
  row.preview = entry.preview;
  row.draft = entry.draft;
  // Read from the state on each rebuild rather than kept in the entry, so a change of presence
  // needs no new entries.
  row.online = _state.isOnline(record.userId);
  if (record.isConversation()) {
    row.unread = record.unread;
    row.dialogId = record.dialogId;
  }
  return row;
}

// Fills the entry's cache on first use, which is why the search loops take entries by non-const
// reference.
const QString& MavuChatListModel::haystackOf(Entry& entry) {
  if (!entry.haystack) {
    entry.haystack = mavuChatHaystack(entry.record, entry.searchPreview, entry.draftText);
  }
  return *entry.haystack;
}

// Rows come in a fixed order: service tile, conversation failure, conversations, people failure,
// heading, people. A failure line does not hold back the items that came with the same load.
void MavuChatListModel::rebuildRows() {
  const QString filter = _state.filter();
  const bool all = filter == QLatin1String("all");
  const bool unreadOnly = filter == QLatin1String("unread");
  const bool contactsOnly = filter == QLatin1String("contacts");
  const QString query = _query.trimmed().toLower();
  const auto& conversations = _state.conversations();
  const auto& people = _state.people();
  const std::optional<QString> selected = _state.selected();

  QList<MavuChatListRow> rows;
  // The 4 is for rows with no entry behind them: the service tile, two failure lines and the
  // heading.
  rows.reserve(_conversations.size() + _people.size() + 4);
  // Every string contains the empty one, so without a search the filter and the unread count alone
  // decide.
  _serviceShown = (all || (unreadOnly && _systemUnread > 0)) && kServiceWords.contains(query);
  if (_serviceShown) {
    MavuChatListRow service;
    service.kind = MavuChatListRow::Kind::service;
    service.name = QStringLiteral("Уведомления Mavu");
    service.text = QStringLiteral("Служебные сообщения");
    service.unread = _systemUnread;
    rows.append(service);
  }
  _failure = false;
  if (!contactsOnly && conversations && conversations->error) {
    MavuChatListRow line;
    line.kind = MavuChatListRow::Kind::failure;
    line.name = mavuInboxText(QStringLiteral("Не удалось загрузить переписки"));
    // Saved chats are mentioned only when the server's list has not loaded and there are items to
    // show; otherwise the line gives the error itself.
    line.text = !_state.serverListLoaded() && !conversations->items.isEmpty()
                    ? mavuInboxText(QStringLiteral("Показаны сохранённые чаты"))
                    : *conversations->error;
    rows.append(line);
    _failure = true;
  }
  if (!contactsOnly) {
    for (Entry& entry : _conversations) {
      if (unreadOnly && entry.record.unread < 1) continue;
      if (!query.isEmpty() && !mavuChatMatches(query, haystackOf(entry))) continue;
      MavuChatListRow row = rowOf(entry, MavuChatListRow::Kind::conversation);
      // The id is tested first because two empty optionals compare equal: with nothing selected, a
      // conversation without an id would otherwise show as selected.
      row.selected = row.dialogId && row.dialogId == selected;
      rows.append(std::move(row));
    }
  }
  if (!unreadOnly) {
    if (people && people->error) {
      MavuChatListRow line;
      line.kind = MavuChatListRow::Kind::failure;
      line.name = mavuInboxText(QStringLiteral("Не удалось загрузить контакты"));
      line.text = *people->error;
      line.retryPeople = true;
      rows.append(line);
      _failure = true;
    }
    QSet<QString> withChat;
    // Only "all" lists both groups, so only there are people who already have a conversation left
    // out. The set takes in conversations hidden by the search too, so such a person does not turn
    // up among the friends instead.
    if (all) {
      for (const Entry& entry : _conversations) withChat.insert(entry.record.userId);
    }
    QList<MavuChatListRow> personRows;
    for (Entry& entry : _people) {
      if (all && withChat.contains(entry.record.userId)) continue;
      if (!query.isEmpty() && !mavuChatMatches(query, haystackOf(entry))) continue;
      personRows.append(rowOf(entry, MavuChatListRow::Kind::person));
    }
    // Waits for the filtered people, so the heading never stands over an empty group.
    if (all && !personRows.isEmpty()) {
      MavuChatListRow heading;
      heading.kind = MavuChatListRow::Kind::heading;
      heading.name = mavuNavigationText(QStringLiteral("Друзья"));
      rows.append(heading);
    }
    rows.append(std::move(personRows));
  }
  // An absent load counts only if the filter uses it: under "unread", people still to come do not
  // keep the list loading.
  _loading = (!contactsOnly && !conversations) || (!unreadOnly && !people);
  // The new rows are finished before the reset starts, so views see either the old list or the new
  // one.
  beginResetModel();
  _rows = std::move(rows);
  endResetModel();
}

QString MavuChatListModel::emptyText() const {
  // Stays empty while loading or after a failure, when a list without rows does not prove that
  // there are no chats.
  if (!_rows.isEmpty() || _loading || _failure) return {};
  // The search comes before the filter: a query without matches under "unread" reports the search,
  // not a lack of unread chats.
  if (!_query.trimmed().isEmpty())
    return mavuInboxText(QStringLiteral("По вашему запросу ничего не найдено"));
  const QString& filter = _state.filter();
  if (filter == QLatin1String("unread"))
    return mavuInboxText(QStringLiteral("Непрочитанных чатов пока нет"));
  if (filter == QLatin1String("contacts"))
    return mavuInboxText(QStringLiteral("Контакты не найдены"));
  return mavuInboxText(QStringLiteral("Пока нет переписок. Добавьте друга и начните общение."));
}
