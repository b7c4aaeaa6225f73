// The conversation's dialogs as widgets: the deletion scope, the pin
// question, the forward target picker, the message edit, the automation
// settings, the Radavivid+ choice and a failed text's recovery. Each is awaited
// and answers "nothing" when closed without a choice; `closeAll` closes
// every open one without a choice (the page is going away).
#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "screens/messenger/chat_screen_state.h"

class QDialog;
class QWidget;

class ChatScreenDialogs {
 public:
  static constexpr int kEditMaxLength = 4096;

  explicit ChatScreenDialogs(QWidget* page) : _page(page) {}

  // Fills the seams the caller left empty; the dialogs open over the page
  // and answer nothing once it is gone.
  static void fill(const std::shared_ptr<ChatScreenDialogs>& dialogs, ChatScreenSeams& seams);

  QCoro::Task<std::optional<MavuMessageDeletionScope>> deletionScope(int count, bool forEveryone);
  QCoro::Task<bool> confirmPin(ChatPinQuestion question);
  QCoro::Task<std::optional<MavuChatConversation>> forwardTarget(
      QList<MavuChatConversation> targets);
  // Edits a copy of the settings; none unless "Сохранить" closes it.
  QCoro::Task<std::optional<ChatAutomation>> automationSheet(ChatAutomation current);
  QCoro::Task<std::optional<MavuChatFeature>> chooseFeature();
  // The recovery of an own text that was refused or not confirmed: "retry",
  // "check", "draft" or "dismiss"; none when closed without a choice.
  QCoro::Task<std::optional<QString>> outgoingActions(MavuOutgoingText entry,
                                                      bool composerHoldsText);
  // The edited text, trimmed; none when cancelled.
  QCoro::Task<std::optional<QString>> editText(QString current);

  // Opens a dialog over the page and gives its result; `closeAll` rejects it.
  QCoro::Task<int> run(QDialog* dialog);
  void closeAll();

 private:
  QPointer<QWidget> _page;
  QList<QPointer<QDialog>> _open;
};
