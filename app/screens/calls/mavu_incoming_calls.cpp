#include "screens/calls/mavu_incoming_calls.h"

#include <QtCore/QLoggingCategory>

#include <QCoro/QCoroSignal>

#include "base/mavu_signal_wait.h"
#include "base/mavu_time_limit.h"
#include "screens/calls/mavu_call_screen.h"
#include "screens/calls/mavu_call_texts.h"
#include "screens/calls/mavu_incoming_call_dialog.h"
#include "services/gateway/mavu_api.h"
#include "services/people/mavu_people_operations.h"
#include "widgets/common/mavu_page_stack.h"

namespace {

Q_LOGGING_CATEGORY(lcIncoming, "mavu.calls.incoming")

constexpr std::chrono::milliseconds kPendingLimit{7000};
constexpr std::chrono::milliseconds kDetailsLimit{6000};

// The integer written in `value`'s text form; 90 otherwise.
qint64 expirySeconds(const QJsonValue& value) {
  if (value.isDouble()) {
    const double number = value.toDouble();
    if (number == static_cast<double>(static_cast<qint64>(number)))
      return static_cast<qint64>(number);
    return 90;
  }
  bool ok = false;
  const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
  return value.isString() && ok ? parsed : 90;
}

// The dialog's status check: the call can still be answered.
QCoro::Task<bool> canAnswer(MavuApi* api, QString callId) {
  MavuPeopleOperations operations(*api);
  auto reading = mavuWithinLimit(operations.callDetails(callId), kDetailsLimit);
  const QJsonObject details = co_await std::move(reading);
  co_return details.value(QLatin1String("can_answer")).toBool();
}

}  // namespace

struct MavuIncomingCalls::Request {
  bool done = false;
  bool failed = false;
  std::optional<QJsonObject> pending;
};

MavuIncomingCalls::MavuIncomingCalls(MavuApi& api, MavuPageStack& stack, QObject* parent)
    : QObject(parent), _api(api), _stack(&stack) {
  openCall = [this](MavuCallScreenArgs args) {
    return openMavuCallScreen(_stack, mavuCallStates(_api), std::move(args));
  };
}

MavuIncomingCalls::~MavuIncomingCalls() = default;

MavuIncomingCalls& MavuIncomingCalls::of(MavuApi& api, MavuPageStack& stack) {
  if (auto* found = stack.findChild<MavuIncomingCalls*>(QString(), Qt::FindDirectChildrenOnly))
    return *found;
  return *new MavuIncomingCalls(api, stack, &stack);
}

bool MavuIncomingCalls::mayPresentInvite() const {
  return !_pendingCallRequest && !_incomingCallId && mavuOpenCallScreens() == 0;
}

QCoro::Task<void> MavuIncomingCalls::fetch(std::shared_ptr<Request> request) {
  QPointer<MavuIncomingCalls> self(this);
  try {
    MavuPeopleOperations operations(_api);
    auto asking = mavuWithinLimit(operations.pendingCall(), kPendingLimit);
    request->pending = co_await std::move(asking);
  } catch (...) {
    request->failed = true;
  }
  request->done = true;
  if (!self) co_return;
  if (_pendingCallRequest == request) _pendingCallRequest.reset();
  Q_EMIT pendingSettled();
}

QCoro::Task<bool> MavuIncomingCalls::check(std::optional<QString> callId) {
  QPointer<MavuIncomingCalls> self(this);
  if (!_stack || !MavuPageStack::resumed(_stack) || mavuOpenCallScreens() > 0) co_return false;
  if (_incomingCallId) co_return !callId || *callId == *_incomingCallId;
  std::shared_ptr<Request> request = _pendingCallRequest;
  if (!request) {
    request = std::make_shared<Request>();
    _pendingCallRequest = request;
    auto fetching = fetch(request);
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
  const QJsonObject pending = *request->pending;
  const QJsonValue idValue = pending.value(QLatin1String("call_id"));
  const QString id = idValue.isString() ? idValue.toString() : QString();
  if (!mavuCallId(id) || (callId && *callId != id)) co_return false;
  if (_incomingCallId) co_return *_incomingCallId == id;
  _incomingCallId = id;
  auto presenting = present(id, pending);
  const bool handled = co_await std::move(presenting);
  co_return handled;
}

QCoro::Task<bool> MavuIncomingCalls::present(QString callId, QJsonObject pending) {
  QPointer<MavuIncomingCalls> self(this);
  try {
    const bool video = pending.value(QLatin1String("kind")).toString() == QLatin1String("video");
    const std::optional<MavuActivityPerson> caller =
        MavuActivityPerson::from(pending.value(QLatin1String("caller")), _api.siteName());
    const qint64 expires = expirySeconds(pending.value(QLatin1String("expires_in")));
    MavuApi* api = &_api;
    auto stillRinging = [api, callId] { return canAnswer(api, callId); };
    auto* dialog =
        new MavuIncomingCallDialog(video, expires, caller, stillRinging, mavuCallTimings(),
                                   _stack ? _stack->window() : nullptr);
    auto asking = MavuIncomingCallDialog::ask(dialog);
    const std::optional<bool> answer = co_await std::move(asking);
    if (!self || !_stack) {
      if (self) _incomingCallId.reset();
      co_return true;
    }
    if (answer == true) {
      MavuCallScreenArgs args;
      args.peerName =
          caller && !caller->name.isEmpty() ? caller->name : callText(QStringLiteral("Собеседник"));
      args.callId = callId;
      args.video = video;
      args.peer = caller;
      auto opening = openCall(std::move(args));
      co_await std::move(opening);
    } else if (answer == false) {
      MavuPeopleOperations operations(_api);
      auto declining = operations.respondCall(callId, false);
      co_await std::move(declining);
    }
  } catch (const std::exception& e) {
    qCInfo(lcIncoming) << "Incoming call handling failed:" << e.what();
  }
  if (self) _incomingCallId.reset();
  co_return true;
}
