/*
 * Decides what can be done with one message and turns menu picks, taps, double clicks and keys
 * into calls on the chat state. offer() holds the conditions that both the context menu and the
 * keyboard consult, and the small action methods at the end are shared by the two. Selection mode
 * comes first in the input handlers: while it is on, a tap toggles the message and no menu is
 * built. Asynchronous work is started through mavuLaunch, and editing first waits for a dialog's
 * answer before it touches the state.
 */
#include "screens/messenger/chat_message_actions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QWidgetAction>

#include "base/mavu_launch.h"
#include "screens/messenger/chat_screen_dialogs.h"
#include "screens/messenger/chat_screen_state.h"
#include "services/translation/mavu_translation_rules.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_snack_bar.h"

namespace {

// Either marker counts wherever it stands in the text; offer() uses this to withhold forwarding.
bool hasSticker(const QString& text) {
  return text.contains(QLatin1String(":STK-")) || text.contains(QLatin1String("[MAVU:STICKER:"));
}

// The parameters are taken by value because the coroutine suspends while the dialog is open, when
// references to the caller's row could already be invalid. The shared pointer keeps the dialogs
// object alive for that time.
QCoro::Task<void> editThroughDialog(QPointer<ChatScreenState> state,
                                    std::shared_ptr<ChatScreenDialogs> dialogs, QString id,
                                    QString current) {
  auto asking = dialogs->editText(current);
  const std::optional<QString> text = co_await std::move(asking);
  // Ends quietly when the dialog gave no answer or when the state was destroyed during the wait;
  // the guarded pointer has to be tested after the co_await, not before it.
  if (!text || !state) co_return;
  auto editing = state->editMessage(id, *text);
  co_await std::move(editing);
}

}  // namespace

ChatMessageActions::ChatMessageActions(ChatScreenState& state,
                                       std::shared_ptr<ChatScreenDialogs> dialogs, QWidget* page)
    : _state(state), _dialogs(std::move(dialogs)), _page(page) {}

// A pure snapshot of the state and the row, so it goes stale as soon as either changes.
// `row.message` must not be null. For a text of spaces only, reply, forward and edit are refused,
// while reacting, pinning, selecting and removing depend on `row.valid` and the state instead. A
// message with attachments can't be forwarded or edited.
ChatMessageActions::Offer ChatMessageActions::offer(const ChatScreenState& state,
                                                    const ChatMessageListModel::Row& row) {
  Offer o;
  const QString& id = row.message->id;
  const QString text = row.text;
  const bool marked = !MavuMessengerPlus::attachments(text).isEmpty();
  const bool blank = text.trimmed().isEmpty();
  const bool conversation = state.conversationId().has_value();
  o.react = row.valid && !state.reactionsBusy().contains(id);
  o.reply = !blank;
  o.copy = !MavuMessengerPlus::copyText(text).isEmpty();
  o.forward = !marked && !hasSticker(text) && !blank;
  o.pin = row.valid && conversation && !state.changingPin();
  o.pinned = state.pinnedMessage() && state.pinnedMessage()->id == id;
  o.select = row.valid && !state.deleting();
  // Removal needs an existing conversation, which plain selection does not.
  o.remove = row.valid && !state.deleting() && conversation;
  o.edit = row.mine && !marked && !blank && !id.isEmpty();
  o.translate = o.copy;
  const QList<MavuMessengerPlus::Attachment> attached = MavuMessengerPlus::attachments(text);
  // Only the first attachment is looked at: a voice message that follows a photo offers no
  // transcription.
  o.transcribe = !attached.isEmpty() && attached.first().kind == QLatin1String("voice");
  return o;
}

// Returns null without a page or in selection mode, so callers must test the result. The menu
// deletes itself once closed and must not be kept. Its entries call back through `this`, so this
// object has to outlive the menu.
QMenu* ChatMessageActions::menuFor(const ChatMessageListModel::Row& row) {
  if (!_page || _state.selecting()) return nullptr;
  const Offer o = offer(_state, row);
  auto* menu = new QMenu(_page);
  menu->setObjectName(QStringLiteral("messageMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setToolTipsVisible(true);
  // A section's text shows only in some styles (not in Fusion): the heading
  // is a label of its own.
  auto* heading = new QLabel(QStringLiteral("Действия с сообщением"));
  heading->setObjectName(QStringLiteral("messageMenuHeading"));
  heading->setContentsMargins(12, 6, 12, 6);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  auto* headingAction = new QWidgetAction(menu);
  headingAction->setDefaultWidget(heading);
  // Disabled so that the heading can't be picked like an entry.
  headingAction->setEnabled(false);
  menu->addAction(headingAction);
  menu->addSeparator();
  // Each entry copies what it needs: the row may be gone when it runs.
  const ChatMessageListModel::Row copy = row;
  if (o.react) {
    QMenu* reactions = menu->addMenu(QStringLiteral("Реакция"));
    reactions->setObjectName(QStringLiteral("reactionMenu"));
    reactions->setToolTipsVisible(true);
    const std::optional<MavuChatReaction> own = row.message->ownReaction;
    // Walks the enum by number and relies on its values running from 0 without gaps, with `angry`
    // as the last; a reaction numbered after it would not appear in the menu.
    for (int i = 0; i <= int(MavuChatReaction::angry); ++i) {
      const auto reaction = MavuChatReaction(i);
      const QString emoji = ChatMessageRules::reactionEmoji(reaction);
      QAction* action = reactions->addAction(emoji);
      action->setObjectName(QStringLiteral("react-") + mavuChatReactionName(reaction));
      action->setCheckable(true);
      // Without an own reaction the optional is empty and equals none of the values, so nothing is
      // checked.
      action->setChecked(own == reaction);
      action->setToolTip(
          (own == reaction ? QStringLiteral("Убрать реакцию ") : QStringLiteral("Реакция ")) +
          emoji);
      QObject::connect(action, &QAction::triggered, menu,
                       [this, copy, reaction] { react(copy, reaction); });
    }
  }
  // Adds an entry only if it is offered. The outer lambda may capture by reference because it is
  // used only inside this function; the handler it connects copies the row and the method pointer,
  // as it runs later. The key texts passed below have to agree with the keys that shortcut()
  // handles.
  auto add = [&](bool offered, const QString& text, const char* icon, const QString& keys,
                 void (ChatMessageActions::*run)(const ChatMessageListModel::Row&)) {
    if (!offered) return;
    QAction* action =
        menu->addAction(mavuIcon(QString::fromLatin1(icon), menu->palette().text().color()), text);
    if (!keys.isEmpty()) action->setShortcut(QKeySequence(keys));
    action->setShortcutVisibleInContextMenu(true);
    QObject::connect(action, &QAction::triggered, menu, [this, copy, run] { (this->*run)(copy); });
  };
  add(o.reply, QStringLiteral("Ответить"), "reply", QStringLiteral("R"),
      &ChatMessageActions::reply);
  add(o.copy, QStringLiteral("Копировать"), "content_copy", QStringLiteral("Ctrl+C"),
      &ChatMessageActions::copy);
  add(o.forward, QStringLiteral("Переслать"), "forward", QStringLiteral("F"),
      &ChatMessageActions::forward);
  add(o.pin,
      o.pinned ? QStringLiteral("Открепить сообщение") : QStringLiteral("Закрепить сообщение"),
      "push_pin", QStringLiteral("P"), &ChatMessageActions::togglePin);
  add(o.select, QStringLiteral("Выбрать сообщение"), "checklist", QStringLiteral("S"),
      &ChatMessageActions::select);
  add(o.remove, QStringLiteral("Удалить сообщение"), "delete", QStringLiteral("Del"),
      &ChatMessageActions::remove);
  // Needs both a text to translate and a translate callback. The handler captures the prepared
  // text alone, not the row.
  if (o.translate && _media.translate) {
    QAction* action =
        menu->addAction(mavuIcon(QStringLiteral("translate"), menu->palette().text().color()),
                        mavuTranslationLabel(QStringLiteral("Перевести сообщение")));
    action->setObjectName(QStringLiteral("translateMessage"));
    const QString text = MavuMessengerPlus::copyText(row.text);
    QObject::connect(action, &QAction::triggered, menu, [this, text] { _media.translate(text); });
  }
  if (o.transcribe && _media.transcribe) {
    QAction* action = menu->addAction(
        mavuIcon(QStringLiteral("record_voice_over"), menu->palette().text().color()),
        QStringLiteral("Расшифровать голосовое"));
    action->setObjectName(QStringLiteral("transcribeVoice"));
    action->setToolTip(QStringLiteral("Требуется распознавание речи на сервере"));
    const QString messageId = row.message->id;
    // first() is valid here because `o.transcribe` is set only when the list has an attachment.
    const QString mediaId = MavuMessengerPlus::attachments(row.text).first().id;
    QObject::connect(action, &QAction::triggered, menu,
                     [this, messageId, mediaId] { _media.transcribe(messageId, mediaId); });
  }
  add(o.edit, QStringLiteral("Редактировать"), "edit", QStringLiteral("E"),
      &ChatMessageActions::edit);
  return menu;
}

// The order of the tests matters: selection mode wins, then an own message that failed to go out,
// then the ordinary menu. A "rejected" own message therefore opens the outgoing actions instead of
// the menu, and while it is being checked a tap does nothing at all.
void ChatMessageActions::activate(const ChatMessageListModel::Row& row, const QPoint& globalPos) {
  if (_state.selecting()) {
    _state.toggleMessageSelection(row.message->id);
    return;
  }
  const bool failed =
      row.outgoing == QLatin1String("rejected") || row.outgoing == QLatin1String("unconfirmed");
  if (row.mine && failed) {
    if (!row.checking) {
      mavuLaunch(&_state, _state.showOutgoingActions(row.message->id), "Chat outgoing actions");
    }
    return;
  }
  if (QMenu* menu = menuFor(row)) menu->popup(globalPos);
}

// A rejected text is retried straight away, whereas an unconfirmed one is checked first. Any other
// outgoing value is ignored.
void ChatMessageActions::pressOutgoingMark(const ChatMessageListModel::Row& row) {
  if (_state.selecting() || row.checking || !row.mine) return;
  if (row.outgoing == QLatin1String("rejected")) {
    _state.retryOutgoingText(row.message->id);
  } else if (row.outgoing == QLatin1String("unconfirmed")) {
    mavuLaunch(&_state, _state.checkOutgoingText(row.message->id), "Chat outgoing check");
  }
}

// Outside selection mode a plain click has no effect.
void ChatMessageActions::click(const ChatMessageListModel::Row& row) {
  if (_state.selecting()) _state.toggleMessageSelection(row.message->id);
}

void ChatMessageActions::doubleClick(const ChatMessageListModel::Row& row) {
  // Love without toggling, only on a bubble without media.
  if (_state.selecting() || !row.valid) return;
  if (!MavuMessengerPlus::attachments(row.text).isEmpty()) return;
  mavuLaunch(&_state, _state.setReaction(row.message->id, MavuChatReaction::love, false),
             "Chat reaction");
}

// Returns true only if the key was used, so the caller can pass others on. In selection mode
// nothing but Space is taken. Otherwise a key whose action isn't offered falls through to false: R
// on a blank message, for instance, is not consumed.
bool ChatMessageActions::shortcut(const ChatMessageListModel::Row& row, int key,
                                  Qt::KeyboardModifiers modifiers) {
  if (_state.selecting()) {
    if (key != Qt::Key_Space) return false;
    _state.toggleMessageSelection(row.message->id);
    return true;
  }
  const Offer o = offer(_state, row);
  // Requires Ctrl alone: Ctrl+Shift+C doesn't count as control and so doesn't copy.
  const bool control = modifiers == Qt::ControlModifier;
  if (key == Qt::Key_C && control && o.copy) {
    copy(row);
  } else if (key == Qt::Key_Delete && !control && o.remove) {
    remove(row);
  } else if (key == Qt::Key_E && o.edit) {
    edit(row);
  } else if (key == Qt::Key_R && !control && o.reply) {
    reply(row);
  } else if (key == Qt::Key_F && !control && o.forward) {
    forward(row);
  } else if (key == Qt::Key_P && !control && o.pin) {
    togglePin(row);
  } else if (key == Qt::Key_S && !control && o.select) {
    select(row);
  } else if (key == Qt::Key_L && !control && o.react) {
    react(row, MavuChatReaction::love);
  } else {
    return false;
  }
  return true;
}

void ChatMessageActions::reply(const ChatMessageListModel::Row& row) {
  _state.beginReply(row.text);
}

void ChatMessageActions::copy(const ChatMessageListModel::Row& row) {
  const QString text = MavuMessengerPlus::copyText(row.text);
  // Leaves the clipboard's content untouched when the message has no copyable text.
  if (text.isEmpty()) return;
  QGuiApplication::clipboard()->setText(text);
  if (_page) MavuSnackBar::show(_page, QStringLiteral("Скопировано"));
}

void ChatMessageActions::forward(const ChatMessageListModel::Row& row) {
  mavuLaunch(&_state, _state.forwardMessage(row.text), "Chat forward");
}

void ChatMessageActions::togglePin(const ChatMessageListModel::Row& row) {
  // The offer is worked out again because the state may have changed while the menu was open, for
  // example when another pin change has started.
  const Offer o = offer(_state, row);
  if (!o.pin) return;
  std::optional<MavuChatMessage> message;
  // An empty optional asks for unpinning: for the pinned message changePin gets no message, for
  // another one the message to pin.
  if (!o.pinned) message = row.message;
  mavuLaunch(&_state, _state.changePin(message), "Chat pin");
}

void ChatMessageActions::react(const ChatMessageListModel::Row& row, MavuChatReaction reaction) {
  mavuLaunch(&_state, _state.setReaction(row.message->id, reaction), "Chat reaction");
}

void ChatMessageActions::select(const ChatMessageListModel::Row& row) {
  _state.beginMessageSelection(row.message->id);
}

void ChatMessageActions::remove(const ChatMessageListModel::Row& row) {
  mavuLaunch(&_state, _state.confirmMessageDeletion({row.message->id}), "Chat deletion");
}

// The dialog may stay open for long, so the coroutine gets a guarded pointer to the state and its
// own copies of the id and text.
void ChatMessageActions::edit(const ChatMessageListModel::Row& row) {
  mavuLaunch(
      &_state,
      editThroughDialog(QPointer<ChatScreenState>(&_state), _dialogs, row.message->id, row.text),
      "Chat edit");
}
