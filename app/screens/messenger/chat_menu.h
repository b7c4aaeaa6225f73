// The conversation's menu and its two sheets: the menu "Действия чата"
// (search, back to the newest messages, filters; selection, automation,
// quick replies, reading comfort, refresh; the Radavivid+ features), the quick replies and the
// reading-comfort sheet that edits the state as the user moves its controls.
// Each dialog is built here and run by the page (ChatScreenDialogs::run).
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "screens/messenger/chat_message_rules.h"

class ChatScreenState;
class QDialog;
class QWidget;

enum class ChatMenuAction {
  search,
  jumpToLatest,
  filter,
  select,
  automation,
  features,
  quickReplies,
  comfort,
  refresh,
  attachments,
  links
};

struct ChatMenuChoice {
  ChatMenuAction action;
  ChatFilter filter = ChatFilter::all;
  bool operator==(const ChatMenuChoice&) const = default;
};

struct ChatMenuRules {
  // "К последним сообщениям" is offered away from the newest end, with
  // held-back messages or with a filter.
  static bool jumpOffered(const ChatScreenState& state);
  static const QStringList& quickReplies();
};

// The menu over the state as it is now; `chosen` receives the item picked.
QDialog* makeChatMenu(QWidget* page, const ChatScreenState& state,
                      std::shared_ptr<std::optional<ChatMenuChoice>> chosen);
QDialog* makeChatQuickReplies(QWidget* page, std::shared_ptr<std::optional<QString>> chosen);
// Changes go to `state` at once; the sheet closes itself if the state goes.
QDialog* makeChatComfort(QWidget* page, ChatScreenState& state);
