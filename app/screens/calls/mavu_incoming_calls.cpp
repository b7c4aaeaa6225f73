/*
 * Finds a call waiting for the user and carries it through ringing to a call page or a decline.
 * check() starts fetch() or joins the request already running, sleeps until pendingSettled, then
 * claims the call id and hands the call to present(). The id stays claimed in _incomingCallId
 * until the dialog and any call page opened from it are done, which keeps a second dialog from
 * appearing. Since state can change during each wait, the stack, the open call pages and the
 * object itself are tested again afterwards.
 */
#include "screens/calls/mavu_incoming_calls.h"

#include <QtCore/QLoggingCategory>

#include <QCoro/QCoroSignal>

#include "base/mavu_signal_wait.h"
#include "base/mavu_time_limit.h"
#include "screens/calls/mavu_call_screen.h"
#include "screens/calls/mavu_call_texts.h"
#include "screens/calls/mavu_incoming_call_dialog.h"
#include "services/people/mavu_people_operations.h"
#include "widgets/common/mavu_page_stack.h"

namespace {

Q_LOGGING_CATEGORY(lcIncoming, "mavu.calls.incoming")

constexpr std::chrono::milliseconds kPendingLimit{7000};
constexpr std::chrono::milliseconds kDetailsLimit{6000};

// The dialog's status check: the call can still be answered.
QCoro::Task<bool> askCanAnswer(std::shared_ptr<MavuPeopleOperations> operations, QString callId) {
  auto reading = mavuWithinLimit(operations->callCanBeAnswered(callId), kDetailsLimit);
  co_return co_await std::move(reading);
}

QCoro::Task<std::optional<MavuIncomingCall>> pendingCall(
    std::shared_ptr<MavuPeopleOperations> operations) {
  auto asking = operations->pendingCall();
  co_return co_await std::move(asking);
}

QCoro::Task<void> declineCall(std::shared_ptr<MavuPeopleOperations> operations, QString callId) {
  auto declining = operations->respondCall(callId, false);
  co_await std::move(declining);
}

}  // namespace

MavuIncomingCallSource MavuIncomingCallSource::over(MavuPeopleOperations people) {
  auto operations = std::make_shared<MavuPeopleOperations>(people);
  return {[operations] { return pendingCall(operations); },
          [operations](QString callId) { return askCanAnswer(operations, std::move(callId)); },
          [operations](QString callId) { return declineCall(operations, std::move(callId)); },
          mavuCallStates(people)};
}

// Owned jointly by fetch() and the waiting checks, so the result stays readable after
// _pendingCallRequest is reset.
struct MavuIncomingCalls::Request {
  bool done = false;
  bool failed = false;
  std::optional<MavuIncomingCall> pending;
};

MavuIncomingCalls::MavuIncomingCalls(MavuIncomingCallSource source, MavuPageStack& stack,
                                     QObject* parent)
    : QObject(parent), _source(std::move(source)), _stack(&stack) {
  openCall = [this](MavuCallScreenArgs args) {
    return openMavuCallScreen(_stack, _source.callStates, std::move(args));
  };
}

MavuIncomingCalls::~MavuIncomingCalls() = default;

// An existing check on the stack wins and the given source is then ignored. Only direct children
// are searched, so one belonging to a nested widget isn't picked up.
MavuIncomingCalls& MavuIncomingCalls::of(MavuIncomingCallSource source, MavuPageStack& stack) {
  if (auto* found = stack.findChild<MavuIncomingCalls*>(QString(), Qt::FindDirectChildrenOnly))
    return *found;
  return *new MavuIncomingCalls(std::move(source), stack, &stack);
}

MavuIncomingCalls& MavuIncomingCalls::of(MavuPeopleOperations people, MavuPageStack& stack) {
  if (auto* found = stack.findChild<MavuIncomingCalls*>(QString(), Qt::FindDirectChildrenOnly))
    return *found;
  return of(MavuIncomingCallSource::over(people), stack);
}

bool MavuIncomingCalls::mayPresentInvite() const {
  return !_pendingCallRequest && !_incomingCallId && mavuOpenCallScreens() == 0;
}

// Failures and the time limit end up in request->failed instead of being thrown, because check()
// drops this task and nobody would receive the exception.
QCoro::Task<void> MavuIncomingCalls::fetch(std::shared_ptr<Request> request) {
  QPointer<MavuIncomingCalls> self(this);
  try {
    auto asking = mavuWithinLimit(_source.pending(), kPendingLimit);
    request->pending = co_await std::move(asking);
  } catch (...) {
    request->failed = true;
  }
  // Set before the signal goes out: the woken checks test done and would otherwise go back to
  // waiting.
  request->done = true;
  if (!self) co_return;
  if (_pendingCallRequest == request) _pendingCallRequest.reset();
  Q_EMIT pendingSettled();
}

QCoro::Task<bool> MavuIncomingCalls::check(std::optional<QString> callId) {
  QPointer<MavuIncomingCalls> self(this);
  if (!_stack || !MavuPageStack::resumed(_stack) || mavuOpenCallScreens() > 0) co_return false;
  // While call "A" is handled, check("A") and check() without an id return true, but check("B")
  // returns false.
  if (_incomingCallId) co_return !callId || *callId == *_incomingCallId;
  std::shared_ptr<Request> request = _pendingCallRequest;
  if (!request) {
    request = std::make_shared<Request>();
    _pendingCallRequest = request;
    auto fetching = fetch(request);
    // The task runs on without being awaited; its outcome travels through the request and
    // pendingSettled. If it finishes at once, done is already true and the loop below is skipped.
    Q_UNUSED(fetching);
  }
  while (!request->done) {
    // The check may go (sign-out) while the request runs: end with it.
    auto settling = mavuSignalOrGone(this, &MavuIncomingCalls::pendingSettled);
    const bool settled = co_await std::move(settling);
    if (!settled || !self) co_return false;
  }
  if (!self || request->failed || !request->pending || !_stack || mavuOpenCallScreens() > 0 ||
      !MavuPageStack::resumed(_stack))
    co_return false;
  const MavuIncomingCall pending = *request->pending;
  const QString id = pending.callId;
  if (callId && *callId != id) co_return false;
  // One signal can wake several checks with the same result. The first claims the id and presents
  // the call; the others stop here, with true if it is the same call.
  if (_incomingCallId) co_return *_incomingCallId == id;
  _incomingCallId = id;
  auto presenting = present(pending);
  const bool handled = co_await std::move(presenting);
  co_return handled;
}

// Returns true whatever the user chose, even when opening or declining failed: the call was
// handled and the failure is only logged.
QCoro::Task<bool> MavuIncomingCalls::present(MavuIncomingCall call) {
  QPointer<MavuIncomingCalls> self(this);
  try {
    // Copies of the check function and the id are captured, so the dialog's status checks don't
    // reach back into this object.
    auto stillRinging = [check = _source.canAnswer, callId = call.callId] { return check(callId); };
    auto* dialog =
        new MavuIncomingCallDialog(call.video, call.expiresIn, call.caller, stillRinging,
                                   mavuCallTimings(), _stack ? _stack->window() : nullptr);
    auto asking = MavuIncomingCallDialog::ask(dialog);
    const std::optional<bool> answer = co_await std::move(asking);
    if (!self || !_stack) {
      if (self) _incomingCallId.reset();
      co_return true;
    }
    if (answer == true) {
      MavuCallScreenArgs args;
      args.peerName = call.caller && !call.caller->name.isEmpty()
                          ? call.caller->name
                          : callText(QStringLiteral("Собеседник"));
      args.callId = call.callId;
      args.video = call.video;
      args.peer = call.caller;
      auto opening = openCall(std::move(args));
      // Waiting for the page keeps the id claimed for as long as openCall runs.
      co_await std::move(opening);
    } else if (answer == false) {
      auto declining = _source.decline(call.callId);
      co_await std::move(declining);
    }
  } catch (const std::exception& e) {
    qCInfo(lcIncoming) << "Incoming call handling failed:" << e.what();
  }
  // Reached after a caught exception too; a claim left behind would block later calls and room
  // invitations.
  if (self) _incomingCallId.reset();
  co_return true;
}
