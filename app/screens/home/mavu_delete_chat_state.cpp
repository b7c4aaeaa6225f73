/*
 * Runs one deletion request as a coroutine and keeps its outcome. confirm() raises the running
 * flag and announces it before launching run(), which stores success or failure and then emits
 * changed() ahead of deleted().
 */
#include "screens/home/mavu_delete_chat_state.h"

#include <QtCore/QPointer>

#include "base/mavu_launch.h"
#include "services/messenger/mavu_chat_operations.h"

MavuDeleteChatState::MavuDeleteChatState(MavuChatOperations& chat, QString conversationId,
                                         qint64 historyHead, QObject* parent)
    : QObject(parent), _chat(chat), _id(std::move(conversationId)), _historyHead(historyHead) {}

void MavuDeleteChatState::confirm() {
  if (_deleting || _result) return;
  _deleting = true;
  _failed = false;
  Q_EMIT changed();
  mavuLaunch(this, run(), "Chat deletion");
}

QCoro::Task<void> MavuDeleteChatState::run() {
  QPointer<MavuDeleteChatState> self(this);
  std::optional<qint64> cleared;
  try {
    auto deleting = _chat.deleteChatForMe(_id, _historyHead);
    cleared = co_await std::move(deleting);
  } catch (...) {
    // Reported as a failure the user can retry.
  }
  // The request may outlast this object, so the guard is tested before members are touched.
  if (!self) co_return;
  _deleting = false;
  _failed = !cleared;
  _result = cleared;
  Q_EMIT changed();
  if (cleared) Q_EMIT deleted(*cleared);
}
