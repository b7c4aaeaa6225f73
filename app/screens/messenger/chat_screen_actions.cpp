// The conversation's actions: reading comfort and automation, selection and
// deletion, pins, reactions, editing, forwarding, the call lookup, filters and
// search, back. Every await rechecks that the screen is shown and, where it
// matters, that it still shows the same conversation.

#include <QPointer>

#include <QTimer>
#include <algorithm>

#include "base/mavu_launch.h"
#include "screens/messenger/chat_screen_state.h"
#include "services/appearance/mavu_keyboard_preferences.h"
#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_json.h"
#include "services/messenger/mavu_chat_operations.h"
#include "services/preferences/mavu_preferences.h"

using mavu::operations::parseInteger;
using mavu::operations::textForm;

namespace {

// Both reading-comfort keys are shared by the whole app, while the wallpaper prefix below is
// completed per chat by wallpaperKey(). Renaming a key makes values already stored under the old
// name unreachable, so the defaults would come back.
const QString kFontKey = QStringLiteral("mavu_bubble_font_v111");
const QString kCompactKey = QStringLiteral("mavu_compact_bubbles_v111");
const QString kWallpaperPrefix = QStringLiteral("mavu_chat_wallpaper_v139_");

// A task run against a limit; a late result is dropped with its holder.
class ChatLimitSignal : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void ended();
};

// Shared between withinLimit, which waits, and runLimited, which fills it in. Once ended is true,
// exactly one of value and failure is set; before that neither may be read. The signal lives
// inside the holder, so it stays valid as long as either side keeps its shared pointer.
template <typename T>
struct ChatLimited {
  std::optional<T> value;
  std::exception_ptr failure;
  bool ended = false;
  ChatLimitSignal signal;
};

// Catches whatever the task throws and stores it, so the failure travels to the waiting side
// instead of escaping from the launched coroutine. The shared pointer is taken by value: after a
// time-out the waiter lets go, and this copy alone keeps the holder alive until the task finishes.
template <typename T>
QCoro::Task<void> runLimited(std::shared_ptr<ChatLimited<T>> holder, QCoro::Task<T> task) {
  try {
    holder->value = co_await std::move(task);
  } catch (...) {
    holder->failure = std::current_exception();
  }
  // The flag is set before the signal goes out, because the woken waiter decides between result
  // and time-out by reading the flag.
  holder->ended = true;
  Q_EMIT holder->signal.ended();
}

// The task's result, or a time-out failure after `limit`.
template <typename T>
QCoro::Task<T> withinLimit(QCoro::Task<T> task, std::chrono::milliseconds limit) {
  auto holder = std::make_shared<ChatLimited<T>>();
  auto running = runLimited(holder, std::move(task));
  mavuLaunch(&holder->signal, std::move(running), "limited task");
  // A task that finishes without suspending has already emitted the signal by now. Waiting
  // regardless would miss it and turn a ready result into a time-out.
  if (!holder->ended) {
    auto waiting = mavuSignalWithin(&holder->signal, &ChatLimitSignal::ended, limit);
    co_await std::move(waiting);
  }
  // The flag decides, not the outcome of the wait. The task itself is not cancelled on a time-out;
  // it runs on and its result is ignored.
  if (!holder->ended) throw MavuApiException(QStringLiteral("Время ожидания истекло"));
  if (holder->failure) std::rethrow_exception(holder->failure);
  T value = std::move(*holder->value);
  co_return value;
}

}  // namespace

// ---- Reading comfort and automation ----

QString ChatScreenState::wallpaperKey() const {
  // The recipient id comes first, then the conversation id, and a chat with neither uses the
  // shared suffix "new". Both ids are read from _args, not from _conversationId, so a conversation
  // id assigned there later does not by itself move the key.
  if (_args.recipientId && !_args.recipientId->isEmpty())
    return kWallpaperPrefix + *_args.recipientId;
  if (_args.conversationId && !_args.conversationId->isEmpty()) {
    return kWallpaperPrefix + *_args.conversationId;
  }
  return kWallpaperPrefix + QStringLiteral("new");
}

// Stored values are clamped as well as read, since the store may hold text that is not a number or
// a value outside the present range. A font size that does not convert gives 15.5, and a wallpaper
// index that does not convert gives 0.
void ChatScreenState::loadComfort() {
  // Reading never fails visibly: the defaults stay.
  bool ok = false;
  const double size = MavuPreferences::value(kFontKey, 15.5).toDouble(&ok);
  _textSize = ok ? qBound(kTextSizeMin, size, kTextSizeMax) : 15.5;
  _compactBubbles = MavuPreferences::value(kCompactKey, false).toBool();
  const int index = MavuPreferences::value(wallpaperKey(), 0).toInt(&ok);
  _wallpaperIndex = ok ? qBound(0, index, kWallpapers - 1) : 0;
}

// Changes the size in memory only; persistComfort() does the storing. The comparison is made after
// clamping, so pushing further past a limit already reached emits nothing.
void ChatScreenState::setTextSize(double size) {
  const double bounded = qBound(kTextSizeMin, size, kTextSizeMax);
  if (bounded == _textSize) return;
  _textSize = bounded;
  Q_EMIT changed();
}

void ChatScreenState::setCompactBubbles(bool compact) {
  if (compact != _compactBubbles) {
    _compactBubbles = compact;
    Q_EMIT changed();
  }
  // Stored even when the value did not change, which also writes the current text size because
  // persistComfort() covers both settings.
  persistComfort();
}

void ChatScreenState::persistComfort() {
  // Checked writes: the store itself drops failures silently.
  const bool stored = MavuPreferences::setValueChecked(kFontKey, _textSize) &&
                      MavuPreferences::setValueChecked(kCompactKey, _compactBubbles);
  if (!stored && shown()) showNotice({QStringLiteral("Не удалось сохранить оформление чата")});
}

// The index is clamped to 0..kWallpapers - 1, so it can be used to pick a wallpaper directly. The
// write happens even if the index is unchanged, which lets the user repeat a choice whose earlier
// write failed. The new background stays on screen when storing fails.
void ChatScreenState::setWallpaper(int index) {
  const int bounded = qBound(0, index, kWallpapers - 1);
  if (bounded != _wallpaperIndex) {
    _wallpaperIndex = bounded;
    Q_EMIT changed();
  }
  if (!MavuPreferences::setValueChecked(wallpaperKey(), bounded) && shown()) {
    showNotice({QStringLiteral("Не удалось сохранить фон переписки")});
  }
}

QCoro::Task<void> ChatScreenState::loadChatAutomation() {
  QPointer<ChatScreenState> self(this);
  if (!shown() || !_conversationId || _conversationId->isEmpty()) co_return;
  try {
    auto reading = _ctx.chat.chatAutomationSettings(*_conversationId);
    const MavuChatAutomationSettings settings = co_await std::move(reading);
    if (!self || !shown()) co_return;
    // An absent period is kept as 0, the same value that ChatAutomationRules::choices() labels as
    // switched off.
    _autoDeleteSeconds = settings.autoDeleteSeconds.value_or(0);
    _autoTranscribe = settings.autoTranscribe;
    Q_EMIT changed();
  } catch (...) {
    // The values stay as they were.
  }
}

// Pairs a period in seconds with its label, for example 7 days as 7 * 86400 = 604800. The table is
// built on the first call and lives until the program ends, so callers may keep the reference.
const QList<std::pair<qint64, QString>>& ChatAutomationRules::choices() {
  static const QList<std::pair<qint64, QString>> table = {
      {0, QStringLiteral("Выключено")},           {3600, QStringLiteral("Через 1 час")},
      {86400, QStringLiteral("Через 24 часа")},   {604800, QStringLiteral("Через 7 дней")},
      {2592000, QStringLiteral("Через 30 дней")},
  };
  return table;
}

QCoro::Task<void> ChatScreenState::showChatAutomationSettings() {
  QPointer<ChatScreenState> self(this);
  if (!_conversationId || _conversationId->isEmpty()) {
    showNotice({QStringLiteral("Сначала отправьте первое сообщение")});
    co_return;
  }
  if (!_ctx.seams.automationSheet || _automationBusy) co_return;
  // Copied before the sheet opens, so the choice is saved to the conversation it was made for even
  // if _conversationId changes while the sheet is up.
  const QString conversation = *_conversationId;
  auto asking = _ctx.seams.automationSheet({_autoDeleteSeconds, _autoTranscribe});
  const std::optional<ChatAutomation> chosen = co_await std::move(asking);
  if (!self || !shown() || !chosen) co_return;
  _automationBusy = true;
  Q_EMIT changed();
  try {
    auto saving = _ctx.chat.updateChatAutomationSettings(conversation, chosen->autoDeleteSeconds,
                                                         chosen->autoTranscribe);
    const MavuChatAutomationSettings saved = co_await std::move(saving);
    if (!self) co_return;
    if (shown()) {
      // The period reported by the server wins, and the chosen one fills in when the answer
      // carries none. The transcription switch is taken from the user's choice, not from the
      // answer.
      _autoDeleteSeconds = saved.autoDeleteSeconds.value_or(chosen->autoDeleteSeconds);
      _autoTranscribe = chosen->autoTranscribe;
      Q_EMIT changed();
      showNotice({QStringLiteral("Настройки переписки сохранены")});
    }
  } catch (...) {
    if (!self) co_return;
    if (shown()) {
      showNotice(
          {QStringLiteral("Не удалось сохранить: ") + failureMessage(std::current_exception())});
    }
  }
  // Reached after success and after failure alike. Both paths have already checked self, which is
  // why the member can be used here without another test.
  if (!shown()) co_return;
  _automationBusy = false;
  Q_EMIT changed();
}

// Runs the chosen feature through optional callbacks: one that is not set ends the action quietly.
// Picking a movie or composing a group suspends a second time, so those branches test the screen
// again before opening anything.
QCoro::Task<void> ChatScreenState::showMessengerFeatures() {
  QPointer<ChatScreenState> self(this);
  if (!_ctx.seams.chooseFeature || !shown()) co_return;
  auto choosing = _ctx.seams.chooseFeature();
  const std::optional<MavuChatFeature> feature = co_await std::move(choosing);
  if (!self || !shown() || !feature) co_return;
  // Read once before the branches, so the movie and group steps work with the same peer however
  // long their pickers stay open.
  const std::optional<QString> peer = recipientId();
  switch (*feature) {
    case MavuChatFeature::listen:
      if (_ctx.seams.openListening) _ctx.seams.openListening(peer);
      break;
    case MavuChatFeature::watch: {
      if (!_ctx.seams.pickMovie) break;
      auto picking = _ctx.seams.pickMovie();
      const std::optional<qint64> title = co_await std::move(picking);
      if (!self || !shown() || !title) co_return;
      if (_ctx.seams.openWatchTogether) _ctx.seams.openWatchTogether(*title, peer);
      break;
    }
    case MavuChatFeature::group: {
      if (!_ctx.seams.composeGroup) break;
      auto composing = _ctx.seams.composeGroup(peer);
      const std::optional<ChatGroupCreated> group = co_await std::move(composing);
      if (!self || !shown() || !group) co_return;
      if (_ctx.seams.openConversation)
        _ctx.seams.openConversation(group->name, group->conversationId);
      break;
    }
  }
}

void ChatScreenState::insertQuickReply(const QString& phrase) {
  if (!shown()) return;
  QString text = _composer;
  // Adds a space only where the text does not already end in whitespace: "Да" plus "спасибо" gives
  // "Да спасибо", while "Да " or an empty composer gets the phrase as it is.
  if (!text.isEmpty() && !text.back().isSpace()) text += QLatin1Char(' ');
  _composer = text + phrase;
  queueDraftSave();
  // The built-in keyboard is opened only if the user has enabled it; otherwise the focus request
  // below is all that happens.
  if (MavuKeyboardPreferences::instance().customKeyboard()) _keyboardOpen = true;
  Q_EMIT changed();
  Q_EMIT focusComposerRequested();
}

void ChatScreenState::beginReply(const QString& body) {
  const QString quote = ChatMessageRules::replyQuote(body);
  if (quote.isEmpty() || !shown()) return;
  // Search is closed and its text cleared, so the reply is written against the full list and not
  // against the search results.
  if (_searchOpen) {
    _searchOpen = false;
    _searchText.clear();
  }
  _replyQuote = quote;
  if (MavuKeyboardPreferences::instance().customKeyboard()) _keyboardOpen = true;
  Q_EMIT changed();
  Q_EMIT focusComposerRequested();
}

void ChatScreenState::clearComposerNotice() {
  if (!_composerNotice) return;
  _composerNotice.reset();
  Q_EMIT changed();
}

// The action is stored before the signal is emitted, so a receiver that answers at once already
// finds it. Each call replaces the stored action, which keeps a retry belonging to an older notice
// from running under a newer one.
void ChatScreenState::showNotice(ChatNotice notice, std::function<void()> action) {
  _noticeAction = std::move(action);
  _lastNotice = notice;
  Q_EMIT this->notice(std::move(notice));
}

void ChatScreenState::runNoticeAction() {
  // The stored action is emptied before it runs. It therefore runs at most once, and a notice
  // shown from inside the action can store its own follow-up without losing it on return.
  std::function<void()> action = std::exchange(_noticeAction, {});
  if (action && shown()) action();
}

// ---- Selection and deletion ----

void ChatScreenState::beginMessageSelection(std::optional<QString> id) {
  // The selection is frozen while a deletion runs, because performMessageDeletion() takes deleted
  // ids out of it chunk by chunk.
  if (_deleting) return;
  // Without an id the mode starts with nothing selected, and it stays on until a toggle empties
  // the selection or the user leaves it.
  _selecting = true;
  Q_EMIT changed();
  if (id) toggleMessageSelection(*id);
}

void ChatScreenState::toggleMessageSelection(const QString& id) {
  if (_deleting || !MavuChatMessages::validMessageId(id)) return;
  // QSet::remove reports whether the id was there, so one call both deselects and tells if an
  // insert is needed. With {a, b} selected, toggling a leaves {b}, and toggling b then empties the
  // set and ends the selection mode on the next line.
  if (!_selectedIds.remove(id)) _selectedIds.insert(id);
  _selecting = !_selectedIds.isEmpty();
  Q_EMIT changed();
}

void ChatScreenState::exitMessageSelection() {
  if (_deleting) return;
  _selecting = false;
  _selectedIds.clear();
  Q_EMIT changed();
}

// Replaces the former selection instead of adding to it. Rows come from visibleMessages(), so an
// active search or filter limits what is selected, and rows whose id is not a valid message id are
// passed over.
void ChatScreenState::selectAllVisibleMessages() {
  QSet<QString> ids;
  for (const MavuChatMessage& message : visibleMessages()) {
    if (MavuChatMessages::validMessageId(message->id)) ids.insert(message->id);
  }
  _selecting = true;
  _selectedIds = ids;
  Q_EMIT changed();
}

QCoro::Task<void> ChatScreenState::deleteSelectedMessages() {
  // The set is passed by value, so later changes to the selection do not alter what the user is
  // being asked about.
  auto confirming = confirmMessageDeletion(_selectedIds);
  co_await std::move(confirming);
}

// Keeps only the ids found in _messages, in history order, since a QSet has no dependable order.
// Deletion for everyone is offered only if each of these messages is the user's own and has page
// id 0; a single other message narrows the offer for the whole batch.
QCoro::Task<void> ChatScreenState::confirmMessageDeletion(QSet<QString> ids) {
  QPointer<ChatScreenState> self(this);
  if (!_conversationId || _deleting || !_ctx.seams.deletionScope) co_return;
  const QString conversation = *_conversationId;
  QStringList list;
  bool forEveryone = true;
  for (const MavuChatMessage& message : std::as_const(_messages)) {
    if (!ids.contains(message->id)) continue;
    list.append(message->id);
    if (!mine(*message) || message->pageId != 0) forEveryone = false;
  }
  if (list.isEmpty()) co_return;
  auto asking = _ctx.seams.deletionScope(int(list.size()), forEveryone);
  const std::optional<MavuMessageDeletionScope> scope = co_await std::move(asking);
  if (!self || !shown() || !scope) co_return;
  // The answer is checked against the offer again, so a sheet that returns a scope it was not
  // offered deletes nothing.
  if (*scope == MavuMessageDeletionScope::everyone && !forEveryone) co_return;
  auto deleting = performMessageDeletion(conversation, list, *scope);
  co_await std::move(deleting);
}

// Hides the messages at once, then deletes them in consecutive chunks and takes out of the history
// what the server confirms. If 5 were asked for and 3 confirmed, the notice says 3 of 5 and its
// retry carries the other 2. The retry enters here again, so the opening checks also cover a
// conversation that changed in the meantime.
QCoro::Task<void> ChatScreenState::performMessageDeletion(QString conversationId, QStringList ids,
                                                          MavuMessageDeletionScope scope) {
  QPointer<ChatScreenState> self(this);
  if (!shown() || _deleting || _conversationId != conversationId || ids.isEmpty()) co_return;
  QSet<QString> removed;
  _deleting = true;
  _deletionDone = 0;
  _deletionTotal = int(ids.size());
  // visibleMessages() skips hidden ids, so the rows vanish before the first answer arrives while
  // _messages still holds them.
  for (const QString& id : ids) _hiddenIds.insert(id);
  Q_EMIT changed();
  for (qsizetype from = 0; from < ids.size(); from += kDeletionChunk) {
    const QStringList chunk = ids.mid(from, kDeletionChunk);
    QSet<QString> returned;
    try {
      auto deleting = _ctx.chat.deleteChatMessages(conversationId, chunk, scope);
      returned = co_await std::move(deleting);
    } catch (...) {
      if (!self) co_return;
      // Leaves the loop, not the method: chunks confirmed earlier still have to be saved, and the
      // ids left over must become visible again.
      break;  // later chunks are not tried
    }
    if (!self || !shown()) co_return;
    // Only what the server reports and what was asked leaves the history.
    returned.intersect(QSet<QString>(chunk.cbegin(), chunk.cend()));
    removed.unite(returned);
    // Counts the ids already sent, not those confirmed. The minimum matters for a last chunk that
    // is not full, where the sum would exceed the total.
    _deletionDone = int(qMin(from + kDeletionChunk, ids.size()));
    if (!returned.isEmpty()) {
      recordRemovedMessages(returned);
      // Deleted ids must leave the selection too, or it would go on counting messages that no
      // longer exist. The mode ends when none are left.
      _selectedIds.subtract(returned);
      if (_selectedIds.isEmpty()) _selecting = false;
      _messages.removeIf(
          [&](const MavuChatMessage& message) { return returned.contains(message->id); });
    }
    Q_EMIT changed();
  }
  if (!removed.isEmpty()) saveLocalHistory(conversationId);
  if (!shown()) co_return;
  // The whole batch is unhidden. Confirmed messages are already gone from _messages, so in effect
  // only those that were not deleted reappear.
  for (const QString& id : ids) _hiddenIds.remove(id);
  _deleting = false;
  Q_EMIT changed();
  QStringList remaining;
  for (const QString& id : ids) {
    if (!removed.contains(id)) remaining.append(id);
  }
  if (remaining.isEmpty()) {
    showNotice({ids.size() == 1 ? QStringLiteral("Сообщение удалено")
                                : QStringLiteral("Удалено %1 сообщений").arg(ids.size())});
  } else {
    const QString text =
        removed.isEmpty()
            ? QStringLiteral("Не удалось удалить сообщения")
            : QStringLiteral("Удалено %1 из %2 сообщений").arg(removed.size()).arg(ids.size());
    // The notice can outlast the screen, so the action holds a guarded pointer and does nothing
    // once the object is destroyed.
    QPointer<ChatScreenState> guard(this);
    showNotice({text, 0, QStringLiteral("Повторить")}, [guard, conversationId, remaining, scope] {
      if (guard) {
        guard->launch(guard->performMessageDeletion(conversationId, remaining, scope), "deletion");
      }
    });
  }
  if (removed.isEmpty()) {
    auto refreshing = refreshAfterMutation();
    co_await std::move(refreshing);
  } else {
    auto publishing = publishChatMutation();
    co_await std::move(publishing);
  }
}

// ---- Pins, reactions, editing ----

QCoro::Task<void> ChatScreenState::changePin(std::optional<MavuChatMessage> message) {
  QPointer<ChatScreenState> self(this);
  if (!_conversationId || _changingPin || !_ctx.seams.confirmPin) co_return;
  const QString conversation = *_conversationId;
  // Remembered so that the pin can be compared once the question is answered. If "a" was pinned
  // when asking and "b" is pinned now, the user agreed to something else, and the action stops
  // with a notice.
  const QString before = _pinnedMessage ? _pinnedMessage->id : QString();
  // An empty optional and an optional holding a null message both mean unpinning.
  const bool pinning = message.has_value() && *message;
  const ChatPinQuestion question = !pinning         ? ChatPinQuestion::unpin
                                   : _pinnedMessage ? ChatPinQuestion::replace
                                                    : ChatPinQuestion::pin;
  auto asking = _ctx.seams.confirmPin(question);
  const bool yes = co_await std::move(asking);
  // The busy flag is set only after the question, so two questions may be open together. Testing
  // it again here lets only one of them go on to the request.
  if (!self || !shown() || !yes || _changingPin || _conversationId != conversation) co_return;
  const QString now = _pinnedMessage ? _pinnedMessage->id : QString();
  if (now != before) {
    showNotice({QStringLiteral("Закреп уже изменился. Откройте действие ещё раз.")});
    co_return;
  }
  _changingPin = true;
  Q_EMIT changed();
  try {
    auto changing = _ctx.chat.setChatPinnedMessage(
        conversation, pinning ? std::optional((*message)->id) : std::nullopt);
    MavuChatMessage pinned = co_await std::move(changing);
    if (!self) co_return;
    if (shown() && _conversationId == conversation) {
      ++_pinRevision;
      _pinnedMessage = std::move(pinned);
      Q_EMIT changed();
      // Launched, not awaited, so the busy flag below is cleared without waiting for the
      // publication to finish.
      launch(publishChatMutation(), "publish");
    }
  } catch (...) {
    if (!self) co_return;
    if (shown()) {
      showNotice({pinning ? QStringLiteral("Не удалось закрепить сообщение. Попробуйте ещё раз.")
                          : QStringLiteral("Не удалось открепить сообщение. Попробуйте ещё раз.")});
    }
  }
  if (!shown()) co_return;
  _changingPin = false;
  Q_EMIT changed();
}

QCoro::Task<void> ChatScreenState::setReaction(QString id, MavuChatReaction reaction, bool toggle) {
  QPointer<ChatScreenState> self(this);
  std::optional<MavuChatReaction> current;
  for (const MavuChatMessage& message : std::as_const(_messages)) {
    if (message->id == id) current = message->ownReaction;
  }
  // Choosing the reaction already set means removing it, but only with toggle; without toggle the
  // same choice ends on the next line with no request. A message not found in _messages has no
  // current reaction, so the request then sets one.
  const bool removing = current == reaction;
  if (!toggle && removing) co_return;
  // Busy state is kept per message: a second change to the same message is dropped while the first
  // is under way, and other messages stay available.
  if (_reactionsBusy.contains(id)) co_return;
  _reactionsBusy.insert(id);
  try {
    auto sending = _ctx.chat.setChatReaction(id, reaction, removing);
    co_await std::move(sending);
    auto waiting = awaitFetch();
    co_await std::move(waiting);
    if (!self) co_return;
    if (shown()) {
      // The position is looked up after the awaits because the list may have changed meanwhile. If
      // the message is gone, the result equals the size and nothing is updated.
      const qsizetype at = std::find_if(_messages.cbegin(), _messages.cend(),
                                        [&](const MavuChatMessage& m) { return m->id == id; }) -
                           _messages.cbegin();
      if (at < _messages.size()) {
        QList<MavuChatMessage> next = _messages;
        // The message is replaced by a copy carrying the new reaction inside a copied list, so
        // holders of the earlier list keep seeing unchanged data.
        next[at] =
            _messages.at(at)->withOwnReaction(removing ? std::nullopt : std::optional(reaction));
        _messages = next;
        Q_EMIT changed();
        auto publishing = publishChatMutation();
        co_await std::move(publishing);
      }
    }
  } catch (...) {
    if (self && shown()) {
      showNotice({QStringLiteral("Не удалось изменить реакцию. Попробуйте ещё раз.")});
    }
  }
  if (self) _reactionsBusy.remove(id);
}

QCoro::Task<void> ChatScreenState::editMessage(QString id, QString text) {
  QPointer<ChatScreenState> self(this);
  text = text.trimmed();
  QString before;
  for (const MavuChatMessage& message : std::as_const(_messages)) {
    if (message->id == id) before = message->text;
  }
  // Both sides are compared trimmed, so a change in outer spaces alone sends nothing. For an id
  // not found in _messages the old text is empty, and a non-empty text is still sent.
  if (text.isEmpty() || text == before.trimmed()) co_return;
  try {
    auto editing = _ctx.chat.editChatMessage(id, text);
    co_await std::move(editing);
    if (!self || !shown()) co_return;
    showNotice({QStringLiteral("Сообщение изменено")});
    auto refreshing = refreshAfterMutation();
    co_await std::move(refreshing);
  } catch (const MavuApiException& error) {
    if (!self || !shown()) co_return;
    const QString message = error.message();
    QString shownText = QStringLiteral("Операция не выполнена. Проверьте Mavu API и соединение.");
    // Looks at both the error text and the status code, as either may carry the reason. The order
    // counts: an error matching this branch is reported as a lacking server module even if it also
    // mentions 401 or 403. Exceptions of other types are not caught here.
    if (message.contains(QLatin1String("404")) ||
        message.contains(QLatin1String("ROUTE_NOT_FOUND")) ||
        error.statusCode() == std::optional(404)) {
      shownText = QStringLiteral("Для этой функции нужен серверный модуль Mavu API.");
    } else if (message.contains(QLatin1String("401")) || message.contains(QLatin1String("403")) ||
               error.statusCode() == std::optional(401) ||
               error.statusCode() == std::optional(403)) {
      shownText = QStringLiteral("Нет доступа. Проверьте авторизацию или права.");
    }
    showNotice({shownText});
  }
}

// ---- Forwarding ----

QCoro::Task<void> ChatScreenState::forwardMessage(QString text) {
  QPointer<ChatScreenState> self(this);
  text = text.trimmed();
  if (text.isEmpty() || _forwarding) co_return;
  // Held from loading the list until the message is sent, the picker included, so a second forward
  // cannot start in between.
  _forwarding = true;
  Q_EMIT changed();
  try {
    auto listing = _ctx.chat.conversationRecords();
    const QList<MavuChatConversation> conversations = co_await std::move(listing);
    if (!self || !shown()) co_return;
    QList<MavuChatConversation> targets;
    for (const MavuChatConversation& conversation : conversations) {
      const QString& id = conversation.id;
      // Leaves out ids that cannot be forwarded to and the conversation now open. In a chat that
      // has no id yet, the comparison is with an empty string.
      if (ChatMessageRules::forwardTargetId(id) && id != _conversationId.value_or(QString())) {
        targets.append(conversation);
      }
    }
    if (targets.isEmpty() || !_ctx.seams.forwardTarget) {
      showNotice({QStringLiteral("Нет другой переписки для пересылки")});
    } else {
      auto picking = _ctx.seams.forwardTarget(targets);
      const std::optional<MavuChatConversation> chosen = co_await std::move(picking);
      if (!self) co_return;
      // A cancelled picker is no error: it falls through to the end, where the busy flag is
      // cleared.
      if (chosen && shown()) {
        const QString id = chosen->id;
        if (!ChatMessageRules::forwardTargetId(id)) {
          // Thrown on purpose inside the try block, so the handler below shows it like a failed
          // send.
          throw MavuApiException(QStringLiteral("Не удалось определить переписку"));
        }
        auto sending = _ctx.chat.sendMessage(id, ChatMessageRules::forwardText(_args.title, text));
        co_await std::move(sending);
        if (!self) co_return;
        if (shown()) {
          showNotice({QStringLiteral("Переслано: ") + chosen->name});
        }
      }
    }
  } catch (...) {
    if (!self) co_return;
    if (shown()) {
      showNotice(
          {QStringLiteral("Не удалось переслать: ") + failureMessage(std::current_exception())});
    }
  }
  if (!self || !shown()) co_return;
  _forwarding = false;
  Q_EMIT changed();
}

// ---- Calling ----

namespace {

// The call's recipient; none when the lookup fails too.
QCoro::Task<std::optional<QString>> recipientOrNone(ChatScreenState* state) {
  // Turns any failure of the lookup, time-outs included, into "no recipient", which lets call()
  // and openPeerProfile() handle both cases with the same notice.
  try {
    auto looking = state->recipientForCall();
    co_return co_await std::move(looking);
  } catch (...) {
  }
  co_return std::nullopt;
}

ChatNotice peerUnknown() {
  return {QStringLiteral(
      "Не удалось определить собеседника. Обновите список переписок и попробуйте снова.")};
}

}  // namespace

QCoro::Task<void> ChatScreenState::call(bool video) {
  QPointer<ChatScreenState> self(this);
  if (_calling) co_return;
  _calling = true;
  Q_EMIT changed();
  auto looking = recipientOrNone(this);
  const std::optional<QString> recipient = co_await std::move(looking);
  if (!self || !shown()) co_return;
  // The flag covers only the search for the recipient. It is cleared before the call opens, so the
  // busy state does not last for the length of the call.
  _calling = false;
  Q_EMIT changed();
  if (!recipient) {
    showNotice(peerUnknown());
    co_return;
  }
  if (!_ctx.seams.openCall) co_return;
  auto opening = _ctx.seams.openCall(*recipient, video);
  co_await std::move(opening);
}

QCoro::Task<void> ChatScreenState::openPeerProfile() {
  QPointer<ChatScreenState> self(this);
  if (_findingPeer || !_ctx.seams.openProfile) co_return;
  _findingPeer = true;
  auto looking = recipientOrNone(this);
  const std::optional<QString> peer = co_await std::move(looking);
  if (!self) co_return;
  // Cleared before the shown() test, so a screen that was hidden during the search can look up the
  // profile again later.
  _findingPeer = false;
  if (!shown()) co_return;
  if (!peer) {
    showNotice(peerUnknown());
    co_return;
  }
  _ctx.seams.openProfile(*peer);
}

// Tries the cheapest source first: the remembered id, then recipientId(), and only then the
// conversation list from the server. Gives nothing if no source yields a usable id, and throws if
// loading the list fails or exceeds its limit.
QCoro::Task<std::optional<QString>> ChatScreenState::recipientForCall() {
  QPointer<ChatScreenState> self(this);
  // Trims the id and rejects unusable ones as well as the user's own, so a call can't be directed
  // at the caller. Since it captures this, it may be used after an await only once self has been
  // checked.
  const auto usable = [this](const std::optional<QString>& value) -> std::optional<QString> {
    const QString text = value.value_or(QString()).trimmed();
    if (!ChatMessageRules::usableId(text) || text == _selfId.value_or(QString())) {
      return std::nullopt;
    }
    return text;
  };
  if (auto remembered = usable(_callRecipientId)) co_return remembered;
  std::optional<QString> candidate = usable(recipientId());
  if (!candidate) {
    std::optional<QString> own = _selfId;
    if (!own || own->isEmpty()) {
      own.reset();
      // A failure here is tolerated: own stays empty and the search goes on, as peerId() accepts
      // an optional value.
      try {
        auto asking = withinLimit(_ctx.chat.ownUserId(), _ctx.timings.profileLimit);
        own = co_await std::move(asking);
      } catch (...) {
      }
      if (!self) co_return std::nullopt;
    }
    if (!_conversationId || _conversationId->isEmpty()) co_return std::nullopt;
    const QString conversation = *_conversationId;
    auto listing = withinLimit(_ctx.chat.conversationRecords(), _ctx.timings.conversationsLimit);
    const QList<MavuChatConversation> conversations = co_await std::move(listing);
    if (!self) co_return std::nullopt;
    for (const MavuChatConversation& listed : conversations) {
      // An entry without an id is matched by its plainId. If a matching entry gives no usable
      // peer, the loop goes on to later entries with the same id.
      const QString& id = listed.id.isEmpty() ? listed.plainId : listed.id;
      if (id != conversation) continue;
      candidate = usable(listed.peerId(own));
      if (candidate) break;
    }
    if (!candidate) co_return std::nullopt;
  }
  // Remembered only on success, so a failed search is repeated next time while a found id spares
  // later calls both requests.
  _callRecipientId = candidate;
  co_return candidate;
}

// ---- Filters, search, back ----

bool ChatScreenState::viewingTimeline() const {
  return _searchText.trimmed().isEmpty() && _chatFilter == ChatFilter::all;
}

// Joins loaded history, the direct inbox and the outgoing queue in that order, then applies
// hiding, filter and search. The order of rows is that of the sources; nothing is sorted here.
// selectAllVisibleMessages() relies on the same result.
QList<MavuChatMessage> ChatScreenState::visibleMessages() const {
  const QString query = _searchText.trimmed().toLower();
  const bool timeline = viewingTimeline();
  QList<MavuChatMessage> all;
  all.reserve(_messages.size() + _directInbox.size() + _outgoing.size());
  // If an id comes back, that history row is left out below while the outgoing entries are all
  // added, so a text still being sent does not appear twice.
  const std::optional<QString> echo =
      MavuTextEchoes::sendingEcho(_messages, _outgoing, _textEchoes, _selfId);
  for (const MavuChatMessage& message : _messages) {
    if (!echo || message->id != *echo) all.append(message);
  }
  for (const MavuChatMessage& message : _directInbox) all.append(message);
  for (const MavuOutgoingEntry& entry : _outgoing) {
    // The entry itself stays in the queue; the row names it by its local id.
    all.append(MavuOutgoingTexts::shown(*entry));
  }
  QList<MavuChatMessage> out;
  out.reserve(all.size());
  for (const MavuChatMessage& message : std::as_const(all)) {
    if (_hiddenIds.contains(message->id)) continue;
    if (!ChatMessageRules::matchesFilter(*message, _chatFilter)) continue;
    // Held incoming messages are kept back only in the plain timeline; with a search text or a
    // filter active they are listed like the others.
    if (timeline && _heldIncoming.contains(message->id)) continue;
    if (!query.isEmpty() && !ChatMessageRules::matchesSearch(*message, query)) continue;
    out.append(message);
  }
  return out;
}

void ChatScreenState::setChatFilter(ChatFilter filter) {
  _chatFilter = filter;
  Q_EMIT changed();
  // Returning to all messages does not scroll while a search text remains, because the list then
  // still shows results and not the timeline.
  if (filter == ChatFilter::all && viewingTimeline()) scrollToBottom();
}

void ChatScreenState::showAllMessages() {
  _searchOpen = false;
  _searchText.clear();
  _chatFilter = ChatFilter::all;
  Q_EMIT changed();
  scrollToBottom();
}

void ChatScreenState::toggleChatSearch() {
  const bool opening = !_searchOpen;
  _searchOpen = opening;
  // The search field takes over the input, so the built-in keyboard is put away. Closing search
  // clears the text instead, otherwise the list would stay filtered with no field in view.
  if (opening) _keyboardOpen = false;
  if (!opening) _searchText.clear();
  Q_EMIT changed();
  if (opening && !_selecting) Q_EMIT focusSearchRequested();
}

void ChatScreenState::setSearchText(const QString& text) {
  if (text == _searchText) return;
  _searchText = text;
  Q_EMIT changed();
}

// Closes one layer per press and returns true only when nothing is left to close, so the caller
// may leave the screen. With a selection and search both open, the first press ends the selection,
// the second closes search and the third returns true. During a deletion it returns false and
// changes nothing.
bool ChatScreenState::handleBack() {
  if (_deleting) return false;
  if (_selecting) {
    exitMessageSelection();
    return false;
  }
  if (_searchOpen) {
    toggleChatSearch();
    return false;
  }
  if (_keyboardOpen) {
    _keyboardOpen = false;
    Q_EMIT changed();
    Q_EMIT composerBlurRequested();
    return false;
  }
  return true;
}

bool ChatScreenState::voiceBusy() const {
  // Without a recording callback only the screen's own flag counts.
  return _voiceBusy || (_ctx.seams.recording && _ctx.seams.recording());
}

void ChatScreenState::setKeyboardOpen(bool open) {
  // A request to open is turned into a close when the built-in keyboard is disabled, so
  // _keyboardOpen cannot be set to true here against that preference.
  open = open && MavuKeyboardPreferences::instance().customKeyboard();
  if (open == _keyboardOpen) return;
  _keyboardOpen = open;
  Q_EMIT changed();
}

QCoro::Task<void> ChatScreenState::showKeyboardSettings() {
  if (!_ctx.seams.keyboardSettings) co_return;
  QPointer<ChatScreenState> self(this);
  auto showing = _ctx.seams.keyboardSettings();
  co_await std::move(showing);
  if (self && shown() && MavuKeyboardPreferences::instance().customKeyboard())
    Q_EMIT focusComposerRequested();
}

// Disabling the built-in keyboard also closes it. The signal goes out even if _keyboardOpen stays
// the same, since other keyboard settings may affect what the view draws.
void ChatScreenState::keyboardSettingsChanged() {
  if (!MavuKeyboardPreferences::instance().customKeyboard()) _keyboardOpen = false;
  Q_EMIT changed();
}

#include "base/mavu_signal_wait.h"
#include "chat_screen_actions.moc"
