/*
 * Answers the brain's coroutine calls without any AI: the learning calls finish at once with
 * nothing, while ask() and sendChat() end in an exception carrying the same text that
 * failureMessage() returns.
 */
#include "screens/assistant/mavu_local_assistant_brain.h"

#include <stdexcept>

#include "screens/assistant/mavu_assistant_targets.h"

QCoro::Task<void> MavuLocalAssistantBrain::load() { co_return; }

QCoro::Task<std::optional<QString>> MavuLocalAssistantBrain::rememberRequest(QString) {
  co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> MavuLocalAssistantBrain::learningRequest(QString, IsCurrent) {
  co_return std::nullopt;
}

QCoro::Task<void> MavuLocalAssistantBrain::teach(QString, QString) { co_return; }

QCoro::Task<MavuAssistantBrainAnswer> MavuLocalAssistantBrain::ask(QString, IsCurrent, bool) {
  throw std::runtime_error(mavuAssistantMissingText().toStdString());
  // Never reached, but a co_return makes this body a coroutine, so the exception travels in the
  // task.
  co_return MavuAssistantBrainAnswer{};
}

QCoro::Task<void> MavuLocalAssistantBrain::sendChat(QString, QString) {
  throw std::runtime_error(mavuAssistantMissingText().toStdString());
  co_return;
}

QString MavuLocalAssistantBrain::failureMessage(const std::exception_ptr&) const {
  return mavuAssistantMissingText();
}
