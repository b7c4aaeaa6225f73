// What a message row offers and runs from the keyboard, the mouse and its
// menu: the menu of one message (the seven reactions, reply, copy, forward,
// pin, select, delete, edit), the row shortcuts, a tap in selection mode and
// the double-click love. Every action goes to the screen's state; the edit
// text comes from the edit dialog.
#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "screens/messenger/chat_message_list_model.h"

class ChatScreenDialogs;
class ChatScreenState;
class QMenu;
class QWidget;

class ChatMessageActions {
 public:
  // Which actions a row offers now.
  struct Offer {
    bool react = false;
    bool reply = false;
    bool copy = false;
    bool forward = false;
    bool pin = false;
    bool pinned = false;  // pin toggles off
    bool select = false;
    bool remove = false;
    bool edit = false;
    bool translate = false;
    bool transcribe = false;
  };
  // The media entries the page runs: the translation of the copy text and
  // the transcript of the first voice attachment (message id, media id).
  struct MediaActions {
    std::function<void(QString)> translate;
    std::function<void(QString, QString)> transcribe;
  };

  ChatMessageActions(ChatScreenState& state, std::shared_ptr<ChatScreenDialogs> dialogs,
                     QWidget* page);

  static Offer offer(const ChatScreenState& state, const ChatMessageListModel::Row& row);

  // The menu of a row, parented to the page and deleted when it closes; in
  // selection mode there is none (the row toggles instead).
  QMenu* menuFor(const ChatMessageListModel::Row& row);
  // Enter, the menu key, Shift+F10, a right click: toggles in selection
  // mode, opens the recovery dialog of an own text that was refused or not
  // confirmed, else opens the menu at `globalPos`.
  void activate(const ChatMessageListModel::Row& row, const QPoint& globalPos);
  // The outgoing mark's button: a refused text goes again, an unconfirmed
  // one is looked for in the history.
  void pressOutgoingMark(const ChatMessageListModel::Row& row);
  void click(const ChatMessageListModel::Row& row);
  void doubleClick(const ChatMessageListModel::Row& row);
  // A row shortcut; false when the key does nothing for this row.
  bool shortcut(const ChatMessageListModel::Row& row, int key, Qt::KeyboardModifiers modifiers);

  void reply(const ChatMessageListModel::Row& row);
  void copy(const ChatMessageListModel::Row& row);
  void forward(const ChatMessageListModel::Row& row);
  void togglePin(const ChatMessageListModel::Row& row);
  void react(const ChatMessageListModel::Row& row, MavuChatReaction reaction);
  void select(const ChatMessageListModel::Row& row);
  void remove(const ChatMessageListModel::Row& row);
  void edit(const ChatMessageListModel::Row& row);
  void setMediaActions(MediaActions actions) { _media = std::move(actions); }

 private:
  ChatScreenState& _state;
  std::shared_ptr<ChatScreenDialogs> _dialogs;
  QPointer<QWidget> _page;
  MediaActions _media;
};
