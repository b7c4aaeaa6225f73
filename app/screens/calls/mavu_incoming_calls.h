// The home's incoming-call check: asks the service for a call waiting for
// the user (one request shared by overlapping checks), shows the ringing
// dialog once per call id, opens the call page on "Ответить" and declines on
// "Отклонить". Calls reach the desktop without push, so the home runs this
// every 5 s, on resume and for each announced call.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "screens/calls/mavu_call_screen_state.h"
#include "services/people/mavu_call_records.h"

class MavuPageStack;

// What the check asks of the service, and the engines of the pages it opens.
struct MavuIncomingCallSource {
  // The call waiting for the user, if any; throws when the service fails.
  std::function<QCoro::Task<std::optional<MavuIncomingCall>>()> pending;
  // The ringing dialog's status check: the call can still be answered.
  std::function<QCoro::Task<bool>(QString)> canAnswer;
  std::function<QCoro::Task<void>(QString)> decline;
  MavuCallStates callStates;

  // Over the people call operations.
  static MavuIncomingCallSource over(MavuPeopleOperations people);
};

class MavuIncomingCalls : public QObject {
  Q_OBJECT

 public:
  // `stack` is the home's page stack: dialogs and call pages go over it.
  MavuIncomingCalls(MavuIncomingCallSource source, MavuPageStack& stack, QObject* parent = nullptr);
  ~MavuIncomingCalls() override;

  // The check of `stack`, made on first use with `source`; it goes with the
  // stack.
  static MavuIncomingCalls& of(MavuIncomingCallSource source, MavuPageStack& stack);
  static MavuIncomingCalls& of(MavuPeopleOperations people, MavuPageStack& stack);

  // True when an incoming call with `callId` (any, when none) is on screen
  // or was handled by this check.
  QCoro::Task<bool> check(std::optional<QString> callId = std::nullopt);

  // A room invitation may be offered: no request in flight, no incoming call
  // handled and no call page open.
  bool mayPresentInvite() const;
  const std::optional<QString>& incomingCallId() const { return _incomingCallId; }

  // How the call page opens (the page stack's call page by default).
  std::function<QCoro::Task<void>(MavuCallScreenArgs)> openCall;

 Q_SIGNALS:
  void pendingSettled();

 private:
  struct Request;

  QCoro::Task<void> fetch(std::shared_ptr<Request> request);
  QCoro::Task<bool> present(MavuIncomingCall call);

  MavuIncomingCallSource _source;
  QPointer<MavuPageStack> _stack;
  std::optional<QString> _incomingCallId;
  std::shared_ptr<Request> _pendingCallRequest;
};
